#pragma once
// What each platform gives the diagnostics log: where its file is, the wall clock, and one
// append of a whole line. The rest of the log (debug switch, epoch, line format) is shared.
#include <cstdint>
#include <optional>
#include <string>

namespace qmk {

// Where this platform keeps the log, or none. Windows: beside the executable when the file
// can be opened there, else in the data directory's fallback folder. Linux: the user's own
// log already beside the executable, else the XDG state home. Called once.
std::optional<std::string> settle_log_file_path();

std::uint64_t unix_seconds_now();

// One append of the whole line; failures are lost, as a log line may be.
void append_log_line(const std::string& path, const std::string& line);

} // namespace qmk
