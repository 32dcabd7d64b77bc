#include "platform/win32/window_win.hpp"

#include <algorithm>
#include <cassert>

#include "platform/guarded.hpp"
#include "platform/win32/error_text_win.hpp"
#include "platform/win32/proc_address_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::win {

namespace {

constexpr wchar_t CLASS_NAME[] = L"QmkToolkitWindow";
constexpr DWORD STYLE = WS_OVERLAPPEDWINDOW; // title bar, border, sizing, all three boxes
constexpr DWORD EX_STYLE = WS_EX_APPWINDOW;

// WM_GETMINMAXINFO arrives before WM_NCCREATE, when the window has no user data yet; the
// window under construction is found here instead.
thread_local Window* window_being_created = nullptr;

unsigned dpi_of(HWND hwnd) {
    using GetDpi = UINT(WINAPI*)(HWND);
    static const auto get_dpi = loaded_proc_address<GetDpi>(L"user32.dll", "GetDpiForWindow");
    if (get_dpi && hwnd) {
        if (const UINT d = get_dpi(hwnd)) {
            return d;
        }
    }
    HDC dc = GetDC(nullptr);
    const int d = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) {
        ReleaseDC(nullptr, dc);
    }
    return d > 0 ? unsigned(d) : 96u;
}

// Window size that gives the client size at `dpi` (the frame grows with the DPI too).
SIZE window_size_for_client(int w, int h, unsigned dpi) {
    using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust =
        loaded_proc_address<Adjust>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT r{0, 0, w, h};
    if (!adjust || !adjust(&r, STYLE, FALSE, EX_STYLE, dpi)) {
        AdjustWindowRectEx(&r, STYLE, FALSE, EX_STYLE);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool register_class(WNDPROC proc) {
    static const bool registered = [proc] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        // No class brush: each window erases in its own colour (WM_ERASEBKGND).
        wc.hbrBackground = nullptr;
        wc.lpszClassName = CLASS_NAME;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

HBITMAP make_bgra_dib(const RgbaImage& image) {
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof h;
    h.bV5Width = image.width;
    h.bV5Height = -image.height; // top-down rows, as given
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP bmp =
        CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!bmp || !bits) {
        return bmp;
    }
    // Icons take straight (not premultiplied) alpha, in BGRA order.
    auto* out = static_cast<std::uint8_t*>(bits);
    const std::size_t n = image.rgba.size();
    for (std::size_t i = 0; i < n; i += 4) {
        out[i] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i];
        out[i + 3] = image.rgba[i + 3];
    }
    return bmp;
}

} // namespace

HICON make_icon(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
        return nullptr;
    }
    HBITMAP color = make_bgra_dib(image);
    // With a 32-bit colour bitmap the alpha channel decides; the mask only has to exist.
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    HICON icon = nullptr;
    if (color && mask) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = color;
        icon = CreateIconIndirect(&info); // copies both bitmaps
    }
    if (color) {
        DeleteObject(color);
    }
    if (mask) {
        DeleteObject(mask);
    }
    return icon;
}

Window::Window(MessagePump& loop, const WindowAttributes& a)
    : loop_(loop), min_w_(a.min_client_width), min_h_(a.min_client_height) {
    if (a.background) {
        background_ = CreateSolidBrush(*a.background);
    }
}

Result<std::unique_ptr<Window>> Window::create(MessagePump& loop, const WindowAttributes& a) {
    if (!register_class(&Window::window_proc)) {
        return Error{"RegisterClassExW 失败：" + error_text(GetLastError())};
    }
    std::unique_ptr<Window> w(new Window(loop, a));
    const std::wstring title = to_wide(a.title);
    window_being_created = w.get();
    HWND hwnd = CreateWindowExW(EX_STYLE, CLASS_NAME, title.c_str(), STYLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), w.get());
    const DWORD err = GetLastError();
    window_being_created = nullptr;
    if (!hwnd) {
        return Error{"CreateWindowExW 失败：" + error_text(err)};
    }
    if (!a.icon.rgba.empty()) {
        w->set_icon(a.icon);
    }
    w->ensure_min_restored_size();
    return w;
}

void Window::set_icon(const RgbaImage& image) {
    assert(GetCurrentThreadId() == loop_.thread_id() && "window used off its loop's thread");
    if (!hwnd_) {
        return;
    }
    HICON icon = make_icon(image);
    if (!icon) {
        return;
    }
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // The window no longer refers to the old one.
    if (icon_) {
        DestroyIcon(icon_);
    }
    icon_ = icon;
}

Window::~Window() {
    destroy();
    if (icon_) {
        DestroyIcon(icon_);
    }
    if (background_) {
        DeleteObject(background_);
    }
}

void Window::erase_background(HDC dc) const {
    RECT r;
    if (GetClientRect(hwnd_, &r)) {
        FillRect(dc, &r, background_ ? background_ : GetSysColorBrush(COLOR_WINDOW));
    }
}

// The default restored size is the system's choice; it must not start below the minimum.
void Window::ensure_min_restored_size() {
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) {
        return;
    }
    const SIZE min =
        window_size_for_client(min_client_size().width, min_client_size().height, dpi());
    const LONG w = std::max<LONG>(r.right - r.left, min.cx);
    const LONG h = std::max<LONG>(r.bottom - r.top, min.cy);
    if (w != r.right - r.left || h != r.bottom - r.top) {
        SetWindowPos(hwnd_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Window::maximise() {
    assert(GetCurrentThreadId() == loop_.thread_id() && "window used off its loop's thread");
    if (!hwnd_) {
        return;
    }
    if (IsWindowVisible(hwnd_)) {
        ShowWindow(hwnd_, SW_MAXIMIZE);
    } else {
        // SW_MAXIMIZE would also show it; the reveal decides when it appears.
        maximise_on_show_ = true;
    }
}

void Window::make_visible() {
    assert(GetCurrentThreadId() == loop_.thread_id() && "window used off its loop's thread");
    if (!hwnd_) {
        return;
    }
    ShowWindow(hwnd_, maximise_on_show_ ? SW_SHOWMAXIMIZED : SW_SHOW);
    maximise_on_show_ = false;
}

void Window::make_invisible() {
    assert(GetCurrentThreadId() == loop_.thread_id() && "window used off its loop's thread");
    if (hwnd_) {
        ShowWindow(hwnd_, SW_HIDE);
    }
}

void Window::request_focus() {
    assert(GetCurrentThreadId() == loop_.thread_id() && "window used off its loop's thread");
    if (!hwnd_ || IsIconic(hwnd_) || GetForegroundWindow() == hwnd_) {
        return;
    }
    // No SetFocus on the frame here: the activation that follows moves the focus into the
    // embedded content, and a later SetFocus would take it back out. When the system
    // refuses the foreground (the user clicked elsewhere during start-up), the same
    // happens once the user activates the window.
    SetForegroundWindow(hwnd_);
}

void Window::destroy() {
    assert(GetCurrentThreadId() == loop_.thread_id() && "window used off its loop's thread");
    if (hwnd_) {
        DestroyWindow(hwnd_);
    }
}

ClientSize Window::client_size() const {
    RECT r{};
    if (hwnd_) {
        GetClientRect(hwnd_, &r);
    }
    return {r.right - r.left, r.bottom - r.top};
}

unsigned Window::dpi() const {
    return dpi_of(hwnd_);
}

ClientSize Window::min_client_size() const {
    const unsigned d = dpi();
    return {MulDiv(min_w_, int(d), 96), MulDiv(min_h_, int(d), 96)};
}

void Window::apply_min_size(MINMAXINFO& info) const {
    if (min_w_ <= 0 && min_h_ <= 0) {
        return;
    }
    const ClientSize c = min_client_size();
    const SIZE s = window_size_for_client(c.width, c.height, dpi());
    info.ptMinTrackSize.x = std::max<LONG>(info.ptMinTrackSize.x, s.cx);
    info.ptMinTrackSize.y = std::max<LONG>(info.ptMinTrackSize.y, s.cy);
}

LRESULT CALLBACK Window::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Window* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        self->loop_.window_created();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) {
        self = window_being_created;
    }
    if (!self) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    if (!self->hwnd_) {
        self->hwnd_ = hwnd;
    }
    LRESULT result = 0;
    if (!run_guarded([&] { result = self->handle(msg, wp, lp); })) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return result;
}

void Window::on_size(WPARAM wp, LPARAM lp) {
    if (wp == SIZE_MINIMIZED) {
        return;
    }
    const ClientSize size{LOWORD(lp), HIWORD(lp)};
    loop_.window_event({WindowEvent::Kind::Resized, size.width, size.height});
}

LRESULT Window::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_GETMINMAXINFO:
        apply_min_size(*reinterpret_cast<MINMAXINFO*>(lp));
        return 0;
    case WM_CLOSE: // the handler decides; the window is not destroyed here
        loop_.window_event({WindowEvent::Kind::CloseRequested});
        return 0;
    case WM_SIZE:
        on_size(wp, lp);
        return 0;
    case WM_ERASEBKGND:
        erase_background(reinterpret_cast<HDC>(wp));
        return 1;
    case WM_MOVE:
        loop_.window_event({WindowEvent::Kind::Moved, short(LOWORD(lp)), short(HIWORD(lp))});
        return 0;
    case WM_DPICHANGED: {
        // The system's suggestion keeps the window under the pointer at the new scale; the
        // minimum follows through WM_GETMINMAXINFO, which now sees the new DPI.
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        loop_.window_event({WindowEvent::Kind::Destroyed});
        return 0;
    case WM_NCDESTROY: {
        HWND h = hwnd_;
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        loop_.window_gone();
        return DefWindowProcW(h, msg, wp, lp);
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

} // namespace qmk::win
