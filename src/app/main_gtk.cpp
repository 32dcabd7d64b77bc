// The Linux client's entry point, in the start-up order of the Windows client: data
// directory, banner, loop, connectivity watcher, window and view, then the loop.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app_handler.hpp"
#include "app/window_and_core_gtk.hpp"
#include "platform/gtk/event_loop_gtk.hpp"
#include "platform/guarded.hpp"
#include "settings/data_dir.hpp"
#include "settings/diag_log.hpp"
#include "settings/start_banner.hpp"
#if QMK_HAVE_PROBE
#include "net/network_watcher.hpp"
#endif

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
// and never follows it.
void remove_data_dir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) {
        diag_log("数据目录删除失败：" + ec.message());
    }
}

std::optional<std::string> read_clipboard_text() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) {
        return std::nullopt;
    }
    std::string out = text;
    g_free(text);
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

AppServices services(std::function<Result<std::unique_ptr<CoreOps>>()> make_core) {
    AppServices s;
    s.now = [] { return MonoClock::now(); };
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.start_thread = start_detached_thread;
#if QMK_HAVE_PROBE
    s.retry_probe = [](AppEventPoster p) { retry_probe(std::move(p)); };
#else
    // A tree built without the POSIX probe has no means to test the network: a retry then
    // changes nothing, and the client stays in the online state it starts in.
    s.retry_probe = [](AppEventPoster) {};
#endif
    s.start_cleanup_command = remove_data_dir;
    // _exit, not exit(): the main thread is inside the loop and must not run static
    // destructors under it, and GTK's atexit handlers would touch the display from here.
    s.exit_process = [](int code) { _exit(code); };
    s.read_clipboard_text = read_clipboard_text;
    s.wait_browser_exit = [](BrowserExitSignal& signal, std::chrono::milliseconds limit) {
        return signal.wait_for(limit);
    };
    s.create_core = std::move(make_core);
    s.show_core_failure = show_core_failure_dialog;
    return s;
}

int run_client() {
    set_internal_error_sink([](const std::string& line) { diag_log(line); });
    const std::string data_dir = choose_data_dir();
    reset_data_dir(data_dir);
    write_start_banner(data_dir);

    auto loop = gtk::EventLoop<AppEvent>::create();
    if (!loop) {
        std::fputs((loop.message() + "\n").c_str(), stderr);
        return 0;
    }
    const AppEventPoster poster = poster_for(*loop.value());
#if QMK_HAVE_PROBE
    (void)start_detached_thread([p = poster] { network_watcher(p); });
#endif

    std::optional<GtkWindowAndCore> wc = create_window_and_core(*loop.value(), data_dir, poster);
    if (!wc) {
        return 0;
    }
    AppState state;
    state.data_dir = data_dir;
    state.active_core = std::move(wc->core);
    state.window = std::move(wc->window);
    state.offline_html = std::move(wc->offline_html);
    AppHandler handler(std::move(state), poster, services(std::move(wc->make_core)));
    loop.value()->run(handler);
    return 0;
}

} // namespace

int main() {
    return run_client();
}
