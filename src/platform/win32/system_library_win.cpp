#include "platform/win32/system_library_win.hpp"

#include <string>

#include "platform/win32/proc_address_win.hpp"

namespace qmk::win {

void restrict_dll_search_to_system() {
    // kernel32 is mapped into every process, so this lookup loads nothing.
    using SetDefaultDirs = BOOL(WINAPI*)(DWORD);
    const auto set_default =
        loaded_proc_address<SetDefaultDirs>(L"kernel32.dll", "SetDefaultDllDirectories");
    if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return;
    }
    SetDllDirectoryW(L"");
}

HMODULE load_system_library(const wchar_t* name) {
    if (HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return m;
    }
    // Systems without the search flags refuse them as an invalid parameter; a full path then
    // names the same file, and the altered search finds its own dependencies beside it.
    if (GetLastError() != ERROR_INVALID_PARAMETER) {
        return nullptr;
    }
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return nullptr;
    }
    const std::wstring path = std::wstring(dir, n) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace qmk::win
