#include "net/probe_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_settings.hpp"
#include "win/net/loopback_win.hpp"

namespace {

using namespace std::chrono_literals;
using qmk::test::LoopbackSocket;

// Stands in for the event-loop proxy: records each posted NetworkChanged with the last log
// line written before it, and refuses posts once the "loop" has ended.
class Recorder {
public:
    qmk::AppEventPoster poster() {
        return [this](qmk::AppEvent e) {
            std::lock_guard lock(m_);
            const auto log = qmk::test::log_lines();
            posts_.push_back(
                std::string(std::get<qmk::NetworkChanged>(e).online ? "true" : "false") +
                " after " + (log.empty() ? "" : log.back()));
            changed_.notify_all();
            return !ended_;
        };
    }
    void end_loop() {
        std::lock_guard lock(m_);
        ended_ = true;
    }
    void watcher_returned() {
        std::lock_guard lock(m_);
        returned_ = true;
        changed_.notify_all();
    }
    bool wait_for_posts(std::size_t n, std::chrono::seconds limit) {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, limit, [&] { return posts_.size() >= n; });
    }
    bool wait_for_return(std::chrono::seconds limit) {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, limit, [&] { return returned_; });
    }
    std::vector<std::string> posts() {
        std::lock_guard lock(m_);
        return posts_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<std::string> posts_;
    bool ended_ = false;
    bool returned_ = false;
};

const std::string UP = "网络状态变化：可用";
const std::string DOWN = "网络状态变化：不可用";

// The real watcher thread with the real probe: the home URL points at a loopback server
// that goes away and comes back; the fixed targets are unreachable in the namespace.
TEST(NetworkWatcher, ReportsAServerThatStopsAndStartsAgain) {
    if (const std::string why = qmk::test::isolation_problem(); !why.empty()) {
        GTEST_SKIP() << "skipped, network not isolated: " << why;
    }
    auto server = std::make_unique<LoopbackSocket>(LoopbackSocket::Kind::listening);
    ASSERT_TRUE(server->ok());
    const std::uint16_t port = server->port();
    const std::string home_url = "http://127.0.0.1:" + std::to_string(port) + "/";
    qmk::test::clear_log();

    // Shared with the thread, so a failed assertion can leave it running (detached) safely.
    const auto recorder = std::make_shared<Recorder>();
    std::thread watcher([recorder, home_url, post = recorder->poster()] {
        qmk::network_watcher(home_url, post);
        recorder->watcher_returned();
    });
    const struct DetachIfRunning {
        std::thread& t;
        ~DetachIfRunning() {
            if (t.joinable()) {
                t.detach();
            }
        }
    } guard{watcher};

    // Each change must show within one 2 s pause plus a fast probe.
    EXPECT_TRUE(recorder->wait_for_posts(1, 10s));
    server.reset();
    EXPECT_TRUE(recorder->wait_for_posts(2, 10s));
    server = std::make_unique<LoopbackSocket>(LoopbackSocket::Kind::listening, false, port);
    ASSERT_TRUE(server->ok()) << "could not listen on port " << port << " again";
    EXPECT_TRUE(recorder->wait_for_posts(3, 10s));

    // A steady server is probed again (a second connection after one pause) but not
    // reported again.
    int probes = 0;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         probes < 2 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        probes += server->take_pending();
    }
    EXPECT_GE(probes, 2);
    EXPECT_EQ(recorder->posts().size(), 3u);

    // Once the loop has ended, the next change ends the watcher.
    recorder->end_loop();
    server.reset();
    ASSERT_TRUE(recorder->wait_for_return(10s)) << "the watcher kept running";
    watcher.join();

    EXPECT_EQ(recorder->posts(),
              (std::vector<std::string>{"true after " + UP, "false after " + DOWN,
                                        "true after " + UP, "false after " + DOWN}));
    EXPECT_EQ(qmk::test::log_lines(), (std::vector<std::string>{UP, DOWN, UP, DOWN}));
}

} // namespace

namespace {

TEST(RetryProbe, PostsOneResultOfTheRealProbeAndLogsNothing) {
    if (const std::string why = qmk::test::isolation_problem(); !why.empty()) {
        GTEST_SKIP() << "skipped, network not isolated: " << why;
    }
    LoopbackSocket server(LoopbackSocket::Kind::listening);
    LoopbackSocket refusing(LoopbackSocket::Kind::refusing);
    ASSERT_TRUE(server.ok() && refusing.ok());
    const struct {
        const LoopbackSocket& home;
        bool loop_alive;
        bool online;
    } cases[] = {
        {server, true, true},
        {refusing, true, false},
        {server, false, true}, // a refused post is simply dropped
    };
    for (const auto& c : cases) {
        qmk::test::clear_log();
        std::vector<bool> posted;
        qmk::retry_probe("http://" + c.home.host_port() + "/", [&](qmk::AppEvent e) {
            posted.push_back(std::get<qmk::NetworkChanged>(e).online);
            return c.loop_alive;
        });
        EXPECT_EQ(posted, std::vector<bool>{c.online}) << c.home.host_port();
        EXPECT_TRUE(qmk::test::log_lines().empty());
    }
    EXPECT_EQ(server.take_pending(), 2);
}

} // namespace
