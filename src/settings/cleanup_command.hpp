#pragma once
// The hidden command that removes the data directory a few seconds after the client ended.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// The child's environment variable that carries the directory. cmd expands %NAME% even
// inside double quotes, so a directory named in the command text itself could turn into
// another path; a variable is expanded exactly once, to its literal value.
inline constexpr const char* CLEANUP_DIR_VARIABLE = "QMK_CLEANUP_DIR";

// The directory as the command receives it: every double quote dropped, since one would end
// the quoted argument early. Empty means there is nothing to remove.
std::string cleanup_directory_text(std::string_view data_dir);

// "ping -n 4 127.0.0.1 >nul & if exist "D" rd /s /q "D"", D being `dir_reference`:
// about three seconds of delay, then the tree is removed if it still exists.
std::string cleanup_command_text(std::string_view dir_reference);

struct CleanupCommand {
    std::string command_line; // "cmd.exe /C " + the command text naming the variable
    std::string directory;    // the value of CLEANUP_DIR_VARIABLE for the child
};

// Everything the child is started with, or nothing when the directory text is empty.
std::optional<CleanupCommand> cleanup_command(std::string_view data_dir);

// Starts the command hidden and detached; never waits and never reports a failure.
void start_cleanup_command(const std::string& data_dir);

} // namespace qmk
