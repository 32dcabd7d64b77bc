#include "net/probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_settings.hpp"
#include "win/net/loopback_win.hpp"

namespace {

using namespace std::chrono_literals;
using qmk::test::DroppingTarget;
using qmk::test::LoopbackSocket;
using Kind = LoopbackSocket::Kind;
using Clock = std::chrono::steady_clock;

// Every probe test may reach the fixed public targets, so none runs outside the namespace.
class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = qmk::test::isolation_problem(); !why.empty()) {
            GTEST_SKIP() << "skipped, network not isolated: " << why;
        }
    }

    // Runs the probe over `targets`, remembering how long it took.
    bool probe(const std::vector<std::string>& targets) {
        const auto start = Clock::now();
        const bool result = qmk::probe_targets(targets);
        took = Clock::now() - start;
        return result;
    }

    Clock::duration took{};
};

TEST_F(Probe, StopsAtTheFirstTargetThatAccepts) {
    LoopbackSocket first(Kind::listening);
    LoopbackSocket second(Kind::listening);
    LoopbackSocket refusing(Kind::refusing);
    ASSERT_TRUE(first.ok() && second.ok() && refusing.ok());

    // Texts that are not socket addresses are skipped without a lookup; a refusal moves on.
    EXPECT_TRUE(probe({"localhost:" + std::to_string(first.port()), "[::1]", refusing.target(),
                       first.target(), second.target()}));
    EXPECT_EQ(first.take_pending(), 1);
    EXPECT_EQ(second.take_pending(), 0);
}

TEST_F(Probe, RefusedTargetsCostNoWaiting) {
    LoopbackSocket a(Kind::refusing), b(Kind::refusing), c(Kind::refusing);
    LoopbackSocket server(Kind::listening);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && server.ok());

    EXPECT_FALSE(probe({a.target(), b.target(), c.target()}));
    EXPECT_LT(took, 500ms);
    EXPECT_TRUE(probe({a.target(), b.target(), c.target(), server.target()}));
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(server.take_pending(), 1);
}

TEST_F(Probe, NothingToTryIsOffline) {
    EXPECT_FALSE(probe({}));
    EXPECT_FALSE(probe({"www.orvane.cn:80", "[::1]", "", "127.0.0.1"}));
    EXPECT_LT(took, 100ms);
}

TEST_F(Probe, ASilentTargetCostsTheTimeOutThenTheNextIsTried) {
    DroppingTarget silent;
    LoopbackSocket server(Kind::listening);
    ASSERT_TRUE(silent.ok()) << "could not fill the accept queue";
    ASSERT_TRUE(server.ok());

    EXPECT_FALSE(probe({silent.target()}));
    EXPECT_GE(took, 800ms);
    EXPECT_LT(took, 2s);

    EXPECT_TRUE(probe({silent.target(), server.target()}));
    EXPECT_GE(took, 800ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(server.take_pending(), 1);
}

TEST_F(Probe, ThreeSilentTargetsCostThreeTimeOuts) {
    DroppingTarget a, b, c;
    ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << "could not fill the accept queues";

    EXPECT_FALSE(probe({a.target(), b.target(), c.target()}));
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 4500ms);
}

TEST_F(Probe, ConnectsOverIpv6) {
    LoopbackSocket server(Kind::listening, true);
    if (!server.ok()) {
        GTEST_SKIP() << "no IPv6 loopback in this namespace";
    }
    EXPECT_TRUE(probe({server.target()}));
    EXPECT_EQ(server.take_pending(), 1);
}

// probe_connectivity takes its first target from the home URL; with the fixed targets
// unreachable in the namespace, the result says whether the home target was used.
TEST_F(Probe, ConnectivityTriesTheHomeTargetFirst) {
    LoopbackSocket server(Kind::listening);
    LoopbackSocket server6(Kind::listening, true);
    LoopbackSocket refusing(Kind::refusing);
    ASSERT_TRUE(server.ok() && refusing.ok());
    const std::string port = std::to_string(server.port());
    const std::string port6 = std::to_string(server6.port());

    const struct {
        std::string home_url;
        bool online;
        int accepted; // connections the server saw
    } cases[] = {
        {"http://127.0.0.1:" + port + "/app/", true, 1},
        {"127.0.0.1:" + port + "/no-scheme", true, 1},
        {"https://127.0.0.1:" + port, true, 1},
        {"http://localhost:" + port + "/", false, 0}, // names are never looked up
        {"http://u@127.0.0.1:" + port + "/", false, 0},
        {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/", false, 0},
        {"https:///x", false, 0},
        {"http://[::1]:" + port6 + "/", server6.ok(), 0},
    };
    for (const auto& c : cases) {
        qmk::test::set_home_url(c.home_url);
        const auto start = Clock::now();
        EXPECT_EQ(qmk::probe_connectivity(), c.online) << c.home_url;
        EXPECT_LT(Clock::now() - start, 500ms) << c.home_url;
        EXPECT_EQ(server.take_pending(), c.accepted) << c.home_url;
        server6.take_pending();
    }
}

} // namespace
