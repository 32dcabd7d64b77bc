// The yardstick of the start-up benchmark: the least a Win32 program with a window does.
// It registers a class, creates a hidden top-level window, prints the wall clock in
// milliseconds since 1970 (the stand-in journal's clock) and ends.
#include <windows.h>

#include <cstdio>

namespace {

unsigned long long epoch_ms() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const unsigned long long t =
        (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (t - 116444736000000000ull) / 10000;
}

} // namespace

int wmain() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmkBareWindowStart";
    if (!RegisterClassExW(&wc)) {
        return 1;
    }
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 960, 620, nullptr, nullptr, wc.hInstance, nullptr);
    if (w == nullptr) {
        return 1;
    }
    std::printf("window=%llu\n", epoch_ms());
    std::fflush(stdout);
    DestroyWindow(w);
    return 0;
}
