#pragma once
// The hidden command that removes the data directory a few seconds after the client ended.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmk {

// The child's environment variable that carries the directory. cmd expands %NAME% even
// inside double quotes, so a directory named in the command text itself could turn into
// another path; a variable is expanded exactly once, to its literal value.
inline constexpr const char* CLEANUP_DIR_VARIABLE = "QMK_CLEANUP_DIR";

// Tells cmd not to look in the current folder for a program named without a path. The
// command names every program by its full path already; this covers what cmd itself may
// start, in case a later edit of the text forgets a path.
inline constexpr const char* NO_CURRENT_DIR_VARIABLE = "NoDefaultCurrentDirectoryInExePath";

// The directory as the command receives it: every double quote dropped, since one would end
// the quoted argument early. Empty means there is nothing to remove.
std::string cleanup_directory_text(std::string_view data_dir);

// "PING -n 4 127.0.0.1 >nul & if exist "D" rd /s /q "D"", PING being `ping_program` as it
// stands in the command and D being `dir_reference`: about three seconds of delay, then the
// tree is removed if it still exists.
std::string cleanup_command_text(std::string_view ping_program, std::string_view dir_reference);

struct CleanupCommand {
    std::string command_line;      // "cmd.exe /C " + the command text naming the variable
    std::string current_directory; // the system directory: nothing planted can lie there
    std::vector<std::pair<std::string, std::string>> variables; // set in the child only
};

// Everything the child is started with, or nothing when the directory text is empty or the
// system directory cannot be named safely in a command (empty, or holding % or ").
// `system_dir` is the Windows system directory, whose PING.EXE gives the delay: a bare
// "ping" would let cmd run a ping.bat or ping.exe from the current folder, which may be the
// user's Downloads.
std::optional<CleanupCommand> cleanup_command(std::string_view data_dir,
                                              std::string_view system_dir);

// Hands `handle` (a Windows HANDLE) to every cleanup command started later, as the one
// handle it inherits: whatever that handle keeps alive lives until the removal is over.
void inherit_into_cleanup(void* handle);

// Starts the command hidden and detached; never waits and never reports a failure.
void start_cleanup_command(const std::string& data_dir);

} // namespace qmk
