// Prints how closely the GTK event loop meets wait-until deadlines and how often the main
// thread wakes while idle in wait mode, with the window shown and a web view showing a
// still page in it. A program to run on purpose, not a test:
//   gtk_loop_bench [idle seconds, default 60]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "content/pages.hpp"
#include "platform/gtk/event_loop_gtk.hpp"
#include "platform/gtk/web_view_gtk.hpp"
#include "platform/gtk/window_gtk.hpp"
#include "win/toolkit/idle_wake_counter.hpp"

namespace {

using namespace std::chrono;
using namespace qmk;

struct DeadlineBench : LoopHandler<int> {
    gtk::EventLoop<int>& loop;
    int remaining = 50;
    MonoInstant deadline{};
    std::vector<double> late_ms;
    int early = 0;
    WaitMode mode = WaitMode::wait();
    explicit DeadlineBench(gtk::EventLoop<int>& l) : loop(l) {}
    void arm() {
        deadline = MonoClock::now() + milliseconds(37 + remaining * 3);
        mode = WaitMode::wait_until(deadline);
    }
    void on_wake(WakeCause c) override {
        if (c == WakeCause::LoopStart) {
            arm();
        } else if (c == WakeCause::DeadlineReached) {
            const auto now = MonoClock::now();
            early += now < deadline;
            late_ms.push_back(duration<double, std::milli>(now - deadline).count());
            if (--remaining == 0) {
                loop.quit();
            } else {
                arm();
            }
        }
    }
    void on_window_event(const WindowEvent&) override {}
    void on_user_event(int) override {}
    void on_loop_ended() override {}
    WaitMode wait_mode() const override { return mode; }
};

} // namespace

int main(int argc, char** argv) {
    const int idle_s = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    auto loop = gtk::EventLoop<int>::create();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.message().c_str());
        return 1;
    }
    {
        DeadlineBench b(*loop.value());
        loop.value()->run(b);
        std::sort(b.late_ms.begin(), b.late_ms.end());
        std::printf("deadline wake-up error over %zu waits: median %.3f ms, max %.3f ms, "
                    "early %d\n",
                    b.late_ms.size(), b.late_ms[b.late_ms.size() / 2], b.late_ms.back(), b.early);
    }
    // A loop runs once: the idle period gets a second one on the same main context.
    auto idle_loop = gtk::EventLoop<int>::create();
    if (!idle_loop) {
        return 1;
    }
    gtk::WindowAttributes a;
    a.title = "idle";
    a.min_width = 960;
    a.min_height = 620;
    auto window = gtk::Window::create(*idle_loop.value(), a);
    if (!window) {
        std::fprintf(stderr, "%s\n", window.message().c_str());
        return 1;
    }
    const bool with_view = std::getenv("QMK_BENCH_NO_VIEW") == nullptr;
    char dir[] = "/tmp/gtk_loop_bench.XXXXXX";
    std::unique_ptr<gtk::WebView> view;
    if (with_view && mkdtemp(dir)) {
        WebViewConfig config;
        config.data_dir = dir;
        config.initial_html = "<html><body style='background:#F7FAFD'>idle</body></html>";
        auto made = gtk::WebView::create(*window.value(), config, {});
        if (made) {
            view = std::move(made.value());
        }
    }
    window.value()->maximise();
    window.value()->make_visible();
    // Wake-ups while the freshly shown window settles (map, paint, first load) are not idle.
    test::IdleWakeCounter<gtk::EventLoop<int>, int> b(*idle_loop.value(),
                                                      MonoClock::now() + seconds(3));
    // The one post that ends the idle period also wakes the loop once; it is not counted.
    std::thread([p = idle_loop.value()->proxy(), idle_s] {
        std::this_thread::sleep_for(seconds(idle_s + 3));
        p.post(0);
    }).detach();
    idle_loop.value()->run(b);
    const int idle_wakes = b.idle_wakes();
    for (int i = 0; i < idle_wakes && i < 20; ++i) {
        std::printf("  idle wake-up at %.3f s\n", b.seconds_in[std::size_t(i)]);
    }
    std::printf("idle wake-ups in wait mode with a visible window%s: %d in %d s (%.1f per "
                "minute)\n",
                view ? " and a web view" : "", idle_wakes, idle_s, idle_wakes * 60.0 / idle_s);
    if (view) {
        view->release();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
