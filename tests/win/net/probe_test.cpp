#include "net/probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/target_list.hpp"
#include "win/net/internet_settings_win.hpp"
#include "win/net/loopback_win.hpp"

namespace {

using namespace std::chrono_literals;
using qmk::Target;
using qmk::test::DroppingTarget;
using qmk::test::LoopbackSocket;
using Kind = LoopbackSocket::Kind;
using Clock = std::chrono::steady_clock;

std::string text_of(const qmk::SocketAddress& a) {
    if (a.family == qmk::SocketAddress::Family::ipv6) {
        return "[v6]:" + std::to_string(a.port);
    }
    std::string s;
    for (int i = 0; i < 4; ++i) {
        s += (i ? "." : "") + std::to_string(a.address[i]);
    }
    return s + ":" + std::to_string(a.port);
}

// Every probe test may reach the fixed public targets, so none runs outside the namespace.
// The user's Internet settings are a private, empty key unless a test sets a proxy.
class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = qmk::test::isolation_problem(); !why.empty()) {
            GTEST_SKIP() << "skipped, network not isolated: " << why;
        }
        ASSERT_EQ(settings.problem(), "");
    }

    // Runs the probe over `targets` with the real sockets and resolver, remembering how
    // long it took.
    bool probe(const std::vector<Target>& targets) {
        const auto start = Clock::now();
        const bool result = qmk::probe_targets(targets, qmk::system_probe_ports());
        took = Clock::now() - start;
        return result;
    }

    // probe_connectivity for `home_url`, as probe() does.
    bool probe_home(const std::string& home_url) {
        const auto start = Clock::now();
        const bool result = qmk::probe_connectivity(home_url);
        took = Clock::now() - start;
        return result;
    }

    qmk::test::ScopedInternetSettings settings;
    Clock::duration took{};
};

TEST_F(Probe, StopsAtTheFirstTargetThatAccepts) {
    LoopbackSocket first(Kind::listening);
    LoopbackSocket second(Kind::listening);
    LoopbackSocket refusing(Kind::refusing);
    ASSERT_TRUE(first.ok() && second.ok() && refusing.ok());

    // A host that is neither an address nor a name is skipped; a refusal moves on.
    EXPECT_TRUE(
        probe({{"[::1", first.port()}, refusing.target(), first.target(), second.target()}));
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
    EXPECT_FALSE(probe({{"[::1", 80}, {"a b", 80}, {"", 80}}));
    EXPECT_LT(took, 100ms);
}

// The bounds are tight on purpose: they tell a 0.9 s time-out from a longer one.
TEST_F(Probe, ASilentTargetCostsTheTimeOutThenTheNextIsTried) {
    DroppingTarget silent;
    LoopbackSocket server(Kind::listening);
    ASSERT_TRUE(silent.ok()) << "could not fill the accept queue";
    ASSERT_TRUE(server.ok());

    EXPECT_FALSE(probe({silent.target()}));
    EXPECT_GE(took, 850ms);
    EXPECT_LE(took, 1100ms);

    EXPECT_TRUE(probe({silent.target(), server.target()}));
    EXPECT_GE(took, 850ms);
    EXPECT_LE(took, 1100ms);
    EXPECT_EQ(server.take_pending(), 1);
}

TEST_F(Probe, ThreeSilentTargetsCostThreeTimeOuts) {
    DroppingTarget a, b, c;
    ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << "could not fill the accept queues";

    EXPECT_FALSE(probe({a.target(), b.target(), c.target()}));
    EXPECT_GE(took, 2600ms);
    EXPECT_LE(took, 3300ms);
}

TEST_F(Probe, ConnectsOverIpv6) {
    LoopbackSocket server(Kind::listening, true);
    if (!server.ok()) {
        GTEST_SKIP() << "no IPv6 loopback in this namespace";
    }
    EXPECT_TRUE(probe({server.target()}));
    EXPECT_EQ(server.take_pending(), 1);
}

// With the fixed targets unreachable in the namespace, the result says whether the home
// server was reached. "localhost" is the only name used: /etc/hosts answers it.
TEST_F(Probe, ConnectivityReachesTheHomeServerByAddressOrName) {
    LoopbackSocket server(Kind::listening);
    LoopbackSocket server6(Kind::listening, true);
    LoopbackSocket refusing(Kind::refusing);
    ASSERT_TRUE(server.ok() && refusing.ok());
    const std::string port = std::to_string(server.port());
    const std::string closed = std::to_string(refusing.port());

    const struct {
        std::string home_url;
        bool online;
        int accepted; // connections the server saw
    } cases[] = {
        {"http://127.0.0.1:" + port + "/app/", true, 1},
        {"127.0.0.1:" + port + "/no-scheme", true, 1},
        {"https://127.0.0.1:" + port, true, 1},
        {"http://localhost:" + port + "/", true, 1},
        {"http://LocalHost:" + port + "/app?x=1", true, 1},
        {"http://user@localhost:" + port + "/", true, 1},
        {"http://localhost:" + closed + "/", false, 0},
        {"http://127.0.0.1:" + closed + "/", false, 0},
        {"https:///x", false, 0},
        {"http://[::1]:" + std::to_string(server6.port()) + "/", server6.ok(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe_home(c.home_url), c.online) << c.home_url;
        EXPECT_LT(took, 500ms) << c.home_url;
        EXPECT_EQ(server.take_pending(), c.accepted) << c.home_url;
        server6.take_pending();
    }
}

// Ports 80 and 443 can be had inside the namespace only with the right to bind them.
TEST_F(Probe, ConnectivityUsesTheSchemesPortWhenTheUrlNamesNone) {
    LoopbackSocket http(Kind::listening, false, 80);
    LoopbackSocket https(Kind::listening, false, 443);
    if (!http.ok() || !https.ok()) {
        GTEST_SKIP() << "cannot listen on 127.0.0.1:80 and :443 here";
    }
    EXPECT_TRUE(probe_home("https://localhost/"));
    EXPECT_EQ(https.take_pending(), 1);
    EXPECT_EQ(http.take_pending(), 0);
    EXPECT_TRUE(probe_home("http://127.0.0.1/"));
    EXPECT_EQ(http.take_pending(), 1);
    EXPECT_EQ(https.take_pending(), 0);
}

// A proxy in the user's Internet settings counts as a way to the site unless the site is
// on the bypass list or the proxy has no entry for the site's scheme.
TEST_F(Probe, ConnectivityReachesTheSiteThroughTheUsersProxy) {
    LoopbackSocket proxy(Kind::listening);
    LoopbackSocket refusing(Kind::refusing);
    ASSERT_TRUE(proxy.ok() && refusing.ok());
    const std::string at = ":" + std::to_string(proxy.port());
    const std::string home = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    const std::string secure_home = "https://127.0.0.1:" + std::to_string(refusing.port()) + "/";

    const struct {
        bool enable;
        std::string server, bypass, home_url;
        bool online;
    } cases[] = {
        {true, "127.0.0.1" + at, "", home, true},
        {true, "localhost" + at, "", home, true}, // a proxy named by host name
        {true, "http=127.0.0.1" + at + ";https=127.0.0.1:1", "", home, true},
        {true, "http=127.0.0.1:1;https=127.0.0.1" + at, "", secure_home, true},
        {false, "127.0.0.1" + at, "", home, false},               // switched off
        {true, "127.0.0.1" + at, "127.0.0.*;other", home, false}, // bypassed
        {true, "http=127.0.0.1" + at, "", secure_home, false},    // no https entry
        {true, "", "", home, false},
    };
    for (const auto& c : cases) {
        const std::string label = c.server + " / " + c.bypass + " / " + c.home_url;
        ASSERT_TRUE(settings.set(c.enable, c.server, c.bypass)) << label;
        EXPECT_EQ(probe_home(c.home_url), c.online) << label;
        EXPECT_LT(took, 500ms) << label;
        EXPECT_EQ(proxy.take_pending(), c.online ? 1 : 0) << label;
    }
}

// The attempts of one probe_connectivity, in order: the home server, its proxy, then the
// fixed targets (each of which fails at once in the namespace).
TEST_F(Probe, ConnectivityTriesTheHomeServerThenItsProxyThenTheFixedTargets) {
    LoopbackSocket home(Kind::refusing), proxy(Kind::refusing);
    ASSERT_TRUE(home.ok() && proxy.ok());
    std::vector<std::string> fixed;
    for (const auto& f : qmk::FIXED_TARGETS) {
        fixed.push_back(std::string(f.host) + ":" + std::to_string(f.port));
    }
    const std::string proxy_at = proxy.host_port();

    const struct {
        std::string home_url;
        bool with_proxy;
        std::vector<std::string> expected;
    } cases[] = {
        {"http://" + home.host_port() + "/", false, {home.host_port()}},
        {"http://" + home.host_port() + "/", true, {home.host_port(), proxy_at}},
        {"http://localhost:" + std::to_string(home.port()) + "/",
         true,
         {"resolve localhost", home.host_port(), proxy_at}},
        {"https:///x", true, {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(settings.set(c.with_proxy, proxy_at));
        std::vector<std::string> attempts;
        const qmk::ProbePorts real = qmk::system_probe_ports();
        const qmk::ProbePorts recording{
            [&](const qmk::SocketAddress& a) {
                attempts.push_back(text_of(a));
                return real.connect(a);
            },
            [&](const std::string& name) {
                attempts.push_back("resolve " + name);
                return real.resolve(name);
            },
        };
        EXPECT_FALSE(qmk::probe_targets(qmk::connectivity_targets(c.home_url), recording));
        std::vector<std::string> expected = c.expected;
        expected.insert(expected.end(), fixed.begin(), fixed.end());
        EXPECT_EQ(attempts, expected) << c.home_url;
    }
}

} // namespace
