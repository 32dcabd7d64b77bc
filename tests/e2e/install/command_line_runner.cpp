// Test helper: runs the command line in the environment variable QMK_COMMAND_LINE exactly as
// written, the way Windows runs an uninstall entry's UninstallString or
// QuietUninstallString, waits for it and exits with its exit code (255 when it could not
// be started). Wine's own "wine PROGRAM ARGS" would quote an argument that holds a space,
// which is not what a deployment tool does with such a string.
#include <windows.h>

#include <string>

int wmain() {
    DWORD size = GetEnvironmentVariableW(L"QMK_COMMAND_LINE", nullptr, 0);
    if (size == 0) {
        return 255;
    }
    std::wstring line(size, L'\0');
    line.resize(GetEnvironmentVariableW(L"QMK_COMMAND_LINE", line.data(), size));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    if (!GetExitCodeProcess(process.hProcess, &code)) {
        code = 255;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
