#pragma once
// The connectivity probe: can this computer open a TCP connection to the outside right now?
// Blocks for up to about 0.9 s per target, so it belongs on background threads only.
#include <chrono>
#include <string>
#include <vector>

namespace qmk {

// Longest wait for one started connection to complete.
inline constexpr std::chrono::microseconds CONNECT_TIMEOUT{900000};

// Tries the targets in order, one socket at a time, and stops at the first that accepts a
// connection (true). Texts that are not numeric socket addresses are skipped without any
// lookup. False when none connects. Never fails and logs nothing.
bool probe_targets(const std::vector<std::string>& targets);

// probe_targets over the home URL's target and the fixed public targets.
bool probe_connectivity();

} // namespace qmk
