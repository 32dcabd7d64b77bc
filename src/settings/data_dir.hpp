#pragma once
// The browser core's data directory: chosen once at start, emptied and created again so
// that no browsing state survives from an earlier run.
#include <functional>
#include <optional>
#include <string>

namespace qmk {

inline constexpr const char* DATA_DIR_NAME = "OrvaneClient";
inline constexpr const char* WRITE_PROBE_NAME = ".qmk_write_probe";

// What the choice looks at. An environment value that is missing or not valid Unicode is
// nothing here.
struct DataDirInputs {
    std::optional<std::string> exe_dir;
    std::function<bool(const std::string& probe_path)> can_write; // only asked with exe_dir
    std::optional<std::string> appdata;
    std::optional<std::string> local_appdata;
    // How the chosen folder is joined to its parent: '\\' for Windows paths, '/' for POSIX.
    char separator = '\\';
};

// Beside the executable when its folder takes the write probe, else under APPDATA, else
// under LOCALAPPDATA, else "OrvaneClient" relative to the current directory.
std::string choose_data_dir_from(const DataDirInputs& in);

// The choice for this process: the real probe file and the real environment.
std::string choose_data_dir();

// Deletes `dir` with everything in it, never following a link or junction (a link is
// removed as a link), read-only files included, every failure ignored; then creates it
// again with its missing parents, writing "数据目录创建失败：{error}" and a line break to
// standard error when that fails.
void reset_data_dir(const std::string& dir);

} // namespace qmk
