#pragma once
// Where the running executable lives.
#include <optional>
#include <string>

namespace qmk {

// Full path of the running executable (a fresh query every call), or nothing.
std::optional<std::string> exe_path();

// The directory that holds the running executable, or nothing when the path cannot be
// obtained or has no parent.
std::optional<std::string> exe_dir();

} // namespace qmk
