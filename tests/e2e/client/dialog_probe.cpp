// Reads a dialog of the client back for the end-to-end scenarios, in the client's own Wine
// session: the caption and the text of every child control, as UTF-8 lines, and presses a
// button of it on request.
//   dialog_probe.exe CAPTION TIMEOUT_MS [ok|cancel]
// Exit code 0: found (and pressed); 1: not found in time.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide.hpp"

namespace {

std::string utf8(const std::wstring& w) {
    return qmk::win::from_wide(w);
}

std::wstring text_of(HWND w) {
    wchar_t buf[4096] = {};
    SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return buf;
}

BOOL CALLBACK print_child(HWND child, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    std::string line = "child\t" + utf8(cls) + "\t" + std::to_string(GetDlgCtrlID(child)) + "\t";
    std::string text = utf8(text_of(child));
    for (char& c : text) {
        if (c == '\n') {
            c = '\x1f'; // keep one control per line; the scenario turns it back
        }
    }
    line += text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::wstring caption = argv[1];
    const DWORD timeout = static_cast<DWORD>(_wtoi(argv[2]));
    const std::wstring press = argc > 3 ? argv[3] : L"";
    const ULONGLONG end = GetTickCount64() + timeout;
    HWND dialog = nullptr;
    while (!(dialog = FindWindowW(L"#32770", caption.c_str()))) {
        if (GetTickCount64() > end) {
            return 1;
        }
        Sleep(100);
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    const HWND owner = GetWindow(dialog, GW_OWNER);
    std::string head = "caption\t" + utf8(text_of(dialog)) + "\n" + "owner\t" +
                       (owner ? "yes" : "none") + "\n" + "visible\t" +
                       (IsWindowVisible(dialog) ? "yes" : "no") + "\n";
    std::fwrite(head.data(), 1, head.size(), stdout);
    EnumChildWindows(dialog, print_child, 0);
    std::fflush(stdout);
    if (press == L"ok") {
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    } else if (press == L"cancel") {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
}
