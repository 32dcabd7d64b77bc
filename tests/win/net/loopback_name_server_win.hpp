#pragma once
// A name server for tests on a loopback address, port 53 (UDP): it answers from a small
// table, says "no such name" to the rest, and never answers names it is told to swallow,
// like a resolver that hangs.
#include <winsock2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qmk::test {

class LoopbackNameServer {
public:
    // Serves on `address` (dotted IPv4, loopback) port 53 from a thread of its own.
    explicit LoopbackNameServer(const std::string& address);
    LoopbackNameServer(const LoopbackNameServer&) = delete;
    LoopbackNameServer& operator=(const LoopbackNameServer&) = delete;
    ~LoopbackNameServer();

    // Empty when serving, else why not.
    const std::string& problem() const { return problem_; }

    // IPv4 addresses (dotted) given for `name` (lower case), in this order.
    void answer(const std::string& name, std::vector<std::string> addresses);
    // Queries for `name` are read and dropped.
    void swallow(const std::string& name);
    // How many queries for `name` arrived so far (any record type).
    int queries_for(const std::string& name);

private:
    void serve();
    std::string reply_to(const std::string& query);

    SOCKET s_ = INVALID_SOCKET;
    std::string problem_;
    std::mutex m_;
    std::map<std::string, std::vector<std::string>> answers_;
    std::set<std::string> swallowed_;
    std::map<std::string, int> counts_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace qmk::test
