// The probe's POSIX parts against loopback listeners: one that accepts, one that refuses
// (a closed port) and one that drops silently (a full accept queue).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "net/resolve.hpp"
#include "net/target_list.hpp"
#include "net/tcp_connect_posix.hpp"
#include "posix/support/posix_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Isolated : public testing::Test {
protected:
    void SetUp() override {
        if (!qmk::test::network_isolated()) {
            GTEST_SKIP() << qmk::test::NOT_ISOLATED;
        }
    }
};

class Listener {
public:
    // `backlog` 0 with `fill` unaccepted connections gives a port that drops further
    // attempts silently; `listening` false gives a port that refuses.
    explicit Listener(bool listening = true, int backlog = 16, int fill = 0, int family = AF_INET) {
        fd_ = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_storage ss{};
        socklen_t len = 0;
        if (family == AF_INET) {
            auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
            sa->sin_family = AF_INET;
            sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *sa;
        } else {
            auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
            sa->sin6_family = AF_INET6;
            sa->sin6_addr = in6addr_loopback;
            len = sizeof *sa;
        }
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0 &&
              getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0;
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        if (!listening) {
            close(fd_); // the port stays unused for a while: connections to it are refused
            fd_ = -1;
            return;
        }
        ok_ = ok_ && listen(fd_, backlog) == 0;
        for (int i = 0; i < fill; ++i) {
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(port_);
            connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            fillers_.push_back(c);
        }
    }
    ~Listener() {
        for (int c : fillers_) {
            close(c);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return ok_; }
    std::uint16_t port() const { return port_; }

    // Connections that reached the queue so far (accepted and closed here).
    int take_connections() {
        int n = 0;
        for (;;) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) {
                return n;
            }
            close(c);
            ++n;
        }
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

qmk::SocketAddress loopback(std::uint16_t port, bool v6 = false) {
    qmk::SocketAddress a;
    if (v6) {
        a.family = qmk::SocketAddress::Family::ipv6;
        a.address[15] = 1;
    } else {
        a.address = {127, 0, 0, 1};
    }
    a.port = port;
    return a;
}

milliseconds timed_connect(const qmk::SocketAddress& a, bool& connected) {
    const auto start = Clock::now();
    connected = qmk::posix::connects_within(a, std::chrono::microseconds(900000));
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

using ConnectsWithin = Isolated;

TEST_F(ConnectsWithin, AcceptingRefusingAndDroppingPorts) {
    Listener open;
    Listener refusing(false);
    Listener dropping(true, 0, 3);
    ASSERT_TRUE(open.ok() && refusing.ok() && dropping.ok());

    bool connected = false;
    EXPECT_LT(timed_connect(loopback(open.port()), connected), milliseconds(500));
    EXPECT_TRUE(connected);
    EXPECT_EQ(open.take_connections(), 1) << "one connection, closed again";

    EXPECT_LT(timed_connect(loopback(refusing.port()), connected), milliseconds(500));
    EXPECT_FALSE(connected) << "a refusal ends the attempt at once";

    const milliseconds waited = timed_connect(loopback(dropping.port()), connected);
    EXPECT_FALSE(connected);
    EXPECT_GE(waited, milliseconds(850)) << "a silent drop is waited out";
    EXPECT_LT(waited, milliseconds(2000)) << "but no longer than the time-out";
}

TEST_F(ConnectsWithin, Ipv6Loopback) {
    Listener open(true, 16, 0, AF_INET6);
    if (!open.ok()) {
        GTEST_SKIP() << "no IPv6 loopback address here";
    }
    bool connected = false;
    timed_connect(loopback(open.port(), true), connected);
    EXPECT_TRUE(connected);
}

using Resolve = Isolated;

TEST_F(Resolve, LocalhostThroughTheHostsFile) {
    for (const auto& found :
         {qmk::resolve_host("localhost"), qmk::resolve_within("localhost", milliseconds(900))}) {
        EXPECT_NE(std::find(found.begin(), found.end(), loopback(0)), found.end());
        EXPECT_EQ(std::count(found.begin(), found.end(), loopback(0)), 1) << "no duplicates";
    }
}

// The probe as the client runs it: home URL from the address file beside the program, the
// proxy from the environment.
class Probe : public Isolated {
protected:
    void SetUp() override {
        Isolated::SetUp();
        if (IsSkipped()) {
            return;
        }
        qmk::test::copy_file(QMK_PROBE_CHILD, client);
    }

    std::map<std::string, std::string> run(const std::string& home,
                                           std::vector<std::string> env = {},
                                           const std::string& action = "probe") {
        qmk::test::write_file(scratch / "地址配置.txt", home + "\n");
        env.push_back("HOME=" + scratch.path());
        const qmk::test::ChildRun r = qmk::test::run_child(client, {action}, {env, {}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::map<std::string, std::string> values;
        for (const auto& line : qmk::test::split_lines(r.out)) {
            const auto eq = line.find('=');
            auto& slot = values[line.substr(0, eq)];
            slot += (slot.empty() ? "" : " ") + line.substr(eq + 1);
        }
        return values;
    }

    static std::string url(const Listener& l, const char* host = "127.0.0.1") {
        return "http://" + std::string(host) + ":" + std::to_string(l.port()) + "/";
    }

    qmk::test::ScratchDir scratch;
    std::string client = scratch / "orvane-client";
};

// The fixed targets as the probe child prints them, from the one place they are written.
std::string fixed_targets() {
    std::string out;
    for (const auto& t : qmk::FIXED_TARGETS) {
        out += " " + std::string(t.host) + ":" + std::to_string(t.port);
    }
    return out;
}

TEST_F(Probe, HomeServerFirstThenProxyThenFixedTargets) {
    Listener home;
    Listener proxy;
    auto v = run(url(home), {"http_proxy=http://127.0.0.1:" + std::to_string(proxy.port())});
    EXPECT_EQ(v["target"], "127.0.0.1:" + std::to_string(home.port()) +
                               " 127.0.0.1:" + std::to_string(proxy.port()) + fixed_targets());
    EXPECT_EQ(v["online"], "1");
    EXPECT_EQ(home.take_connections(), 1);
    EXPECT_EQ(proxy.take_connections(), 0) << "the probe stops at the first that connects";
}

TEST_F(Probe, ProxyCountsWhenTheHomeServerRefuses) {
    Listener refusing(false);
    Listener proxy;
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(run(url(refusing), {"HTTP_PROXY=" + proxy_url})["online"], "1");
    EXPECT_EQ(proxy.take_connections(), 1);

    auto bypassed = run(url(refusing), {"http_proxy=" + proxy_url, "no_proxy=localhost,127.0.0.1"});
    EXPECT_EQ(bypassed["online"], "0") << "no_proxy exempts the home host";
    EXPECT_EQ(proxy.take_connections(), 0);
}

// The desktop's proxy settings as GNOME keeps them, in a settings file of the test's own:
// GIO's keyfile backend (rooted at /org/gnome/) under the scratch home, and GIO's GNOME
// resolver, which it takes only on a desktop that names GNOME. The same resolver is what
// the engine asks.
std::vector<std::string> desktop_proxy_env(const qmk::test::ScratchDir& home,
                                           const std::string& settings) {
    const std::string config = home / ".config";
    qmk::test::make_dirs(config + "/glib-2.0/settings");
    qmk::test::write_file(config + "/glib-2.0/settings/keyfile", settings);
    return {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + config, "XDG_CURRENT_DESKTOP=GNOME"};
}

std::string gnome_proxy(const std::string& mode, int http_port, int https_port,
                        const std::string& ignore_hosts) {
    return "[system/proxy]\nmode='" + mode + "'\nignore-hosts=" + ignore_hosts +
           "\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=" + std::to_string(http_port) +
           "\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + std::to_string(https_port) + "\n";
}

// The direct route is refused; only a proxy the engine would use can show the site.
TEST_F(Probe, TheDesktopsProxyCountsWhenTheHomeServerRefuses) {
    Listener refusing(false);
    Listener http_proxy;
    Listener https_proxy;
    Listener env_proxy;
    const int hp = http_proxy.port(), sp = https_proxy.port();
    const std::string env_proxy_url =
        "http_proxy=http://127.0.0.1:" + std::to_string(env_proxy.port());
    const std::string none = "@as []";
    const struct {
        const char* name;
        std::string settings;
        const char* scheme;
        bool with_env_proxy;
        const char* online;
        int http_connections, https_connections, env_connections;
    } cases[] = {
        {"manual, http home", gnome_proxy("manual", hp, sp, none), "http", false, "1", 1, 0, 0},
        {"manual, https home", gnome_proxy("manual", hp, sp, none), "https", false, "1", 0, 1, 0},
        // The desktop's proxy is the engine's, whatever the environment says.
        {"manual over the environment", gnome_proxy("manual", hp, sp, none), "http", true, "1", 1,
         0, 0},
        // The desktop exempts the home: the resolver says direct, and the environment names
        // nothing here.
        {"home exempted", gnome_proxy("manual", hp, sp, "['127.0.0.1']"), "http", false, "0", 0, 0,
         0},
        // Where the resolver names no proxy, the environment's rules still apply.
        {"none, environment proxy", gnome_proxy("none", hp, sp, none), "http", true, "1", 0, 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = desktop_proxy_env(scratch, c.settings);
        if (c.with_env_proxy) {
            env.push_back(env_proxy_url);
        }
        const std::string home_url =
            std::string(c.scheme) + "://127.0.0.1:" + std::to_string(refusing.port()) + "/";
        EXPECT_EQ(run(home_url, env)["online"], c.online) << c.name;
        EXPECT_EQ(http_proxy.take_connections(), c.http_connections) << c.name;
        EXPECT_EQ(https_proxy.take_connections(), c.https_connections) << c.name;
        EXPECT_EQ(env_proxy.take_connections(), c.env_connections) << c.name;
    }
}

TEST_F(Probe, HomeHostByName) {
    Listener home;
    EXPECT_EQ(run(url(home, "localhost"))["online"], "1");
    EXPECT_EQ(home.take_connections(), 1);
}

TEST_F(Probe, OfflineWhenNothingAnswers) {
    Listener refusing(false);
    const auto start = Clock::now();
    EXPECT_EQ(run(url(refusing))["online"], "0");
    // The fixed targets are unreachable at once in the namespace; the bound is generous.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Probe, WatcherReportsItsFirstResult) {
    Listener home;
    auto v = run(url(home), {}, "watch");
    ASSERT_FALSE(v["online"].empty());
    EXPECT_EQ(v["online"].substr(0, 1), "1");
}

} // namespace
