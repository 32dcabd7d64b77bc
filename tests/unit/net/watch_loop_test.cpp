#include "net/probe_reporting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_settings.hpp"

namespace {

using namespace std::chrono_literals;

// A scripted world for the watcher: the probe answers from a list, the poster accepts a
// given number of posts and refuses the rest, and everything lands in one journal so the
// order of probes, log lines, posts and pauses can be checked together.
class WatchLoop : public ::testing::Test {
protected:
    void run(std::vector<bool> script, std::size_t accepted_posts) {
        qmk::test::clear_log();
        journal_.clear();
        script_ = std::move(script);
        next_ = posts_ = 0;
        accepted_ = accepted_posts;
        qmk::watch_network(poster(), probe(), sleeper());
    }

    qmk::AppEventPoster poster() {
        return [this](qmk::AppEvent e) {
            const auto* changed = std::get_if<qmk::NetworkChanged>(&e);
            EXPECT_NE(changed, nullptr);
            const auto log = qmk::test::log_lines();
            journal_.push_back(std::string("post ") + (changed->online ? "true" : "false") +
                               " after " + (log.empty() ? "no log" : log.back()));
            return posts_++ < accepted_;
        };
    }

    qmk::ProbeFunction probe() {
        return [this] {
            if (next_ >= script_.size()) {
                // The loop should have ended by now; flip the result so a refused post
                // stops it instead of spinning for ever.
                ADD_FAILURE() << "probed beyond the script";
                accepted_ = 0;
                return !script_.back();
            }
            journal_.push_back("probe");
            return bool(script_[next_++]);
        };
    }

    qmk::SleepFunction sleeper() {
        return [this](std::chrono::milliseconds pause) {
            journal_.push_back("sleep " + std::to_string(pause.count()) + "ms");
        };
    }

    std::vector<bool> script_;
    std::size_t next_ = 0;
    std::size_t accepted_ = 0;
    std::size_t posts_ = 0;
    std::vector<std::string> journal_;
};

const std::string UP = "网络状态变化：可用";
const std::string DOWN = "网络状态变化：不可用";

TEST_F(WatchLoop, ReportsOnlyChangesAndLogsEachBeforeItsPost) {
    run({false, false, true, true, true, false, true}, 3);
    // clang-format off
    const std::vector<std::string> expected = {
        "probe", "post false after " + DOWN, "sleep 2000ms", // the first result always counts
        "probe", "sleep 2000ms",                             // unchanged: silent
        "probe", "post true after " + UP, "sleep 2000ms",
        "probe", "sleep 2000ms",
        "probe", "sleep 2000ms",
        "probe", "post false after " + DOWN, "sleep 2000ms",
        "probe", "post true after " + UP,                    // refused: no pause, loop ends
    };
    // clang-format on
    EXPECT_EQ(journal_, expected);
    EXPECT_EQ(qmk::test::log_lines(), (std::vector<std::string>{DOWN, UP, DOWN, UP}));
}

TEST_F(WatchLoop, FirstResultIsReportedWhateverItIs) {
    for (bool first : {true, false}) {
        SCOPED_TRACE(first);
        run({first}, 0);
        EXPECT_EQ(journal_, (std::vector<std::string>{
                                "probe", std::string("post ") + (first ? "true" : "false") +
                                             " after " + (first ? UP : DOWN)}));
    }
}

TEST_F(WatchLoop, UnchangedResultsNeverEndTheLoopEvenAfterTheEventLoopIsGone) {
    // The watcher learns that the loop has gone only when it next has a change to report.
    run({true, true, true, true, false}, 1);
    EXPECT_EQ(posts_, 2u);
    EXPECT_EQ(next_, 5u);
    EXPECT_EQ(qmk::test::log_lines(), (std::vector<std::string>{UP, DOWN}));
}

TEST(ProbeAndReport, ProbesOncePostsOnceAndLogsNothing) {
    for (bool accepted : {true, false}) {
        for (bool online : {true, false}) {
            qmk::test::clear_log();
            int probes = 0;
            std::vector<qmk::AppEvent> posted;
            qmk::probe_and_report(
                [&](qmk::AppEvent e) {
                    posted.push_back(e);
                    return accepted;
                },
                [&] {
                    ++probes;
                    return online;
                });
            EXPECT_EQ(probes, 1);
            ASSERT_EQ(posted.size(), 1u);
            ASSERT_TRUE(std::holds_alternative<qmk::NetworkChanged>(posted[0]));
            EXPECT_EQ(std::get<qmk::NetworkChanged>(posted[0]).online, online);
            EXPECT_TRUE(qmk::test::log_lines().empty());
        }
    }
}

} // namespace
