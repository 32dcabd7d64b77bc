#include "net/probe.hpp"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Nothing else in this program touches Winsock, so the start-up count seen here is the
// probe's own. Only a loopback port is probed (nothing listens on port 1 of 127.0.0.1).
TEST(ProbeWinsockStartup, StartsWinsockExactlyOnceUnderConcurrentFirstUse) {
    std::vector<std::thread> threads;
    std::vector<char> results(8, 1);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            results[i] = qmk::probe_targets({{"127.0.0.1", 1}}, qmk::system_probe_ports());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (char r : results) {
        EXPECT_FALSE(r);
    }
    // One successful WSAStartup means exactly one WSACleanup succeeds.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

} // namespace
