#pragma once
// A tiny HTTP server on 127.0.0.1 for the web-view tests: fixed pages by path, each
// connection answered once and closed. Never listens beyond loopback.
#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace qmk::test {

class LoopbackSite {
public:
    struct Page {
        std::string content_type;
        std::string body;
        // How long the answer waits; the server answers one request at a time meanwhile.
        int delay_ms = 0;
    };
    explicit LoopbackSite(std::map<std::string, Page> pages);
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    bool ok() const { return fd_ >= 0; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

private:
    void serve();
    std::map<std::string, Page> pages_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace qmk::test
