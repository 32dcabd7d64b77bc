#pragma once
// The one top-level window: an ordinary resizable taskbar window with title bar, border
// and the minimise, maximise and close boxes, created hidden. Its events go to the handler
// of the loop it was created on; content embedded in its client area follows it on its own.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/win32/event_loop_win.hpp"
#include "platform/win32/rgba_image.hpp"

namespace qmk::win {

// A 32-bit icon with alpha made of the pixels, or nullptr when the sizes do not match the
// bytes or the system refuses. The caller owns the icon (DestroyIcon).
HICON make_icon(const RgbaImage& image);

struct ClientSize {
    int width = 0;
    int height = 0;
    bool operator==(const ClientSize&) const = default;
};

struct WindowAttributes {
    std::string title; // UTF-8
    RgbaImage icon;    // empty: no icon of its own
    // Smallest client area, in logical pixels (scaled by the monitor's DPI). 0: none.
    int min_client_width = 0;
    int min_client_height = 0;
    // What the frame paints where its content has not (yet) painted; the system's window
    // colour when none is given.
    std::optional<COLORREF> background;
};

class Window {
public:
    // Creates the window hidden on the loop's thread. The error carries the system's
    // error text and code.
    static Result<std::unique_ptr<Window>> create(MessagePump& loop, const WindowAttributes& a);
    ~Window(); // destroys the window if it still exists
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Maximised now if visible; a hidden window is shown maximised by make_visible.
    void maximise();
    void make_visible();
    void make_invisible();
    // Foreground and with it the keyboard focus (the activation hands it on to embedded
    // content); nothing when minimised or already foreground.
    void request_focus();
    void destroy();
    // Gives the window the icon made of `image`, replacing its earlier one; an image of which
    // no icon can be made leaves the window as it was. Nothing once the window is gone.
    void set_icon(const RgbaImage& image);

    bool alive() const { return hwnd_ != nullptr; }
    ClientSize client_size() const;
    // Smallest client area at the window's current DPI, in physical pixels.
    ClientSize min_client_size() const;
    unsigned dpi() const;
    HWND hwnd() const { return hwnd_; }
    bool has_icon() const { return icon_ != nullptr; }

private:
    Window(MessagePump& loop, const WindowAttributes& a);
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void on_size(WPARAM wp, LPARAM lp);
    void apply_min_size(MINMAXINFO& info) const;
    void ensure_min_restored_size();
    void erase_background(HDC dc) const;

    MessagePump& loop_;
    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;
    HBRUSH background_ = nullptr; // nullptr: the system's window colour
    int min_w_;
    int min_h_;
    bool maximise_on_show_ = false;
};

} // namespace qmk::win
