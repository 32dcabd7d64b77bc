#include "platform/gtk/window_gtk.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "content/pages.hpp"
#include "support/recording_handler.hpp"

namespace qmk::test {
namespace {

using gtk::EventLoop;

gtk::WindowAttributes attributes() {
    gtk::WindowAttributes a;
    a.title = "标题 Title";
    a.min_width = 960;
    a.min_height = 620;
    a.background = gtk::Rgb{0xF7, 0xFA, 0xFD};
    return a;
}

// Closing from the title bar only asks; the window stays until the handler destroys it,
// and the loop ends with the last window.
TEST(GtkWindow, CloseIsARequestAndDestroyEndsTheLoop) {
    auto loop = EventLoop<int>::create();
    ASSERT_TRUE(loop) << loop.message();
    auto window = gtk::Window::create(*loop.value(), attributes());
    ASSERT_TRUE(window) << window.message();
    gtk::Window& w = *window.value();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())));
    EXPECT_STREQ(gtk_window_get_title(w.gtk_window()), "标题 Title");

    RecordingHandler<int> h;
    bool alive_after_request = false;
    h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            w.make_visible();
            gtk_window_close(w.gtk_window());
        }
    };
    h.on_window_hook = [&](const WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::CloseRequested) {
            alive_after_request = w.alive();
            w.destroy();
        }
    };
    loop.value()->run(h);
    EXPECT_TRUE(alive_after_request);
    EXPECT_FALSE(w.alive());
    std::vector<WindowEvent::Kind> closing;
    for (const auto& e : h.window_events) {
        if (e.kind == WindowEvent::Kind::CloseRequested || e.kind == WindowEvent::Kind::Destroyed) {
            closing.push_back(e.kind);
        }
    }
    EXPECT_EQ(closing,
              (std::vector{WindowEvent::Kind::CloseRequested, WindowEvent::Kind::Destroyed}));
    EXPECT_EQ(h.ended, 1);
}

TEST(GtkWindow, TheLogoBecomesTheIconAndOtherBytesLeaveNone) {
    auto loop = EventLoop<int>::create();
    ASSERT_TRUE(loop) << loop.message();
    // The PNG signature with nothing behind it: no image at all.
    const std::vector<std::uint8_t> broken(LOGO_PNG.begin(), LOGO_PNG.begin() + 8);
    struct Case {
        std::span<const std::uint8_t> png;
        bool icon;
    } cases[] = {{LOGO_PNG, true}, {broken, false}, {{}, false}};
    for (const Case& c : cases) {
        gtk::WindowAttributes a = attributes();
        a.icon = c.png;
        auto window = gtk::Window::create(*loop.value(), a);
        ASSERT_TRUE(window) << window.message();
        EXPECT_EQ(window.value()->has_icon(), c.icon) << c.png.size();
        EXPECT_EQ(gtk_window_get_icon(window.value()->gtk_window()) != nullptr, c.icon);
    }
}

} // namespace
} // namespace qmk::test
