// Prints how long one probe takes against loopback stand-ins: three silently dropping
// targets (expected 2.7 s +- 0.1 s), a refusing target (expected under 10 ms) and a server
// named localhost (a look-up in /etc/hosts, then a connection).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/probe.hpp"
#include "win/net/loopback_win.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qmk::test::DroppingTarget;
using qmk::test::LoopbackSocket;

double probe_ms(const std::vector<qmk::Target>& targets, bool& result) {
    const auto start = Clock::now();
    result = qmk::probe_targets(targets, qmk::system_probe_ports());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the probe `runs` times and prints median and extremes; false on an unexpected result.
bool measure(const char* name, const std::vector<qmk::Target>& targets, int runs, bool expected) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        bool result = false;
        ms.push_back(probe_ms(targets, result));
        if (result != expected) {
            std::printf("%s: unexpected result %d\n", name, result);
            return false;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s runs %3d  median %9.3f ms  min %9.3f ms  max %9.3f ms\n", name, runs,
                ms[ms.size() / 2], ms.front(), ms.back());
    return true;
}

} // namespace

int main() {
    if (const std::string why = qmk::test::isolation_problem(); !why.empty()) {
        std::printf("not run: %s\n", why.c_str());
        return 2;
    }
    DroppingTarget a, b, c;
    LoopbackSocket refusing(LoopbackSocket::Kind::refusing);
    LoopbackSocket server(LoopbackSocket::Kind::listening);
    if (!a.ok() || !b.ok() || !c.ok() || !refusing.ok() || !server.ok()) {
        std::printf("not run: could not set up the loopback targets\n");
        return 2;
    }
    bool ok = true;
    ok &= measure("three dropped targets (2.7 s)", {a.target(), b.target(), c.target()}, 5, false);
    ok &= measure("one dropped target (0.9 s)", {a.target()}, 5, false);
    ok &= measure("refusing target (< 10 ms)", {refusing.target()}, 50, false);
    ok &=
        measure("refusing, then accepting target", {refusing.target(), server.target()}, 50, true);
    ok &= measure("localhost name, accepting", {{"localhost", server.port()}}, 50, true);
    server.take_pending();
    return ok ? 0 : 1;
}
