// The Linux client's entry point, in the start-up order of the Windows client: data
// directory, banner, loop, connectivity watcher, window and view, then the loop.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app_handler.hpp"
#include "app/single_instance_posix.hpp"
#include "app/window_and_core_gtk.hpp"
#include "content/clipboard_text.hpp"
#include "net/desktop_proxy_posix.hpp"
#include "net/probe_threads.hpp"
#include "platform/gtk/event_loop_gtk.hpp"
#include "platform/gtk/window_activation_gtk.hpp"
#include "platform/guarded.hpp"
#include "platform/text.hpp"
#include "settings/config.hpp"
#include "settings/data_dir.hpp"
#include "settings/data_dir_posix.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"
#include "settings/start_banner.hpp"

namespace {

using namespace qmk;

AppEventPoster poster_for(const gtk::EventLoop<AppEvent>& loop) {
    return [proxy = loop.proxy()](AppEvent e) { return proxy.post(std::move(e)); };
}

bool start_detached_thread(std::function<void()> body) {
    try {
        // No exception may leave a thread body: std::terminate would end the client.
        std::thread([body = std::move(body)] { run_guarded(body); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The exit thread calls this after the view's processes have gone (or its wait ran out):
// nothing holds the folder any more, so it goes at once. remove_all takes a link as a link
// and never follows it. The claim on the folder ends only afterwards, so a start waiting for
// it never finds the old run's files.
void remove_data_dir(const std::string& dir, InstanceStart& claim) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) {
        diag_log("数据目录删除失败：" + ec.message());
    }
    release_data_dir(claim);
}

void tell_in_use_by_other_user() {
    if (gtk_init_check(nullptr, nullptr)) {
        show_error_dialog(
            "客户端正在被本机的其他用户使用，无法同时打开。\n\n"
            "同一文件夹中的客户端同一时间只能由一位用户使用，请待对方关闭客户端后再打开。");
    }
}

// True when this start may go on with the data directory.
bool settle_data_dir_owner(const std::string& data_dir, InstanceStart& start) {
    start = claim_data_dir(data_dir);
    switch (start.verdict) {
    case InstanceVerdict::SwitchToHolder:
        diag_log("客户端已在运行，切换到已打开的窗口");
        return false;
    case InstanceVerdict::OtherUser:
        tell_in_use_by_other_user();
        return false;
    case InstanceVerdict::Run:
        if (!start.holds_lock()) {
            diag_log(HOLDER_UNREACHABLE_LOG);
            std::fprintf(stderr, "%s\n", HOLDER_UNREACHABLE_LOG);
        }
        return start.holds_lock();
    }
    return true;
}

// What the log says of a window brought forward for a later start: whether the desktop got
// the launcher's activation token, which focus-stealing prevention (every Wayland compositor)
// needs before it raises the window.
const char* activation_line(gtk::Activation a) {
    switch (a) {
    case gtk::Activation::WithToken:
        return "窗口激活：使用启动令牌";
    case gtk::Activation::NoToken:
        return "窗口激活：第二次启动未带启动令牌，按桌面允许的方式显示窗口";
    case gtk::Activation::NoProtocol:
        return "窗口激活：合成器不支持激活协议，按桌面允许的方式显示窗口";
    }
    return "";
}

// A later start's request, answered on the main thread (GTK is not thread-safe): a shown
// window is brought forward with the later start's activation token; a hidden one says so,
// and the asker waits.
bool present_on_main_thread(GtkWindow* window, const std::string& token) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> shown = answer->get_future();
    struct Call {
        GtkWindow* window;
        std::string token;
        std::shared_ptr<std::promise<bool>> answer;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            const bool visible = gtk_widget_get_visible(GTK_WIDGET(c->window));
            if (visible) {
                diag_log(activation_line(gtk::present_with_activation(c->window, c->token)));
            }
            c->answer->set_value(visible);
            return G_SOURCE_REMOVE;
        },
        new Call{window, token, answer}, [](gpointer data) { delete static_cast<Call*>(data); });
    return shown.wait_for(std::chrono::seconds(2)) == std::future_status::ready && shown.get();
}

// The same limit and the same text as the other platform's clipboard read: GTK hands over
// UTF-8, which goes through the rule for the system's UTF-16 block (cut at a NUL and at
// CLIPBOARD_UNIT_LIMIT units, nothing for an empty text).
std::optional<std::string> read_clipboard_text() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) {
        return std::nullopt;
    }
    const std::u16string units = utf8_to_utf16(text);
    g_free(text);
    return clipboard_text_from_units(units);
}

AppServices services(std::function<Result<std::unique_ptr<CoreOps>>()> make_core,
                     std::shared_ptr<InstanceStart> claim) {
    AppServices s;
    s.now = [] { return MonoClock::now(); };
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.start_thread = start_detached_thread;
    s.retry_probe = [](AppEventPoster p) { retry_probe(home_url(), std::move(p)); };
    s.start_cleanup_command = [claim](const std::string& dir) { remove_data_dir(dir, *claim); };
    // _exit, not exit(): the main thread is inside the loop and must not run static
    // destructors under it, and GTK's atexit handlers would touch the display from here.
    s.exit_process = [](int code) { _exit(code); };
    s.read_clipboard_text = read_clipboard_text;
    s.wait_browser_exit = [](BrowserExitSignal& signal, std::chrono::milliseconds limit) {
        return signal.wait_for(limit);
    };
    // The folder goes in-process, right after the engine's processes: no delayed command
    // to give a head start, so nothing to wait for beyond their end.
    s.exit_once_browser_gone = true;
    s.create_core = std::move(make_core);
    s.show_core_failure = show_core_failure_dialog;
    return s;
}

int run_client() {
    set_internal_error_sink([](const std::string& line) { diag_log(line); });
    // Nothing in the data directory is touched before this start is known to be its only
    // user.
    const std::string data_dir = choose_data_dir();
    // Every run's lines follow its banner, a start that only hands over to the running
    // client included, so the log shows which run wrote them.
    write_start_banner(data_dir);
    auto claim = std::make_shared<InstanceStart>();
    if (!settle_data_dir_owner(data_dir, *claim)) {
        return 0;
    }
    reset_data_dir(data_dir);
    if (!data_dir_is_private(data_dir)) {
        diag_log(std::string(DATA_DIR_NOT_PRIVATE_TEXT) + escape_log_text(data_dir));
        std::fprintf(stderr, "%s%s\n", DATA_DIR_NOT_PRIVATE_TEXT, data_dir.c_str());
        return 1;
    }

    auto loop = gtk::EventLoop<AppEvent>::create();
    if (!loop) {
        std::fputs((loop.message() + "\n").c_str(), stderr);
        return exit_code(ExitCode::WindowFailed);
    }
    const AppEventPoster poster = poster_for(*loop.value());
    posix::create_desktop_proxy_resolver(); // before any thread of the probe runs
    ExitCode failure = ExitCode::Normal;
    // Before the window exists; its first report waits in the queue until the loop runs.
    // Without a thread the client simply never leaves the online state.
    (void)start_detached_thread([p = poster] { network_watcher(home_url(), p); });

    std::optional<GtkWindowAndCore> wc =
        create_window_and_core(*loop.value(), data_dir, poster, failure);
    if (!wc) {
        return exit_code(failure);
    }
    GtkWindow* shown = wc->gtk_window;
    const auto beacon = HolderBeacon::start(data_dir, [shown](const std::string& token) {
        return present_on_main_thread(shown, token);
    });
    AppState state;
    state.data_dir = data_dir;
    state.active_core = std::move(wc->core);
    state.window = std::move(wc->window);
    state.offline_html = std::move(wc->offline_html);
    AppHandler handler(std::move(state), poster, services(std::move(wc->make_core), claim));
    loop.value()->run(handler);
    return 0;
}

} // namespace

int main() {
    return run_client();
}
