// The window under a real window manager, driven from outside by wm_test.sh: shown
// maximised, then restored, then resized by the window manager to far below the minimum.
// Prints what it sees and exits 0 only when every step held.
//   toolkit_wm_probe RESIZED_MARKER_FILE
#include <cstdio>
#include <thread>

#include "platform/win32/window_win.hpp"

namespace {

using namespace qmk;
using namespace std::chrono_literals;

struct Probe : LoopHandler<int> {
    win::EventLoop<int>& loop;
    win::Window& window;
    const wchar_t* marker;
    int step = 0;
    bool ok = true;
    WaitMode mode = WaitMode::wait_until(MonoClock::now());
    Probe(win::EventLoop<int>& l, win::Window& w, const wchar_t* m)
        : loop(l), window(w), marker(m) {}

    void report(const char* what, bool held) {
        const win::ClientSize c = window.client_size();
        const win::ClientSize m = window.min_client_size();
        std::printf("%s: %s (client %dx%d, minimum %dx%d, zoomed %d, visible %d)\n", what,
                    held ? "ok" : "FAILED", c.width, c.height, m.width, m.height,
                    int(IsZoomed(window.hwnd())), int(IsWindowVisible(window.hwnd())));
        std::fflush(stdout);
        ok = ok && held;
    }
    bool at_least_min() const {
        const win::ClientSize c = window.client_size();
        const win::ClientSize m = window.min_client_size();
        return c.width >= m.width && c.height >= m.height;
    }
    void on_wake(WakeCause c) override {
        if (c != WakeCause::DeadlineReached) {
            return;
        }
        mode = WaitMode::wait_until(MonoClock::now() + 300ms);
        switch (step++) {
        case 0:
            report("hidden at start", !IsWindowVisible(window.hwnd()));
            window.maximise();
            window.make_visible();
            break;
        case 5: {
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            RECT r{};
            GetWindowRect(window.hwnd(), &r);
            report("maximised when shown",
                   IsZoomed(window.hwnd()) &&
                       r.right - r.left >= (work.right - work.left) * 9 / 10);
            ShowWindow(window.hwnd(), SW_RESTORE);
            break;
        }
        case 10:
            report("restored", !IsZoomed(window.hwnd()) && at_least_min());
            std::printf("ready\n");
            std::fflush(stdout);
            break;
        default:
            if (step > 10 && GetFileAttributesW(marker) != INVALID_FILE_ATTRIBUTES) {
                report("after the window manager's resize to 300x200", at_least_min());
                loop.quit();
            } else if (step > 200) {
                report("no resize came from outside", false);
                loop.quit();
            }
            break;
        }
    }
    void on_window_event(const WindowEvent&) override {}
    void on_user_event(int) override {}
    void on_loop_ended() override {}
    WaitMode wait_mode() const override { return mode; }
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    auto loop = win::EventLoop<int>::create();
    if (!loop) {
        return 2;
    }
    win::WindowAttributes a;
    a.title = "qmk wm probe";
    a.min_client_width = 960;
    a.min_client_height = 620;
    auto window = win::Window::create(*loop.value(), a);
    if (!window) {
        std::printf("%s\n", window.message().c_str());
        return 2;
    }
    Probe p(*loop.value(), *window.value(), argv[1]);
    loop.value()->run(p);
    return p.ok ? 0 : 1;
}
