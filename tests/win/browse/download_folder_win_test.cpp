#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "browse/save_dialog_win.hpp"
#include "platform/win32/wide.hpp"

namespace {

using qmk::win::from_wide;

// Wine sets USERPROFILE for every process it starts, so each case sets its own value in
// this process and the fixture puts the original back.
class UserProfile : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t buffer[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, buffer);
        root_ = std::wstring(buffer) + L"qmk_profile_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        remove_downloads(); // left behind by a run that was killed (Wine reuses ids)
        const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            saved_ = std::wstring(buffer, n);
        }
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"USERPROFILE", saved_ ? saved_->c_str() : nullptr);
        remove_downloads();
        RemoveDirectoryW(root_.c_str());
    }
    void remove_downloads() {
        RemoveDirectoryW((root_ + L"\\Downloads").c_str());
        DeleteFileW((root_ + L"\\Downloads").c_str());
    }
    std::wstring root_;
    std::optional<std::wstring> saved_;
};

TEST_F(UserProfile, ReadsTheVariableAndRefusesValuesThatNameNoRealFolder) {
    const struct {
        const wchar_t* value; // nullptr: removed
        std::optional<std::string> read;
    } cases[] = {
        {L"C:\\Users\\采购员", "C:\\Users\\采购员"},
        {L"", std::nullopt},
        {nullptr, std::nullopt},
        {L"C:\\Users\\a\xD800z", std::nullopt}, // unpaired surrogate
        {L"C:\\Users\\\xDC00", std::nullopt},
        {L"C:\\Users\\\xD83D\xDE00", "C:\\Users\\\U0001F600"}, // a proper pair is kept
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", c.value) || !c.value);
        EXPECT_EQ(qmk::win::user_profile_folder(), c.read)
            << (c.value ? from_wide(c.value) : "(removed)");
    }
    // Longer than the first buffer the probe tries.
    const std::wstring long_value = L"C:\\" + std::wstring(400, L'd');
    ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", long_value.c_str()));
    EXPECT_EQ(qmk::win::user_profile_folder(), from_wide(long_value));
}

TEST_F(UserProfile, StartsInDownloadsOnlyWhenThatIsAnExistingFolder) {
    const std::string root = from_wide(root_);
    ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", root_.c_str()));
    EXPECT_EQ(qmk::win::download_start_folder(), root);

    // A file called "Downloads" is no folder to start in.
    const std::wstring downloads = root_ + L"\\Downloads";
    HANDLE f = CreateFileW(downloads.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_FALSE(qmk::win::is_existing_folder(from_wide(downloads)));
    EXPECT_EQ(qmk::win::download_start_folder(), root);
    ASSERT_TRUE(DeleteFileW(downloads.c_str()));

    ASSERT_TRUE(CreateDirectoryW(downloads.c_str(), nullptr));
    EXPECT_TRUE(qmk::win::is_existing_folder(from_wide(downloads)));
    EXPECT_EQ(qmk::win::download_start_folder(), root + "\\Downloads");

    ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", nullptr));
    EXPECT_EQ(qmk::win::download_start_folder(), std::nullopt);
}

} // namespace
