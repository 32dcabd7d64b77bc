#include "win/net/loopback_name_server_win.hpp"

#include <ws2tcpip.h>

#include <cstdint>

#include "platform/text.hpp"

namespace qmk::test {
namespace {

constexpr std::uint16_t TYPE_A = 1;
constexpr std::size_t HEADER_SIZE = 12;

std::uint16_t read16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                                      static_cast<unsigned char>(b[at + 1]));
}

void put16(std::string& b, std::uint16_t v) {
    b += static_cast<char>(v >> 8);
    b += static_cast<char>(v & 0xff);
}

// The question's name (lower case, dot-separated) and where the question ends; false for
// a message this server does not understand.
bool read_question(const std::string& q, std::string& name, std::size_t& end) {
    std::size_t at = HEADER_SIZE;
    name.clear();
    while (at < q.size()) {
        const std::size_t len = static_cast<unsigned char>(q[at++]);
        if (len == 0) {
            end = at + 4; // type and class
            return end <= q.size();
        }
        if (len > 63 || at + len > q.size()) {
            return false;
        }
        name += (name.empty() ? "" : ".") + ascii_lower(q.substr(at, len));
        at += len;
    }
    return false;
}

} // namespace

LoopbackNameServer::LoopbackNameServer(const std::string& address) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        problem_ = "no Winsock";
        return;
    }
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    if (s_ == INVALID_SOCKET || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
        bind(s_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        problem_ =
            "cannot serve on " + address + ":53 (error " + std::to_string(WSAGetLastError()) + ")";
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackNameServer::~LoopbackNameServer() {
    stopping_ = true;
    if (s_ != INVALID_SOCKET) {
        closesocket(s_); // ends the blocked recvfrom
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LoopbackNameServer::answer(const std::string& name, std::vector<std::string> addresses) {
    std::lock_guard lock(m_);
    answers_[name] = std::move(addresses);
}

void LoopbackNameServer::swallow(const std::string& name) {
    std::lock_guard lock(m_);
    swallowed_.insert(name);
}

int LoopbackNameServer::queries_for(const std::string& name) {
    std::lock_guard lock(m_);
    return counts_[name];
}

void LoopbackNameServer::serve() {
    while (!stopping_) {
        char buffer[512];
        sockaddr_in from{};
        int from_size = sizeof from;
        const int n =
            recvfrom(s_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n == SOCKET_ERROR) {
            if (stopping_) {
                return;
            }
            continue;
        }
        const std::string reply = reply_to(std::string(buffer, static_cast<std::size_t>(n)));
        if (!reply.empty()) {
            sendto(s_, reply.data(), static_cast<int>(reply.size()), 0,
                   reinterpret_cast<const sockaddr*>(&from), from_size);
        }
    }
}

// The reply to one query: the table's A records, an empty answer for other record types
// of a known name, "no such name" for an unknown one; nothing for a swallowed name.
std::string LoopbackNameServer::reply_to(const std::string& query) {
    std::string name;
    std::size_t question_end = 0;
    if (query.size() < HEADER_SIZE || !read_question(query, name, question_end)) {
        return {};
    }
    std::vector<std::string> addresses;
    bool known = false;
    {
        std::lock_guard lock(m_);
        ++counts_[name];
        if (swallowed_.count(name)) {
            return {};
        }
        if (const auto it = answers_.find(name); it != answers_.end()) {
            known = true;
            addresses = it->second;
        }
    }
    const bool type_a = read16(query, question_end - 4) == TYPE_A;
    if (!type_a) {
        addresses.clear();
    }
    std::string reply = query.substr(0, 2); // the query's id
    const std::uint16_t recursion_desired = read16(query, 2) & 0x0100;
    put16(reply, static_cast<std::uint16_t>(0x8080 | recursion_desired | (known ? 0 : 3)));
    put16(reply, 1);
    put16(reply, static_cast<std::uint16_t>(addresses.size()));
    put16(reply, 0);
    put16(reply, 0);
    reply += query.substr(HEADER_SIZE, question_end - HEADER_SIZE);
    for (const std::string& a : addresses) {
        in_addr bytes{};
        inet_pton(AF_INET, a.c_str(), &bytes);
        put16(reply, 0xc00c); // the question's name
        put16(reply, TYPE_A);
        put16(reply, 1); // class IN
        put16(reply, 0);
        put16(reply, 0); // TTL 0: no cache may keep it
        put16(reply, 4);
        reply.append(reinterpret_cast<const char*>(&bytes), 4);
    }
    return reply;
}

} // namespace qmk::test
