#include "settings/data_dir.hpp"

#include <windows.h>

#include "platform/process_paths.hpp"
#include "platform/win32/environment_win.hpp"
#include "platform/win32/error_text_win.hpp"
#include "platform/win32/unique_handle_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk {

namespace {

// A probe that was created but could not be written stays: it tells nothing about a later
// run, and deleting it could fail for the same reason the write did.
bool write_probe_succeeds(const std::string& probe_path) {
    const std::wstring path = win::to_wide(probe_path);
    win::UniqueHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(h.get(), "x", 1, &written, nullptr) && written == 1;
    h.reset(); // closed before the delete, which an open handle without sharing refuses
    if (ok) {
        DeleteFileW(path.c_str());
    }
    return ok;
}

void remove_tree(const std::wstring& path);

void remove_children(const std::wstring& dir) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") {
            remove_tree(dir + L"\\" + entry.cFileName);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// The attributes come from the entry itself: GetFileAttributesW does not follow a link, so a
// junction or symbolic link shows FILE_ATTRIBUTE_REPARSE_POINT and is never descended into.
// RemoveDirectoryW on a directory link removes the link and leaves its target alone.
void remove_tree(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    const bool is_dir = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool is_link = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (is_dir && !is_link) {
        remove_children(path);
    }
    // Clearing read-only on a link could reach its target, so links keep their attributes.
    if ((attrs & FILE_ATTRIBUTE_READONLY) && !is_link) {
        SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    }
    if (is_dir) {
        RemoveDirectoryW(path.c_str());
    } else {
        DeleteFileW(path.c_str());
    }
}

std::wstring without_trailing_separators(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
           path[path.size() - 2] != L':') {
        path.pop_back();
    }
    return path;
}

bool is_directory(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates `path` and whatever parents it lacks. Returns 0 or the error of the last step.
DWORD create_with_parents(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        return ERROR_SUCCESS;
    }
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS) {
        return is_directory(path) ? ERROR_SUCCESS : err;
    }
    if (err != ERROR_PATH_NOT_FOUND) {
        return err;
    }
    const std::size_t sep = path.find_last_of(L"\\/");
    if (sep == std::wstring::npos || sep == 0) {
        return err;
    }
    const std::wstring parent = without_trailing_separators(path.substr(0, sep));
    if (parent == path) {
        return err;
    }
    if (const DWORD parent_err = create_with_parents(parent); parent_err != ERROR_SUCCESS) {
        return parent_err;
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        return ERROR_SUCCESS;
    }
    err = GetLastError();
    return err == ERROR_ALREADY_EXISTS && is_directory(path) ? ERROR_SUCCESS : err;
}

// A windowed process normally has no standard error, so the line is usually lost; when there
// is one, a console gets the text as UTF-16 and anything else gets the UTF-8 bytes.
void write_standard_error(const std::string& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(err, &mode)) {
        const std::wstring wide = win::to_wide(text);
        WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

} // namespace

std::string choose_data_dir() {
    DataDirInputs in;
    in.exe_dir = exe_dir();
    in.can_write = write_probe_succeeds;
    in.appdata = win::environment_text(L"APPDATA");
    in.local_appdata = win::environment_text(L"LOCALAPPDATA");
    return choose_data_dir_from(in);
}

void reset_data_dir(const std::string& dir) {
    const std::wstring path = without_trailing_separators(win::to_wide(dir));
    remove_tree(path);
    if (const DWORD err = create_with_parents(path); err != ERROR_SUCCESS) {
        write_standard_error("数据目录创建失败：" + win::error_text(err) + "\n");
    }
}

} // namespace qmk
