#include "platform/process_paths.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace qmk {

namespace {

// GetModuleFileNameW truncates silently and returns the buffer size when the path does not
// fit, so the buffer grows until the answer is shorter than it.
std::optional<std::wstring> module_file_name() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return std::nullopt;
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        if (buffer.size() >= 32768) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// "C:\dir\app.exe" -> "C:\dir"; "C:\app.exe" -> "C:\" (the root keeps its separator, or it
// would name the drive's current directory).
std::optional<std::wstring> parent_of(const std::wstring& path) {
    const std::size_t sep = path.find_last_of(L"\\/");
    if (sep == std::wstring::npos || sep == 0) {
        return std::nullopt;
    }
    if (path[sep - 1] == L':') {
        return path.substr(0, sep + 1);
    }
    return path.substr(0, sep);
}

} // namespace

std::optional<std::string> exe_path() {
    auto path = module_file_name();
    if (!path) {
        return std::nullopt;
    }
    return win::from_wide(*path);
}

std::optional<std::string> exe_dir() {
    auto path = module_file_name();
    if (!path) {
        return std::nullopt;
    }
    auto parent = parent_of(*path);
    if (!parent) {
        return std::nullopt;
    }
    return win::from_wide(*parent);
}

} // namespace qmk
