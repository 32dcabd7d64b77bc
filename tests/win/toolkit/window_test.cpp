#include "platform/win32/window_win.hpp"

#include <gtest/gtest.h>

#include "support/recording_handler.hpp"

namespace qmk::test {
namespace {

using win::ClientSize;
using win::EventLoop;
using win::Window;
using Kind = WindowEvent::Kind;

constexpr int MIN_W = 960;
constexpr int MIN_H = 620;

struct Fixture {
    std::unique_ptr<EventLoop<int>> loop;
    std::unique_ptr<Window> window;

    explicit Fixture(win::RgbaImage icon = {}) {
        auto l = EventLoop<int>::create();
        if (!l) {
            ADD_FAILURE() << l.message();
            return;
        }
        loop = std::move(l.value());
        win::WindowAttributes a;
        a.title = "工具窗口 test";
        a.icon = std::move(icon);
        a.min_client_width = MIN_W;
        a.min_client_height = MIN_H;
        auto w = Window::create(*loop, a);
        if (!w) {
            ADD_FAILURE() << w.message();
            return;
        }
        window = std::move(w.value());
    }
    bool ok() const { return loop && window; }
    HWND hwnd() const { return window->hwnd(); }
    void pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
        }
    }
};

win::RgbaImage solid(int w, int h) {
    win::RgbaImage img{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
        img.rgba.insert(img.rgba.end(), {200, 30, 40, std::uint8_t(i % 256)});
    }
    return img;
}

TEST(Window, StartsHiddenAndAppearsMaximised) {
    Fixture f;
    ASSERT_TRUE(f.ok());
    EXPECT_FALSE(IsWindowVisible(f.hwnd()));
    wchar_t title[64] = {};
    GetWindowTextW(f.hwnd(), title, 64);
    EXPECT_STREQ(title, L"工具窗口 test");
    const LONG style = GetWindowLongW(f.hwnd(), GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(GetWindow(f.hwnd(), GW_OWNER), nullptr);

    f.window->maximise();
    f.pump();
    EXPECT_FALSE(IsWindowVisible(f.hwnd())) << "maximising must not show the window";
    f.window->make_visible();
    f.pump();
    EXPECT_TRUE(IsWindowVisible(f.hwnd()));
    EXPECT_TRUE(IsZoomed(f.hwnd()));
    const ClientSize c = f.window->client_size();
    EXPECT_GE(c.width, f.window->min_client_size().width);
    EXPECT_GE(c.height, f.window->min_client_size().height);

    f.window->make_invisible();
    EXPECT_FALSE(IsWindowVisible(f.hwnd()));
}

TEST(Window, ClientAreaNeverBelowTheMinimum) {
    Fixture f;
    ASSERT_TRUE(f.ok());
    const ClientSize min = f.window->min_client_size();
    EXPECT_EQ(min.width, MulDiv(MIN_W, int(f.window->dpi()), 96));
    EXPECT_EQ(min.height, MulDiv(MIN_H, int(f.window->dpi()), 96));
    const auto at_least_min = [&](const char* when) {
        const ClientSize c = f.window->client_size();
        EXPECT_GE(c.width, min.width) << when;
        EXPECT_GE(c.height, min.height) << when;
    };
    at_least_min("initial restored size");
    f.window->make_visible();
    SetWindowPos(f.hwnd(), nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    f.pump();
    at_least_min("after a resize to 200 x 150");
    ShowWindow(f.hwnd(), SW_MAXIMIZE);
    ShowWindow(f.hwnd(), SW_RESTORE);
    f.pump();
    at_least_min("after maximise and restore");
    MINMAXINFO info{};
    SendMessageW(f.hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    RECT r{0, 0, min.width, min.height};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW);
    EXPECT_GE(info.ptMinTrackSize.x, r.right - r.left);
    EXPECT_GE(info.ptMinTrackSize.y, r.bottom - r.top);
}

struct IconCase {
    const char* name;
    win::RgbaImage image;
    bool made;
};

TEST(Icon, MadeOnlyFromMatchingPixels) {
    win::RgbaImage short_by_one = solid(16, 16);
    short_by_one.rgba.pop_back();
    const IconCase cases[] = {
        {"16 x 16", solid(16, 16), true},
        {"512 x 512", solid(512, 512), true},
        {"one byte short", short_by_one, false},
        {"zero width", {0, 16, {}}, false},
        {"negative height", {16, -16, std::vector<std::uint8_t>(1024)}, false},
    };
    for (const auto& c : cases) {
        HICON icon = win::make_icon(c.image);
        EXPECT_EQ(icon != nullptr, c.made) << c.name;
        if (!icon) {
            continue;
        }
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info)) << c.name;
        BITMAP bm{};
        GetObjectW(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmBitsPixel, 32) << c.name;
        EXPECT_EQ(bm.bmWidth, c.image.width) << c.name;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST(Icon, WindowCarriesItOrNone) {
    Fixture with(solid(32, 32));
    ASSERT_TRUE(with.ok());
    EXPECT_TRUE(with.window->has_icon());
    EXPECT_NE(SendMessageW(with.hwnd(), WM_GETICON, ICON_BIG, 0), 0);
    Fixture without(win::RgbaImage{32, 32, std::vector<std::uint8_t>(7)});
    ASSERT_TRUE(without.ok());
    EXPECT_FALSE(without.window->has_icon());
    EXPECT_EQ(SendMessageW(without.hwnd(), WM_GETICON, ICON_BIG, 0), 0);
}

TEST(Window, CloseIsOnlyARequestAndDestroyEndsTheLoop) {
    Fixture f;
    ASSERT_TRUE(f.ok());
    RecordingHandler<int> h;
    bool alive_at_close = false;
    bool survived_the_request = false;
    h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            PostMessageW(f.hwnd(), WM_CLOSE, 0, 0);
        }
    };
    h.on_window_hook = [&](const WindowEvent& e) {
        if (e.kind == Kind::CloseRequested) {
            alive_at_close = IsWindow(f.hwnd()) && f.window->alive();
            // Let a whole pass go by: the window must survive the request on its own.
            f.loop->proxy().post(1);
        }
    };
    h.on_event_hook = [&](const int&) {
        survived_the_request = f.window->alive();
        f.window->destroy();
    };
    f.loop->run(h);
    EXPECT_TRUE(alive_at_close);
    EXPECT_TRUE(survived_the_request);
    EXPECT_FALSE(f.window->alive());
    ASSERT_FALSE(h.window_events.empty());
    EXPECT_EQ(h.window_events.back().kind, Kind::Destroyed);
    EXPECT_EQ(h.ended, 1);
    EXPECT_FALSE(f.loop->proxy().post(2));
}

// Showing a window sends WM_SIZE at once, inside the handler's own call; the handler must
// get that event only after its call has returned.
TEST(Window, EventsRaisedInsideAHandlerCallComeAfterIt) {
    Fixture f;
    ASSERT_TRUE(f.ok());
    RecordingHandler<int> h;
    bool in_call = false;
    int nested = 0;
    h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            f.loop->proxy().post(1);
        }
    };
    h.on_event_hook = [&](const int&) {
        in_call = true;
        f.window->maximise();
        f.window->make_visible();
        in_call = false;
        f.loop->quit();
    };
    h.on_window_hook = [&](const WindowEvent&) { nested += in_call; };
    f.loop->run(h);
    EXPECT_EQ(nested, 0);
    bool resized = false;
    for (const auto& e : h.window_events) {
        resized |= e.kind == Kind::Resized && e.x == f.window->client_size().width &&
                   e.y == f.window->client_size().height;
    }
    EXPECT_TRUE(resized);
}

TEST(Window, MinimisedIgnoresFocusAndDpiChangeTakesTheSuggestedRectangle) {
    Fixture f;
    ASSERT_TRUE(f.ok());
    f.window->maximise();
    f.window->make_visible();
    f.pump();

    ShowWindow(f.hwnd(), SW_MINIMIZE);
    f.pump();
    f.window->request_focus(); // nothing while minimised
    EXPECT_TRUE(IsIconic(f.hwnd()));
    ShowWindow(f.hwnd(), SW_RESTORE);
    f.pump();

    // A move to a monitor of another scale: the system's suggested rectangle is taken.
    RECT suggested{100, 80, 100 + 1500, 80 + 1000};
    SendMessageW(f.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(f.hwnd(), &now);
    EXPECT_TRUE(EqualRect(&now, &suggested));
}

TEST(Window, RequestFocusBringsItToTheForeground) {
    Fixture f;
    ASSERT_TRUE(f.ok());
    win::WindowAttributes a;
    a.title = "other";
    auto other = Window::create(*f.loop, a);
    ASSERT_TRUE(other) << other.message();
    f.window->make_visible();
    other.value()->make_visible();
    SetForegroundWindow(other.value()->hwnd());
    f.pump();
    if (GetForegroundWindow() != other.value()->hwnd()) {
        GTEST_SKIP() << "this display does not let a test choose the foreground window";
    }
    f.window->request_focus();
    f.pump();
    EXPECT_EQ(GetForegroundWindow(), f.hwnd());
    EXPECT_EQ(GetFocus(), f.hwnd());
}

} // namespace
} // namespace qmk::test
