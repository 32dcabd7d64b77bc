#pragma once
// Where the client's files go on a desktop that follows the XDG base directory rules, and
// where an administrator's configuration for every user of the machine lives.
//
// The Windows places map as follows: APPDATA (roaming per-user data) is the XDG data home,
// $XDG_DATA_HOME or ~/.local/share; LOCALAPPDATA has no separate counterpart, since XDG
// knows one per-user data home only. The folder beside the executable keeps its role, and
// the machine-wide folder below adds what an installed Windows client gets from its
// installer writing beside the executable.
#include <optional>
#include <string>
#include <vector>

namespace qmk {

// Where a system-wide address file and debug marker live for an installed package, whose
// own folder under /opt belongs to the package manager.
inline constexpr const char* SYSTEM_CONFIG_DIR = "/etc/orvane-client";

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else "$HOME/.local/share"
// when HOME is absolute, else nothing. The base directory rules have an empty or relative
// value ignored, so that no file lands relative to whatever the current folder is.
std::optional<std::string> xdg_data_home(const std::optional<std::string>& xdg_data_home_env,
                                         const std::optional<std::string>& home_env);

// The folders searched for a configuration file, in order of precedence: beside the
// executable first (a copy unpacked by hand is configured where it lies, and it overrides
// the machine's setting for that copy), then SYSTEM_CONFIG_DIR.
std::vector<std::string> config_dirs(const std::optional<std::string>& exe_dir);

} // namespace qmk
