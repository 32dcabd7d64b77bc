#include "platform/gtk/event_loop_gtk.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <thread>

#include "platform/gtk/window_gtk.hpp"
#include "support/loop_contract_tests.hpp"

namespace qmk::test {

// Outside the anonymous namespace: its name is part of every case's CTest name.
struct GtkEdition {
    template <class E> using Loop = gtk::EventLoop<E>;
    using Window = gtk::Window;

    static std::unique_ptr<Window> make_window(Loop<Tagged>& loop) {
        gtk::WindowAttributes a;
        a.title = "loop test";
        auto w = Window::create(loop, a);
        EXPECT_TRUE(w.is_ok()) << w.message();
        return w ? std::move(w.value()) : nullptr;
    }

    // A timeout source of the default context: GLib runs it from inside the loop's sleep.
    static void destroy_from_window_system(Window& window, std::chrono::milliseconds delay) {
        g_timeout_add(
            guint(delay.count()),
            [](gpointer w) {
                static_cast<Window*>(w)->destroy();
                return G_SOURCE_REMOVE;
            },
            &window);
    }

    static double thread_cpu_seconds() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, LoopContract, ::testing::Types<GtkEdition>);

namespace {

TEST(GtkEventLoop, RefusedOffTheMainThread) {
    bool created_elsewhere = true;
    std::string why;
    std::thread([&] {
        auto other = gtk::EventLoop<Tagged>::create();
        created_elsewhere = other.is_ok();
        why = other ? "" : other.message();
    }).join();
    EXPECT_FALSE(created_elsewhere);
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace qmk::test
