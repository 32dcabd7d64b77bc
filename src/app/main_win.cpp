// The Windows client's entry point: a windowed program without console that reads no
// command line. It hands the portable start-up what this platform does its own way: the
// named mutex that claims the data directory, the COM apartment and message loop, the
// window marked for later starts, the cleanup command and the immediate end.
#include <windows.h>

#include <memory>
#include <optional>
#include <utility>

#include "app/client_start.hpp"
#include "app/single_instance_win.hpp"
#include "app/window_and_core_win.hpp"
#include "app/window_ops_win.hpp"
#include "content/clipboard_win.hpp"
#include "platform/win32/com_apartment_win.hpp"
#include "platform/win32/event_loop_win.hpp"
#include "platform/win32/system_library_win.hpp"
#include "settings/cleanup_command.hpp"

namespace {

using namespace qmk;

// What the run holds from start-up until the process ends: the claim, the apartment and
// the loop, in this order, so the loop goes before the apartment it was made in.
struct WinEdition {
    InstanceStart instance;
    std::optional<win::ComApartment> apartment;
    std::unique_ptr<win::EventLoop<AppEvent>> loop;
};

Result<AppEventPoster> create_loop(WinEdition& e) {
    // The main thread's single-threaded apartment, which the browser core and the icon's
    // decoder need: joined before anything of theirs exists, left after all of it is gone.
    e.apartment.emplace(COINIT_APARTMENTTHREADED);
    return create_kept_loop(e.loop);
}

// The claim on the data directory is held for the rest of the process and then, through
// the cleanup command's inherited handle, until the directory is gone.
void claim_hooks(StartHooks& h, WinEdition& e) {
    h.claim_data_dir = [&e](const std::string& dir) {
        e.instance = claim_data_dir(dir);
        return e.instance.verdict;
    };
    h.switch_to_holder = [&e] { switch_to_holder(e.instance.holder_window); };
    h.keep_claim = [&e] {
        inherit_into_cleanup(e.instance.guard);
        return true;
    };
}

// A later start finds the window by the mark of this data directory's key.
std::shared_ptr<void> mark_main_window(WindowOps& window, std::uint64_t key) {
    if (auto* ops = dynamic_cast<Win32WindowOps*>(&window)) {
        mark_holder_window(ops->window().hwnd(), key);
    }
    return nullptr;
}

StartHooks edition_hooks(WinEdition& e) {
    StartHooks h;
    claim_hooks(h, e);
    h.show_error = show_error_dialog;
    h.create_loop = [&e] { return create_loop(e); };
    h.create_window_and_core = [&e](const std::string& dir, const AppEventPoster& poster,
                                    ExitCode& failure) {
        return create_window_and_core(*e.loop, dir, poster, failure);
    };
    h.announce_window = [&e](WindowOps& w) { return mark_main_window(w, e.instance.key); };
    h.run_loop = [&e](AppHandler& handler) { e.loop->run(handler); };
    h.start_cleanup_command = [](const std::string& dir) { start_cleanup_command(dir); };
    // ExitProcess, not exit(): no static destructor may run under the loop.
    h.exit_process = [](int code) { ExitProcess(static_cast<UINT>(code)); };
    h.read_clipboard_text = [] { return win::read_clipboard_text(); };
    h.show_core_failure = show_core_failure_dialog;
    return h;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything can load a DLL by name.
    win::restrict_dll_search_to_system();
    WinEdition edition;
    return run_client(edition_hooks(edition));
}
