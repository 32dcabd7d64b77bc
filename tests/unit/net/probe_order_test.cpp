#include "net/probe.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using qmk::SocketAddress;
using qmk::Target;

std::string text_of(const SocketAddress& a) {
    std::string s;
    if (a.family == SocketAddress::Family::ipv4) {
        for (int i = 0; i < 4; ++i) {
            s += (i ? "." : "") + std::to_string(a.address[i]);
        }
    } else {
        s = "[v6:" + std::to_string(a.address[15]) + "]";
    }
    return s + ":" + std::to_string(a.port);
}

SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    SocketAddress s;
    s.address = {a, b, c, d};
    return s;
}

// A world of names and servers: the resolver answers from a table, and every connection
// attempt and look-up is written to one journal in the order it happened.
class ProbeOrder : public ::testing::Test {
protected:
    qmk::ProbePorts ports() {
        return {
            [this](const SocketAddress& a) {
                journal.push_back("connect " + text_of(a));
                return accepting.count(text_of(a)) > 0;
            },
            [this](const std::string& name) {
                journal.push_back("resolve " + name);
                const auto it = names.find(name);
                return it == names.end() ? std::vector<SocketAddress>{} : it->second;
            },
        };
    }

    std::map<std::string, std::vector<SocketAddress>> names{
        {"site.corp", {v4(10, 0, 0, 1), v4(10, 0, 0, 2)}},
        {"proxy.corp", {v4(10, 0, 0, 9)}},
        {"localhost", {v4(127, 0, 0, 1)}},
    };
    std::set<std::string> accepting;
    std::vector<std::string> journal;
};

TEST_F(ProbeOrder, TriesEachTargetInTurnAndEachAddressOfAName) {
    const std::vector<Target> targets = {
        {"site.corp", 8443}, {"proxy.corp", 3128}, {"1.2.3.4", 443}, {"[::5]", 53}};
    EXPECT_FALSE(qmk::probe_targets(targets, ports()));
    EXPECT_EQ(journal, (std::vector<std::string>{"resolve site.corp", "connect 10.0.0.1:8443",
                                                 "connect 10.0.0.2:8443", "resolve proxy.corp",
                                                 "connect 10.0.0.9:3128", "connect 1.2.3.4:443",
                                                 "connect [v6:5]:53"}));
}

TEST_F(ProbeOrder, StopsAtTheFirstAddressThatAccepts) {
    accepting = {"10.0.0.2:80"};
    EXPECT_TRUE(qmk::probe_targets({{"site.corp", 80}, {"1.2.3.4", 443}}, ports()));
    EXPECT_EQ(journal, (std::vector<std::string>{"resolve site.corp", "connect 10.0.0.1:80",
                                                 "connect 10.0.0.2:80"}));
}

TEST_F(ProbeOrder, NameWithoutAddressesAndUnusableHostsAreSkipped) {
    const std::vector<Target> targets = {{"unknown.corp", 80}, {"[::1", 80},    {"a b", 80},
                                         {"u@host", 80},       {"host:80", 80}, {"", 80},
                                         {"1.2.3.4", 443}};
    EXPECT_FALSE(qmk::probe_targets(targets, ports()));
    // Only a text that can be a host name reaches the resolver.
    EXPECT_EQ(journal, (std::vector<std::string>{"resolve unknown.corp", "connect 1.2.3.4:443"}));
}

TEST_F(ProbeOrder, AnAddressIsTriedOncePerProbe) {
    // The home server doubles as its own proxy entry, and a name repeats a literal.
    const std::vector<Target> targets = {
        {"localhost", 8080}, {"127.0.0.1", 8080}, {"localhost", 8080}, {"127.0.0.1", 9090}};
    EXPECT_FALSE(qmk::probe_targets(targets, ports()));
    EXPECT_EQ(journal, (std::vector<std::string>{"resolve localhost", "connect 127.0.0.1:8080",
                                                 "resolve localhost", "connect 127.0.0.1:9090"}));
}

TEST_F(ProbeOrder, NothingToTryIsOffline) {
    EXPECT_FALSE(qmk::probe_targets({}, ports()));
    EXPECT_TRUE(journal.empty());
}

} // namespace
