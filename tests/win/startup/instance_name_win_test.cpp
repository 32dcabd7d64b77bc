#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/single_instance_win.hpp"
#include "platform/win32/wide.hpp"

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
    return qmk::win::from_wide(p.wstring());
}

// Every spelling the system treats as one folder names one mutex: letter case (also beyond
// ASCII), separators, a relative path, a short 8.3 form of the parent.
TEST(GuardObjectName, OneFolderOneName) {
    const fs::path base = fs::current_path() / L"instance_names" / L"Über Ordner";
    fs::create_directories(base);
    const fs::path data = base / L"OrvaneClient";
    const std::wstring name = qmk::guard_object_name(utf8(data));
    EXPECT_TRUE(name.starts_with(L"Global\\OrvaneClient-")) << qmk::win::from_wide(name);

    std::wstring lower = data.wstring();
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    std::wstring slashes = data.wstring();
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    std::vector<std::string> same = {qmk::win::from_wide(lower), qmk::win::from_wide(slashes),
                                     utf8(data) + "\\"};
    wchar_t short_parent[MAX_PATH];
    const DWORD n = GetShortPathNameW(base.c_str(), short_parent, MAX_PATH);
    if (n > 0 && n < MAX_PATH && base.wstring() != short_parent) {
        same.push_back(qmk::win::from_wide(std::wstring(short_parent, n) + L"\\OrvaneClient"));
    }
    const fs::path before = fs::current_path();
    fs::current_path(base);
    same.push_back("OrvaneClient");
    for (const auto& spelling : same) {
        EXPECT_EQ(qmk::guard_object_name(spelling), name) << spelling;
    }
    fs::current_path(before);
    EXPECT_NE(qmk::guard_object_name(utf8(base / L"OrvaneClient2")), name);
    EXPECT_NE(qmk::guard_object_name(utf8(base.parent_path() / L"OrvaneClient")), name);
}

// A process that takes the data directory's name first, with an access list that shuts every
// other opener out (as the end-to-end holder does for "another user"), must not shut this
// user's client out where the mutex lives in the user's private namespace. Where the system
// has no private namespaces (Wine 8 gives no boundary descriptor) the Global name is used,
// and the guard must still work as before.
TEST(GuardMutex, NameTakenFirstInTheGlobalNamespaceDoesNotShutTheUserOut) {
    const fs::path data = fs::current_path() / L"instance_names" / L"squatted" / L"OrvaneClient";
    fs::create_directories(data.parent_path());
    const std::string dir = utf8(data);

    ACL empty_acl;
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeAcl(&empty_acl, sizeof empty_acl, ACL_REVISION));
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &empty_acl, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};

    if (qmk::user_namespace() == nullptr) {
        EXPECT_EQ(qmk::guard_mutex_name(dir), qmk::guard_object_name(dir));
        const qmk::InstanceStart start = qmk::claim_data_dir(dir);
        EXPECT_EQ(start.verdict, qmk::InstanceVerdict::Run);
        EXPECT_NE(start.guard, nullptr) << "the Global name still guards the folder";
        GTEST_SKIP() << "no private namespaces on this system: the Global name is used";
    }
    const std::wstring name = qmk::guard_mutex_name(dir);
    EXPECT_TRUE(name.starts_with(L"OrvaneClient\\OrvaneClient-")) << qmk::win::from_wide(name);
    HANDLE squat = CreateMutexW(&sa, FALSE, qmk::guard_object_name(dir).c_str());
    ASSERT_NE(squat, nullptr);
    const qmk::InstanceStart first = qmk::claim_data_dir(dir);
    EXPECT_EQ(first.verdict, qmk::InstanceVerdict::Run) << "not 'in use by another user'";
    ASSERT_NE(first.guard, nullptr);
    // The user's own second start still sees the first.
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
    CloseHandle(squat);
}

} // namespace
