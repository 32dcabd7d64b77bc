// The Linux edition's half of the loop benchmark: the GTK loop, and for the idle run the
// window shown with a web view showing a still page in it (QMK_BENCH_NO_VIEW: none).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "content/pages.hpp"
#include "loop_bench.hpp"
#include "platform/gtk/event_loop_gtk.hpp"
#include "platform/gtk/web_view_gtk.hpp"
#include "platform/gtk/window_gtk.hpp"
#include "support/idle_wake_counter.hpp"

namespace qmk::bench {

using namespace std::chrono;

bool run_deadlines(DeadlineBench& b) {
    return run_deadlines_on<gtk::EventLoop<int>>(b);
}

// A loop runs once: the idle period gets a second one on the same main context.
int run_idle(int idle_s) {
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

} // namespace qmk::bench
