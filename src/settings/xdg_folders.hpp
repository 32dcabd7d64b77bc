#pragma once
// Where the client's files go on a desktop that follows the XDG base directory rules, and
// where an administrator's configuration for every user of the machine lives.
//
// The Windows places map as follows: APPDATA (roaming per-user data) is the XDG data home,
// $XDG_DATA_HOME or ~/.local/share; LOCALAPPDATA has no separate counterpart, since XDG
// knows one per-user data home only. The folder beside the executable keeps its role, and
// the machine-wide folder below adds what an installed Windows client gets from its
// installer writing beside the executable. What must outlive a run (the diagnostics log,
// the single-instance lock) lives in the XDG state home, $XDG_STATE_HOME or
// ~/.local/state, because the data directory is deleted after every run.
#include <optional>
#include <string>
#include <vector>

namespace qmk {

// Where a system-wide address file and debug marker live for an installed package, whose
// own folder under /opt belongs to the package manager.
inline constexpr const char* SYSTEM_CONFIG_DIR = "/etc/orvane-client";

// The machine-wide files' own names. ASCII, so that a package manager, a configuration
// tool or a terminal without CJK fonts handles them; the package ships the address file
// with comments only. The names used beside the executable work there as well.
inline constexpr const char* SYSTEM_ADDRESS_FILE_NAME = "home-url.conf";
inline constexpr const char* SYSTEM_DEBUG_MARKER_NAME = "debug";

// The folder under the state home (and under $XDG_RUNTIME_DIR) that holds the client's log,
// its lock files and its beacon sockets.
inline constexpr const char* STATE_DIR_NAME = "orvane-client";

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else "$HOME/.local/share"
// when HOME is absolute, else nothing. The base directory rules have an empty or relative
// value ignored, so that no file lands relative to whatever the current folder is.
std::optional<std::string> xdg_data_home(const std::optional<std::string>& xdg_data_home_env,
                                         const std::optional<std::string>& home_env);

// The user's state home, by the same rule: $XDG_STATE_HOME, else "$HOME/.local/state".
std::optional<std::string> xdg_state_home(const std::optional<std::string>& xdg_state_home_env,
                                          const std::optional<std::string>& home_env);

// One configuration folder and the names looked for in it, in order.
struct ConfigPlace {
    std::string dir;
    std::vector<std::string> names;
    // Whether an address file here that names no address still decides (the built-in
    // address then). True beside the executable, so that what an administrator sees there is
    // what the client uses; false in the system folder, where the package's file of comments
    // always exists and must not hide an older file under the other name.
    bool file_without_address_decides = true;
};

// The folders searched for a configuration file, in order of precedence: beside the
// executable first (a copy unpacked by hand is configured where it lies, and it overrides
// the machine's setting for that copy), then `system_dir` with its ASCII name before the
// name used beside the executable.
std::vector<ConfigPlace> config_places(const std::optional<std::string>& exe_dir,
                                       const std::string& system_dir,
                                       const std::string& beside_name,
                                       const std::string& system_name);

} // namespace qmk
