#include "loopback_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace qmk::test {

LoopbackSite::LoopbackSite(std::map<std::string, Page> pages) : pages_(std::move(pages)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd_, 64) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackSite::~LoopbackSite() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string LoopbackSite::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

namespace {

std::string request_path(int c) {
    std::string head;
    char buf[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        head.append(buf, std::size_t(n));
    }
    const auto sp = head.find(' ');
    const auto sp2 = head.find(' ', sp + 1);
    return sp == std::string::npos || sp2 == std::string::npos ? ""
                                                               : head.substr(sp + 1, sp2 - sp - 1);
}

void send_all(int c, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        off += std::size_t(n);
    }
}

} // namespace

void LoopbackSite::serve() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            continue;
        }
        // The engine opens connections ahead of need and may never send on them: such a
        // one is dropped after a short wait instead of holding up every later request.
        timeval wait{0, 300000};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const auto it = pages_.find(request_path(c));
        const bool found = it != pages_.end();
        if (found && it->second.delay_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(it->second.delay_ms));
        }
        const std::string body = found ? it->second.body : "not found";
        const std::string type = found ? it->second.content_type : "text/plain";
        send_all(c, std::string("HTTP/1.1 ") + (found ? "200 OK" : "404 Not Found") +
                        "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        close(c);
    }
}

} // namespace qmk::test
