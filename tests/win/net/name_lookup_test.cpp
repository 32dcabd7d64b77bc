// Host names other than localhost, answered by the test's own name server. Run through
// private_resolver.sh, which gives this program a resolv.conf naming only that server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/probe.hpp"
#include "net/probe_threads.hpp"
#include "net/resolve.hpp"
#include "support/fake_settings.hpp"
#include "win/net/internet_settings_win.hpp"
#include "win/net/loopback_name_server_win.hpp"
#include "win/net/loopback_win.hpp"

namespace {

using namespace std::chrono_literals;
using qmk::test::LoopbackNameServer;
using qmk::test::LoopbackSocket;
using Clock = std::chrono::steady_clock;

// How long a probe whose look-up keeps its budget may take. The resolver here waits 5 s per
// try (private_resolver.sh), so a probe that waited for it lies far beyond; one that keeps
// its 900 ms budget lies below, with room for a machine busy with other work.
constexpr auto WITHIN_BUDGET = qmk::LOOKUP_BUDGET + 2100ms;

// Where private_resolver.sh told the resolver to ask.
std::string name_server_address() {
    const char* server = std::getenv("QMK_TEST_NAME_SERVER");
    return server ? server : "127.0.0.1";
}

// Empty when name look-ups of this process go to `names`, else why not. The resolver reads
// /etc/resolv.conf in this process, while Wine opens files in its server, which may live in
// another mount namespace; so the proof is a name only `names` knows.
std::string private_resolver_problem(LoopbackNameServer& names) {
    if (!std::getenv("QMK_TEST_NAME_SERVER")) {
        return "not run through private_resolver.sh (QMK_TEST_NAME_SERVER unset)";
    }
    if (!names.problem().empty()) {
        return names.problem();
    }
    names.answer("canary.qmk.test", {"127.0.0.9"});
    qmk::SocketAddress expected;
    expected.address = {127, 0, 0, 9};
    const auto found = qmk::resolve_within("canary.qmk.test", 3s);
    if (found != std::vector{expected} || names.queries_for("canary.qmk.test") == 0) {
        return "the system resolver does not ask the test's name server (" +
               std::to_string(found.size()) + " addresses, " +
               std::to_string(names.queries_for("canary.qmk.test")) + " queries)";
    }
    return {};
}

// Names under qmk.test (a reserved domain) only, and only ever asked of our own server.
class NameLookup : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = qmk::test::isolation_problem(); !why.empty()) {
            GTEST_SKIP() << "skipped, network not isolated: " << why;
        }
        if (const std::string why = private_resolver_problem(names); !why.empty()) {
            GTEST_SKIP() << "skipped, no private name server: " << why;
        }
        ASSERT_EQ(settings.problem(), "");
        ASSERT_TRUE(server.ok() && refusing.ok());
        names.answer("site.qmk.test", {"127.0.0.2", "127.0.0.1"});
        names.answer("proxy.qmk.test", {"127.0.0.1"});
        names.swallow("hang.qmk.test");
    }

    bool probe_home(const std::string& home_url) {
        const auto start = Clock::now();
        const bool result = qmk::probe_connectivity(home_url);
        took = Clock::now() - start;
        return result;
    }

    std::string at(const LoopbackSocket& s) { return ":" + std::to_string(s.port()); }

    qmk::test::ScopedInternetSettings settings;
    LoopbackNameServer names{name_server_address()};
    LoopbackSocket server{LoopbackSocket::Kind::listening};
    LoopbackSocket refusing{LoopbackSocket::Kind::refusing};
    Clock::duration took{};
};

TEST_F(NameLookup, ANamedHomeServerIsTriedAtEachOfItsAddresses) {
    // 127.0.0.2 refuses (nothing listens there); 127.0.0.1 is the server.
    EXPECT_TRUE(probe_home("http://site.qmk.test" + at(server) + "/"));
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(server.take_pending(), 1);
    EXPECT_GE(names.queries_for("site.qmk.test"), 1);

    EXPECT_FALSE(probe_home("http://site.qmk.test" + at(refusing) + "/"));
    EXPECT_LT(took, 500ms);
}

TEST_F(NameLookup, ANameThatDoesNotResolveCostsNoMoreThanItsBudget) {
    EXPECT_FALSE(probe_home("https://none.qmk.test" + at(server) + "/"));
    EXPECT_LE(took, WITHIN_BUDGET);
    EXPECT_GE(names.queries_for("none.qmk.test"), 1); // the look-up really was made
    EXPECT_EQ(server.take_pending(), 0);
}

TEST_F(NameLookup, AResolverThatNeverAnswersCostsNoMoreThanItsBudget) {
    // The system resolver waits 5 s per try here; the probe gives up after its budget,
    // and the next probe meets the same look-up instead of waiting afresh behind it.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(probe_home("http://hang.qmk.test" + at(server) + "/")) << round;
        EXPECT_GE(took, qmk::LOOKUP_BUDGET - 50ms) << round;
        EXPECT_LE(took, WITHIN_BUDGET) << round;
    }
    EXPECT_GE(names.queries_for("hang.qmk.test"), 1);

    // A proxy named in the settings is still reached after the hanging home name.
    LoopbackSocket proxy(LoopbackSocket::Kind::listening);
    ASSERT_TRUE(proxy.ok());
    ASSERT_TRUE(settings.set(true, "proxy.qmk.test" + at(proxy)));
    EXPECT_TRUE(probe_home("http://hang.qmk.test" + at(server) + "/"));
    EXPECT_LE(took, WITHIN_BUDGET);
    EXPECT_EQ(proxy.take_pending(), 1);
    ASSERT_TRUE(settings.set(false, ""));
}

TEST_F(NameLookup, AHangingResolverDoesNotStallTheWatcher) {
    const std::string home_url = "http://hang.qmk.test" + at(server) + "/";
    std::vector<bool> posted;
    const auto start = Clock::now();
    // The "loop" refuses the first report, which ends the watcher right after it.
    std::thread watcher([&] {
        qmk::network_watcher(home_url, [&](qmk::AppEvent e) {
            posted.push_back(std::get<qmk::NetworkChanged>(e).online);
            return false;
        });
    });
    watcher.join();
    EXPECT_LE(Clock::now() - start, WITHIN_BUDGET);
    EXPECT_EQ(posted, std::vector<bool>{false});
}

} // namespace
