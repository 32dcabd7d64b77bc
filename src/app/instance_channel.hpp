#pragma once
// How a second start on POSIX reaches the client that holds the data directory: a lock file
// and a local socket named after the directory, both in folders only this user can write,
// so that no other user can hold the name first or answer in the holder's place.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// "orvane-client-" + 16 hexadecimal digits of a hash of `data_dir`'s bytes, trailing
// slashes dropped. No letter case is folded: POSIX file names are case-sensitive, so "/a/X"
// and "/a/x" are two folders with two holders. Fixed length, so it fits a socket address
// whatever the path's length.
std::string instance_channel_name(std::string_view data_dir);

// The lock file in the user's folder `lock_dir`: "<lock_dir>/<channel name>.lock". It is
// never deleted: a start that opened the old file and one that made a new file would
// otherwise each hold a lock of its own.
std::string instance_lock_path(std::string_view lock_dir, std::string_view data_dir);

// The holder's socket in the user's folder `socket_dir`: "<socket_dir>/<channel name>.sock".
std::string instance_socket_path(std::string_view socket_dir, std::string_view data_dir);

// The request a second start sends, and the holder's answers.
inline constexpr std::string_view PRESENT_REQUEST = "present\n";
inline constexpr std::string_view PRESENTED_REPLY = "shown\n";
inline constexpr std::string_view NOT_SHOWN_REPLY = "hidden\n";

// The launcher's activation token (Wayland's xdg-activation, X11 startup notification) that a
// second start passes on, so the holder may bring its window forward where the desktop
// forbids focus stealing. Tokens are opaque printable ASCII; the desktops' own are far below
// this length.
inline constexpr std::size_t ACTIVATION_TOKEN_LIMIT = 512;

// "present\n", or "present <token>\n" when `token` is one (see `activation_token_valid`).
std::string present_request(std::string_view token);

// The token of a request the holder read: empty for a plain request; nothing when `text` is
// no request. A token that is not printable ASCII (or too long) is dropped, the request kept.
struct PresentRequest {
    std::string token;
};
std::optional<PresentRequest> parse_present_request(std::string_view text);

bool activation_token_valid(std::string_view token);

} // namespace qmk
