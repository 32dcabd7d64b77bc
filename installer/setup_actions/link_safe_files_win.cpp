#include "link_safe_files_win.hpp"

#include <cstddef>
#include <vector>

namespace qmk::setup {
namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// The entry itself (FILE_FLAG_OPEN_REPARSE_POINT), with the right to delete it and, for a
// folder, to list it. Others may read and write meanwhile, but not delete or rename it, so
// the name cannot be pointed elsewhere while the walk is inside.
HANDLE open_entry(const std::wstring& path) {
    return CreateFileW(path.c_str(),
                       DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                           SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The names in the folder open as `dir`, listed through that handle: nothing is opened by
// name on the way, so no link in the path can be followed.
std::vector<std::wstring> children(HANDLE dir) {
    std::vector<std::wstring> names;
    alignas(8) std::byte buffer[16 * 1024];
    auto kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(dir, kind, buffer, sizeof buffer)) {
        kind = FileIdBothDirectoryInfo;
        std::size_t offset = 0;
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                names.push_back(std::move(name));
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            offset += entry->NextEntryOffset;
        }
    }
    return names;
}

bool mark_for_deletion(HANDLE h, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // Through the handle, so it is the entry's own attribute that changes.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

bool remove_tree(const std::wstring& path) {
    Handle h(open_entry(path));
    if (!h) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) {
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return mark_for_deletion(h.get(), info.dwFileAttributes); // the link, not its target
    }
    // The name says link while the handle does not: the system opened what it names.
    const DWORD by_name = GetFileAttributesW(path.c_str());
    if (by_name == INVALID_FILE_ATTRIBUTES || (by_name & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const std::wstring& name : children(h.get())) {
            remove_tree(path + L'\\' + name);
        }
    }
    return mark_for_deletion(h.get(), info.dwFileAttributes);
}

DWORD replace_file(const std::wstring& path, std::string_view bytes) {
    std::wstring temporary;
    HANDLE raw = INVALID_HANDLE_VALUE;
    // A new name that nothing holds yet: CREATE_NEW fails on any existing entry, link or not.
    for (unsigned attempt = 0; raw == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
        temporary = path + L'.' + std::to_wstring(GetCurrentProcessId()) + L'.' +
                    std::to_wstring(GetTickCount() + attempt) + L".tmp";
        raw = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return GetLastError();
        }
    }
    if (raw == INVALID_HANDLE_VALUE) {
        return ERROR_FILE_EXISTS;
    }
    DWORD error = ERROR_SUCCESS;
    {
        Handle file(raw);
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr)) {
            error = GetLastError();
        } else if (written != bytes.size()) {
            error = ERROR_WRITE_FAULT;
        } else if (!FlushFileBuffers(file.get())) {
            error = GetLastError();
        }
    }
    // Renaming replaces the entry with that name, whatever it is; what a link named and the
    // other names of a hard link keep their contents.
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temporary.c_str());
    }
    return error;
}

} // namespace qmk::setup
