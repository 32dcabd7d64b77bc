// Reads where the keyboard focus of the client's window is, from the client's own Wine
// session, for the end-to-end focus scenarios:
//   focus_probe.exe TITLE     prints "active", "focus" and "foreground" lines: the class
//                             names of the active and the focused window of the thread
//                             that owns the top-level window titled TITLE, and whether
//                             that window is the foreground window. Exit code 1: no window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide.hpp"

namespace {

std::string class_of(HWND w) {
    if (!w) {
        return "(none)";
    }
    wchar_t cls[128] = {};
    GetClassNameW(w, cls, 128);
    return qmk::win::from_wide(cls);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    const HWND top = FindWindowW(L"QmkToolkitWindow", argv[1]);
    if (!top) {
        return 1;
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) {
        return 1;
    }
    const std::string out = "active\t" + class_of(info.hwndActive) + "\nfocus\t" +
                            class_of(info.hwndFocus) + "\nforeground\t" +
                            (GetForegroundWindow() == top ? "yes" : "no") + "\niconic\t" +
                            (IsIconic(top) ? "yes" : "no") + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
