#include "app/instance_channel.hpp"

#include <cstdint>

namespace qmk {

namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

// FNV-1a over the bytes: stable across builds and machines.
std::uint64_t path_hash(std::string_view path) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

std::string instance_channel_name(std::string_view data_dir) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string name = "orvane-client-";
    const std::uint64_t h = path_hash(without_trailing_slashes(data_dir));
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += DIGITS[(h >> shift) & 0xF];
    }
    return name;
}

std::string instance_lock_path(std::string_view lock_dir, std::string_view data_dir) {
    return std::string(lock_dir) + "/" + instance_channel_name(data_dir) + ".lock";
}

std::string instance_socket_path(std::string_view socket_dir, std::string_view data_dir) {
    return std::string(socket_dir) + "/" + instance_channel_name(data_dir) + ".sock";
}

bool activation_token_valid(std::string_view token) {
    if (token.empty() || token.size() > ACTIVATION_TOKEN_LIMIT) {
        return false;
    }
    for (unsigned char c : token) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

std::string present_request(std::string_view token) {
    if (!activation_token_valid(token)) {
        return std::string(PRESENT_REQUEST);
    }
    return "present " + std::string(token) + "\n";
}

std::optional<PresentRequest> parse_present_request(std::string_view text) {
    if (text == PRESENT_REQUEST) {
        return PresentRequest{};
    }
    constexpr std::string_view prefix = "present ";
    if (text.size() < prefix.size() + 1 || text.substr(0, prefix.size()) != prefix ||
        text.back() != '\n') {
        return std::nullopt;
    }
    const std::string_view token = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    return PresentRequest{activation_token_valid(token) ? std::string(token) : std::string()};
}

} // namespace qmk
