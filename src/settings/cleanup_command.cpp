#include "settings/cleanup_command.hpp"

#include <algorithm>

namespace qmk {

namespace {

// Characters that cmd reads as more than a path when they stand unquoted.
bool needs_quotes(std::string_view path) {
    return path.find_first_of(" \t&|<>^(),;=!'`+[]{}") != std::string_view::npos;
}

std::string without_trailing_backslashes(std::string_view dir) {
    while (!dir.empty() && dir.back() == '\\') {
        dir.remove_suffix(1);
    }
    return std::string(dir);
}

} // namespace

std::string cleanup_directory_text(std::string_view data_dir) {
    std::string dir(data_dir);
    std::erase(dir, '"');
    return dir;
}

std::string cleanup_command_text(std::string_view ping_program, std::string_view dir_reference) {
    std::string text(ping_program);
    text += " -n 4 127.0.0.1 >nul & if exist \"";
    text += dir_reference;
    text += "\" rd /s /q \"";
    text += dir_reference;
    text += '"';
    return text;
}

std::optional<CleanupCommand> cleanup_command(std::string_view data_dir,
                                              std::string_view system_dir) {
    std::string dir = cleanup_directory_text(data_dir);
    const std::string system = without_trailing_backslashes(system_dir);
    // A % would be expanded by cmd and a quote cannot be part of a Windows path at all.
    if (dir.empty() || system.empty() || system.find_first_of("%\"") != std::string::npos) {
        return std::nullopt;
    }
    const std::string reference = std::string("%") + CLEANUP_DIR_VARIABLE + "%";
    const std::string ping = system + "\\PING.EXE";
    CleanupCommand command;
    if (needs_quotes(ping)) {
        // With /S, cmd strips exactly the outer pair of quotes and keeps the rest as written;
        // without it, a line that starts with a quote loses its first and last quote.
        command.command_line =
            "cmd.exe /S /C \"" + cleanup_command_text('"' + ping + '"', reference) + '"';
    } else {
        command.command_line = "cmd.exe /C " + cleanup_command_text(ping, reference);
    }
    command.current_directory = system;
    command.variables = {{CLEANUP_DIR_VARIABLE, std::move(dir)}, {NO_CURRENT_DIR_VARIABLE, "1"}};
    return command;
}

} // namespace qmk
