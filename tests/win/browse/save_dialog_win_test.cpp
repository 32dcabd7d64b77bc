#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "browse/download_handler.hpp"
#include "browse/save_dialog_win.hpp"
#include "platform/win32/wide.hpp"
#include "settings/log_line.hpp"
#include "support/fake_settings.hpp"

namespace {

using qmk::win::from_wide;
using qmk::win::to_wide;
using namespace std::chrono_literals;

const std::wstring title = to_wide(qmk::win::SAVE_DOWNLOAD_TITLE);

std::wstring window_text(HWND h) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(h, buffer, 1024);
    return buffer;
}

std::wstring class_name(HWND h) {
    wchar_t buffer[256] = {};
    GetClassNameW(h, buffer, 256);
    return buffer;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

HWND find_child(HWND parent, const wchar_t* cls) {
    for (HWND h : children(parent)) {
        if (class_name(h) == cls && IsWindowVisible(h)) {
            return h;
        }
    }
    return nullptr;
}

// The dialog as this process shows it: other test programs sharing the Wine session may
// have a dialog of the same title open at the same moment.
HWND find_own_dialog(const std::wstring& wanted_title) {
    struct Search {
        const std::wstring& title;
        HWND found = nullptr;
    } s{wanted_title};
    EnumWindows(
        [](HWND h, LPARAM p) {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            auto* s = reinterpret_cast<Search*>(p);
            if (pid == GetCurrentProcessId() && class_name(h) == L"#32770" &&
                (s->title.empty() || window_text(h) == s->title) && IsWindowVisible(h)) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// A top-level window that `owner` owns, such as the dialog's overwrite question.
HWND find_owned_window(HWND owner) {
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } s{owner};
    EnumWindows(
        [](HWND h, LPARAM p) {
            auto* s = reinterpret_cast<Search*>(p);
            if (GetWindow(h, GW_OWNER) == s->owner && IsWindowVisible(h)) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND wait_for(const std::function<HWND()>& find, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (HWND h = find()) {
            return h;
        }
        Sleep(50);
    }
    return nullptr;
}

std::vector<std::wstring> listed_items(HWND list) {
    std::vector<std::wstring> out;
    const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t buffer[MAX_PATH] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = buffer;
        item.cchTextMax = MAX_PATH;
        // Same process, so the list view can write into our buffer directly.
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        out.emplace_back(buffer);
    }
    return out;
}

void type_text(HWND edit, const std::wstring& text) {
    PostMessageW(edit, EM_SETSEL, 0, -1);
    for (wchar_t c : text) {
        PostMessageW(edit, WM_CHAR, c, 1);
    }
}

void press_key(HWND target, UINT vk) {
    PostMessageW(target, WM_KEYDOWN, vk, 1);
    PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
}

// What the helper thread read back from the open dialog.
struct Seen {
    bool opened = false;
    std::wstring title;
    std::wstring file_name;
    std::vector<std::wstring> listed;
    std::wstring question; // text of the overwrite question, if one came up
    bool open_after_no = false;
};

enum class Answer {
    ConfirmAsIs,
    TypeAndConfirm,
    Escape,
    ConfirmAndAcceptOverwrite,
    ConfirmRefuseOverwriteThenEscape,
};

// Drives the dialog the code under test shows on this thread: waits for it, reads it back,
// answers it with posted keys, like a user at the keyboard. If the answer does not close the
// dialog, it is cancelled after a while so a broken test fails instead of hanging.
class DialogDriver {
public:
    DialogDriver(Answer answer, std::wstring typed = {}, std::wstring expect_listed = {})
        : answer_(answer), typed_(std::move(typed)), expect_listed_(std::move(expect_listed)),
          thread_([this] { run(); }) {}
    ~DialogDriver() { finish(); }
    const Seen& finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return seen_;
    }

private:
    void run() {
        HWND dialog = wait_for([] { return find_own_dialog(title); }, 60s);
        if (!dialog) {
            // A dialog under another title would otherwise keep the test waiting forever.
            if (HWND other = find_own_dialog({})) {
                ADD_FAILURE() << "dialog titled " << from_wide(window_text(other));
                PostMessageW(other, WM_COMMAND, IDCANCEL, 0);
            }
            return;
        }
        seen_.opened = true;
        seen_.title = window_text(dialog);
        HWND edit = wait_for([&] { return find_child(dialog, L"Edit"); }, 10s);
        HWND list = wait_for([&] { return find_child(dialog, L"SysListView32"); }, 10s);
        if (edit) {
            seen_.file_name = window_text(edit);
        }
        if (list) {
            // The folder is filled in after the dialog appears.
            wait_for(
                [&]() -> HWND {
                    seen_.listed = listed_items(list);
                    for (const auto& item : seen_.listed) {
                        if (item == expect_listed_) {
                            return list;
                        }
                    }
                    return nullptr;
                },
                expect_listed_.empty() ? 0ms : 10s);
        }
        act(dialog, edit);
        if (wait_for([&]() -> HWND { return IsWindow(dialog) ? nullptr : dialog; }, 20s)) {
            return;
        }
        ADD_FAILURE() << "the dialog did not close after the answer";
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }

    void act(HWND dialog, HWND edit) {
        HWND target = edit ? edit : dialog;
        switch (answer_) {
        case Answer::Escape:
            press_key(target, VK_ESCAPE);
            return;
        case Answer::TypeAndConfirm:
            type_text(target, typed_);
            press_key(target, VK_RETURN);
            return;
        case Answer::ConfirmAsIs:
            press_key(target, VK_RETURN);
            return;
        case Answer::ConfirmAndAcceptOverwrite:
        case Answer::ConfirmRefuseOverwriteThenEscape:
            press_key(target, VK_RETURN);
            answer_overwrite_question(dialog, target);
            return;
        }
    }

    void answer_overwrite_question(HWND dialog, HWND target) {
        HWND question = wait_for([&] { return find_owned_window(dialog); }, 20s);
        if (!question) {
            return;
        }
        for (HWND h : children(question)) {
            if (class_name(h) == L"Static") {
                seen_.question += window_text(h);
            }
        }
        if (answer_ == Answer::ConfirmAndAcceptOverwrite) {
            PostMessageW(question, WM_COMMAND, IDYES, 0);
            return;
        }
        PostMessageW(question, WM_COMMAND, IDNO, 0);
        wait_for([&]() -> HWND { return IsWindow(question) ? nullptr : question; }, 20s);
        Sleep(300);
        seen_.open_after_no = IsWindow(dialog) && IsWindowVisible(dialog);
        press_key(target, VK_ESCAPE);
    }

    Answer answer_;
    std::wstring typed_;
    std::wstring expect_listed_;
    Seen seen_;
    std::thread thread_;
};

bool contains(const std::vector<std::wstring>& items, const std::wstring& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

bool same_path(const std::string& a, const std::wstring& b) {
    return CompareStringOrdinal(to_wide(a).c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void write_file(const std::wstring& path, const char* text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << from_wide(path);
    DWORD written = 0;
    WriteFile(f, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(f);
}

// A scratch profile folder per test, with USERPROFILE pointing at it (Wine sets the variable
// for every process, so the test sets its own value here, before the code reads it).
class SaveDialog : public ::testing::Test {
protected:
    void SetUp() override {
        qmk::test::clear_log();
        wchar_t buffer[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, buffer);
        profile_ = std::wstring(buffer) + L"qmk_dialog_" + std::to_wstring(GetCurrentProcessId());
        remove_tree(profile_); // left behind by a run that was killed (Wine reuses ids)
        ASSERT_TRUE(CreateDirectoryW(profile_.c_str(), nullptr));
        downloads_ = profile_ + L"\\Downloads";
        ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", profile_.c_str()));
    }
    void TearDown() override { remove_tree(profile_); }

    static void remove_tree(const std::wstring& dir) {
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") {
                    continue;
                }
                const std::wstring path = dir + L"\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    remove_tree(path);
                } else {
                    DeleteFileW(path.c_str());
                }
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        RemoveDirectoryW(dir.c_str());
    }

    std::wstring profile_;
    std::wstring downloads_;
};

TEST_F(SaveDialog, OpensTitledWithTheNameInTheDownloadsFolderAndReturnsTheConfirmedPath) {
    ASSERT_TRUE(CreateDirectoryW(downloads_.c_str(), nullptr));
    write_file(downloads_ + L"\\earlier.txt", "x");
    DialogDriver driver(Answer::ConfirmAsIs, {}, L"earlier.txt");
    const auto path = qmk::handle_download("https://www.orvane.cn/f/%E6%8A%A5%E4%BB%B7.xlsx?v=1",
                                           "", qmk::win::ask_download_save_path);
    const Seen& seen = driver.finish();
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.title, title);
    EXPECT_EQ(seen.file_name, L"报价.xlsx");
    EXPECT_TRUE(contains(seen.listed, L"earlier.txt")) << "not started in Downloads";
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(same_path(*path, downloads_ + L"\\报价.xlsx")) << *path;
    // The path is logged through the log escaper, which doubles its backslashes.
    EXPECT_EQ(qmk::test::log_lines(),
              std::vector<std::string>{"下载另存为 " + qmk::escape_log_text(*path)});
}

TEST_F(SaveDialog, ReturnsATypedPathElsewhere) {
    const std::wstring typed = profile_ + L"\\other place.csv";
    DialogDriver driver(Answer::TypeAndConfirm, typed);
    const auto chosen = qmk::win::show_save_dialog("a.csv", from_wide(profile_));
    ASSERT_TRUE(driver.finish().opened);
    ASSERT_TRUE(chosen) << chosen.message();
    ASSERT_TRUE(chosen.value().has_value());
    EXPECT_TRUE(same_path(*chosen.value(), typed)) << *chosen.value();
}

TEST_F(SaveDialog, EscapeCancelsTheDownloadAndLogsIt) {
    DialogDriver driver(Answer::Escape);
    const auto path = qmk::handle_download("https://h/x.zip", "", qmk::win::ask_download_save_path);
    ASSERT_TRUE(driver.finish().opened);
    EXPECT_EQ(path, std::nullopt);
    EXPECT_EQ(qmk::test::log_lines(), std::vector<std::string>{"下载已取消"});
    // Cancelling is no failure of the dialog.
    DialogDriver again(Answer::Escape);
    const auto direct = qmk::win::show_save_dialog("x.zip", std::nullopt);
    ASSERT_TRUE(again.finish().opened);
    ASSERT_TRUE(direct) << direct.message();
    EXPECT_EQ(direct.value(), std::nullopt);
}

TEST_F(SaveDialog, AProfileWithoutDownloadsStartsInTheProfileFolder) {
    write_file(profile_ + L"\\marker.txt", "x");
    DialogDriver driver(Answer::ConfirmAsIs, {}, L"marker.txt");
    const auto path = qmk::win::ask_download_save_path("report.pdf");
    const Seen& seen = driver.finish();
    ASSERT_TRUE(seen.opened);
    EXPECT_TRUE(contains(seen.listed, L"marker.txt"));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(same_path(*path, profile_ + L"\\report.pdf")) << *path;
}

TEST_F(SaveDialog, AnUnresolvableStartingFolderIsSkipped) {
    DialogDriver driver(Answer::Escape);
    const auto chosen =
        qmk::win::show_save_dialog("x.txt", from_wide(profile_ + L"\\missing\\deeper"));
    EXPECT_TRUE(driver.finish().opened);
    ASSERT_TRUE(chosen) << chosen.message();
}

TEST_F(SaveDialog, ChoosingAnExistingFileAsksBeforeOverwriting) {
    ASSERT_TRUE(CreateDirectoryW(downloads_.c_str(), nullptr));
    write_file(downloads_ + L"\\same.txt", "old");
    {
        DialogDriver driver(Answer::ConfirmRefuseOverwriteThenEscape, {}, L"same.txt");
        const auto path = qmk::win::ask_download_save_path("same.txt");
        const Seen& seen = driver.finish();
        ASSERT_TRUE(seen.opened);
        EXPECT_FALSE(seen.question.empty()) << "no overwrite question came up";
        EXPECT_TRUE(seen.open_after_no) << "refusing the overwrite must keep the dialog open";
        EXPECT_EQ(path, std::nullopt);
    }
    DialogDriver driver(Answer::ConfirmAndAcceptOverwrite, {}, L"same.txt");
    const auto path = qmk::win::ask_download_save_path("same.txt");
    const Seen& seen = driver.finish();
    ASSERT_TRUE(seen.opened);
    EXPECT_FALSE(seen.question.empty()) << "no overwrite question came up";
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(same_path(*path, downloads_ + L"\\same.txt")) << *path;
}

TEST_F(SaveDialog, NoDialogWhenTheThreadIsInTheWrongApartment) {
    // A thread already in the multi-threaded apartment cannot host the dialog; the caller
    // gets an error, not a hang, and the thread's own COM stays as it was.
    qmk::Result<std::optional<std::string>> chosen = qmk::Error{"not run"};
    HRESULT after = E_FAIL;
    std::thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        chosen = qmk::win::show_save_dialog("x.txt", std::nullopt);
        after = CoInitializeEx(nullptr, COINIT_MULTITHREADED); // S_FALSE: still initialised
        CoUninitialize();
        CoUninitialize();
    }).join();
    EXPECT_FALSE(chosen);
    EXPECT_NE(chosen.message().find("CoInitializeEx"), std::string::npos) << chosen.message();
    EXPECT_EQ(after, S_FALSE);
}

} // namespace
