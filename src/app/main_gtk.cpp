// The Linux client's entry point. It hands the portable start-up what this platform does
// its own way: the lock file that claims the data directory and the beacon that answers
// later starts, the check that the directory is private, the GTK loop, the in-process
// removal of the directory after the run and the immediate end.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "app/client_start.hpp"
#include "app/holder_presentation_gtk.hpp"
#include "app/single_instance_posix.hpp"
#include "app/window_and_core_gtk.hpp"
#include "app/window_ops_gtk.hpp"
#include "content/clipboard_gtk.hpp"
#include "net/desktop_proxy_posix.hpp"
#include "platform/gtk/event_loop_gtk.hpp"
#include "settings/data_dir_posix.hpp"
#include "settings/data_dir_removal_posix.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

namespace {

using namespace qmk;

// What the run holds from start-up until the process ends: the claim on the data
// directory and the loop.
struct GtkEdition {
    std::string data_dir;
    InstanceStart claim;
    std::unique_ptr<gtk::EventLoop<AppEvent>> loop;
};

// A later start finds this run's window through the beacon. The window gets a reference
// of the beacon's own, so the pointer stays good on the beacon's thread to the end.
std::shared_ptr<void> start_beacon(const std::string& data_dir, WindowOps& window) {
    auto* ops = dynamic_cast<GtkWindowOps*>(&window);
    if (!ops) {
        return nullptr;
    }
    GtkWindow* shown = GTK_WINDOW(g_object_ref(ops->window().gtk_window()));
    return HolderBeacon::start(data_dir, [shown](const std::string& token) {
        return present_for_later_start(shown, token);
    });
}

// A start that cannot hold the lock leaves the data directory alone: another process may be
// using it.
bool holds_claim(const InstanceStart& claim) {
    if (!claim.holds_lock()) {
        diag_log(HOLDER_UNREACHABLE_LOG);
        std::fprintf(stderr, "%s\n", HOLDER_UNREACHABLE_LOG);
    }
    return claim.holds_lock();
}

bool data_dir_usable(const std::string& data_dir) {
    if (!data_dir_is_private(data_dir)) {
        diag_log(std::string(DATA_DIR_NOT_PRIVATE_TEXT) + escape_log_text(data_dir));
        std::fprintf(stderr, "%s%s\n", DATA_DIR_NOT_PRIVATE_TEXT, data_dir.c_str());
        return false;
    }
    return true;
}

// A message box may come before the loop has set GTK up (another user's client holds the
// directory); without a display there is nobody to tell.
void show_start_error(const std::string& text) {
    if (gtk_init_check(nullptr, nullptr)) {
        show_error_dialog(text);
    }
}

void claim_hooks(StartHooks& h, GtkEdition& e) {
    // Every run's lines follow its banner, a start that only hands over to the running
    // client included, so the log shows which run wrote them.
    h.banner_before_claim = true;
    h.claim_data_dir = [&e](const std::string& dir) {
        e.data_dir = dir;
        e.claim = claim_data_dir(dir);
        return e.claim.verdict;
    };
    h.keep_claim = [&e] { return holds_claim(e.claim); };
    h.data_dir_usable = data_dir_usable;
    h.show_error = show_start_error;
}

StartHooks edition_hooks(GtkEdition& e) {
    StartHooks h;
    claim_hooks(h, e);
    h.create_loop = [&e] { return create_kept_loop(e.loop); };
    // Before any thread of the probe runs.
    h.before_probe_threads = [] { posix::create_desktop_proxy_resolver(); };
    h.create_window_and_core = [&e](const std::string& dir, const AppEventPoster& poster,
                                    ExitCode& failure) {
        return create_window_and_core(*e.loop, dir, poster, failure);
    };
    h.announce_window = [&e](WindowOps& w) { return start_beacon(e.data_dir, w); };
    h.run_loop = [&e](AppHandler& handler) { e.loop->run(handler); };
    // The engine's processes have gone (or their wait ran out) when the exit thread gets
    // here, so the folder goes at once; the claim ends only afterwards, so a start waiting
    // for it never finds the old run's files.
    h.start_cleanup_command = [&e](const std::string& dir) {
        remove_data_dir_now(dir);
        release_data_dir(e.claim);
    };
    // _exit, not exit(): the main thread is inside the loop and must not run static
    // destructors under it, and GTK's atexit handlers would touch the display from here.
    h.exit_process = [](int code) { _exit(code); };
    // The folder goes in-process, right after the engine's processes: no delayed command
    // to give a head start, so nothing to wait for beyond their end.
    h.exit_once_browser_gone = true;
    h.read_clipboard_text = gtk::read_clipboard_text;
    h.show_core_failure = show_core_failure_dialog;
    return h;
}

} // namespace

int main() {
    GtkEdition edition;
    return run_client(edition_hooks(edition));
}
