#pragma once
// Drives AppHandler the way the event loop does, on a fake clock: deadlines are met at
// exactly their instant, polls happen on every simulated pass. Window and core calls are
// written to one journal with the simulated time, so tests can check order and timing.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_handler.hpp"
#include "settings/diag_log.hpp"
#include "support/fake_settings.hpp"

namespace qmk::test {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

inline constexpr const char* HOME = "https://home.test/start";
inline constexpr const char* OFFLINE = "<p>offline</p>";
inline constexpr const char* DATA_DIR = "C:\\app\\OrvaneClient";

struct Journal {
    MonoInstant t0{std::chrono::hours(1)};
    MonoInstant now = t0;
    std::vector<std::string> calls;
    void add(const std::string& what) {
        const auto at = std::chrono::duration_cast<ms>(now - t0).count();
        calls.push_back(std::to_string(at) + " " + what);
    }
};

class FakeWindow : public WindowOps {
public:
    explicit FakeWindow(Journal& j) : j_(j) {}
    void make_visible() override { j_.add("window.show"); }
    void make_invisible() override { j_.add("window.hide"); }
    void request_focus() override { j_.add("window.focus"); }
    void destroy() override { j_.add("window.destroy"); }

private:
    Journal& j_;
};

class FakeCore : public CoreOps {
public:
    // A refusal text that makes every request throw instead.
    static constexpr const char* THROW = "throw";
    // `name` tells cores apart in the journal once the first one has been replaced.
    FakeCore(Journal& j, std::optional<std::string> refuse, std::string name = "core")
        : j_(j), refuse_(std::move(refuse)), name_(std::move(name)) {}
    ~FakeCore() override { add("dropped"); }
    Status navigate(const std::string& url) override { return answer("navigate " + url); }
    Status show_text(const std::string& html) override { return answer("show " + html); }
    Status run_script(const std::string& s) override { return answer("script " + s); }
    Status reload() override { return answer("reload"); }
    CurrentDocument current_document() override { return document; }
    void clear_browsing_data() override { add("clear"); }
    void watch_browser_exit(std::function<void()> exited) override {
        add("watch_exit");
        *exit_callback = std::move(exited);
    }
    void release() override { add("release"); }

    // Where the core keeps the exit callback; the test fires it as the runtime would.
    std::shared_ptr<std::function<void()>> exit_callback =
        std::make_shared<std::function<void()>>();

    CurrentDocument document{HOME, false}; // the site's start page unless a test says otherwise

private:
    void add(const std::string& what) { j_.add(name_ + "." + what); }
    Status answer(const std::string& what) {
        add(what);
        if (refuse_ && *refuse_ == THROW) {
            throw std::runtime_error("fake core failed");
        }
        return refuse_ ? Status(Error{*refuse_}) : Status::ok();
    }
    Journal& j_;
    std::optional<std::string> refuse_;
    std::string name_;
};

struct Harness {
    Journal j;
    std::vector<std::function<void()>> threads;
    bool threads_start = true;
    std::vector<AppEvent> posted;
    std::vector<std::string> cleanups;
    std::vector<int> exits;
    std::vector<ms> sleeps;
    std::optional<std::string> clipboard;
    int clipboard_reads = 0;
    // Runs inside the clipboard read, as the loop the X selection read runs would.
    std::function<void()> during_clipboard_read;
    bool probe_result = true;
    // The exit thread's wait for the browser: what it was given and whether it came.
    std::vector<ms> exit_waits;
    std::vector<bool> browser_exited;
    // Replacement cores: refused with this text when set; each new one is core2, core3...
    std::optional<std::string> create_core_refuses;
    int cores_created = 0;
    std::vector<std::string> dialogs;
    std::shared_ptr<std::function<void()>> first_core_exit;
    std::unique_ptr<AppHandler> h;
    FakeCore* core = nullptr; // owned by the handler's state until the close request

    bool exit_once_browser_gone = false;

    explicit Harness(std::optional<std::string> core_refuses = std::nullopt,
                     bool exit_once_browser_gone_ = false)
        : exit_once_browser_gone(exit_once_browser_gone_) {
        clear_log();
        set_home_url(HOME);
        AppState s;
        s.data_dir = DATA_DIR;
        auto fake_core = std::make_unique<FakeCore>(j, core_refuses);
        core = fake_core.get();
        first_core_exit = fake_core->exit_callback;
        s.active_core = std::move(fake_core);
        s.window = std::make_unique<FakeWindow>(j);
        s.offline_html = OFFLINE;
        h = std::make_unique<AppHandler>(std::move(s), poster(), services());
    }

    AppEventPoster poster() {
        return [this](AppEvent e) {
            posted.push_back(std::move(e));
            return true;
        };
    }

    AppServices services() {
        AppServices x;
        x.now = [this] { return j.now; };
        x.sleep = [this](ms d) {
            j.add("sleep " + std::to_string(d.count())); // in the journal: its order matters
            sleeps.push_back(d);
        };
        x.start_thread = [this](std::function<void()> body) {
            if (threads_start) {
                threads.push_back(std::move(body));
            }
            return threads_start;
        };
        x.retry_probe = [this](AppEventPoster p) { p(NetworkChanged{probe_result}); };
        x.start_cleanup_command = [this](const std::string& dir) {
            j.add("cleanup " + dir);
            cleanups.push_back(dir);
        };
        x.exit_process = [this](int code) {
            j.add("exit " + std::to_string(code));
            exits.push_back(code);
        };
        x.read_clipboard_text = [this] {
            ++clipboard_reads;
            if (during_clipboard_read) {
                during_clipboard_read();
            }
            return clipboard;
        };
        x.wait_browser_exit = [this](BrowserExitSignal& signal, ms limit) {
            exit_waits.push_back(limit);
            browser_exited.push_back(signal.exited());
            return signal.exited();
        };
        x.create_core = [this]() -> Result<std::unique_ptr<CoreOps>> {
            if (create_core_refuses) {
                j.add("create_core refused");
                return Error{*create_core_refuses};
            }
            const std::string name = "core" + std::to_string(++cores_created + 1);
            j.add("create_core " + name);
            return std::unique_ptr<CoreOps>(std::make_unique<FakeCore>(j, std::nullopt, name));
        };
        x.exit_once_browser_gone = exit_once_browser_gone;
        x.show_core_failure = [this](const std::string& reason) {
            j.add("dialog " + reason);
            dialogs.push_back(reason);
        };
        return x;
    }

    MonoInstant at(ms offset) const { return j.t0 + offset; }

    void start() { h->on_wake(WakeCause::LoopStart); }

    // Passes of the loop up to `offset`: every deadline on the way wakes the handler at
    // its instant; in poll mode every simulated 50 ms brings a poll pass.
    void run_until(ms offset) {
        const MonoInstant target = at(offset);
        for (int guard = 0; guard < 10000; ++guard) {
            const WaitMode m = h->wait_mode();
            if (m.kind == WaitMode::Kind::WaitUntil && m.deadline <= target) {
                j.now = std::max(j.now, m.deadline);
                h->on_wake(WakeCause::DeadlineReached);
            } else if (m.kind == WaitMode::Kind::Poll && j.now < target) {
                j.now = std::min(target, j.now + 50ms);
                h->on_wake(WakeCause::Poll);
            } else {
                j.now = std::max(j.now, target);
                return;
            }
        }
        throw std::runtime_error("the loop never went to sleep");
    }

    // An event arriving at `offset` wakes the waiting loop first.
    void deliver(ms offset, AppEvent e) {
        run_until(offset);
        h->on_wake(WakeCause::EventBeforeDeadline);
        h->on_user_event(std::move(e));
    }

    void window_event(ms offset, WindowEvent::Kind k) {
        run_until(offset);
        h->on_window_event({k});
    }

    // Runs the bodies of threads started so far, posting their events back in order.
    void run_threads() {
        auto bodies = std::move(threads);
        threads.clear();
        for (auto& b : bodies) {
            b();
        }
    }
    void deliver_posted(ms offset) {
        auto events = std::move(posted);
        posted.clear();
        for (auto& e : events) {
            deliver(offset, std::move(e));
        }
    }
};

} // namespace qmk::test
