// A DLL that only says it was loaded: on attach it creates the file
// %QMK_MARKER_DIR%\<its own file name>.loaded. Copied under the name of a DLL the client must
// never load from its own folder, it shows whether that copy ran inside the client.
// Probe is an entry point for rundll32, so a scenario can prove the marker works at all.
#include <windows.h>

#include <string>

namespace {

void write_marker(HINSTANCE self) {
    wchar_t dir[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"QMK_MARKER_DIR", dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || GetModuleFileNameW(self, path, MAX_PATH) == 0) {
        return;
    }
    std::wstring name = path;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::wstring marker = std::wstring(dir) + L"\\" + name + L".loaded";
    HANDLE f = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        CloseHandle(f);
    }
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        write_marker(self);
    }
    return TRUE;
}

extern "C" __declspec(dllexport) void CALLBACK Probe(HWND, HINSTANCE, LPSTR, int) {}
