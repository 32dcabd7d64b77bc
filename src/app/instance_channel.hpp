#pragma once
// How a second start on POSIX reaches the client that holds the data directory: a local
// socket named after the directory, on which the holder is asked to present its window.
#include <string>
#include <string_view>

namespace qmk {

// "orvane-client-" + 16 hexadecimal digits of a hash of `data_dir`'s bytes, trailing
// slashes dropped. No letter case is folded: POSIX file names are case-sensitive, so "/a/X"
// and "/a/x" are two folders with two holders. Fixed length, so it fits a socket address
// whatever the path's length.
std::string instance_channel_name(std::string_view data_dir);

// The lock file beside the data directory: "<data_dir>.lock" (trailing slashes dropped).
// It is never deleted: a start that opened the old file and one that made a new file
// would otherwise each hold a lock of its own.
std::string instance_lock_path(std::string_view data_dir);

// The request a second start sends, and the holder's answers.
inline constexpr std::string_view PRESENT_REQUEST = "present\n";
inline constexpr std::string_view PRESENTED_REPLY = "shown\n";
inline constexpr std::string_view NOT_SHOWN_REPLY = "hidden\n";

} // namespace qmk
