// The data directory's path reaches cmd.exe, which gives quotes, "%" and "&" meanings of
// their own; the system directory names the delay program. Properties for every pair:
//  - the directory never reaches the command line: it is the same text for every directory
//    (the path travels in the child's environment variable only);
//  - the variable's value is the directory with its double quotes dropped and nothing else
//    changed; there is a command exactly when that leaves something and the system
//    directory, without its trailing backslashes, is not empty and holds no "%" or quote;
//  - the child runs in the system directory, with cmd told not to search its current folder;
//  - split at its quotes, the command line is the delay program by its full path, then the
//    variable's reference inside its two pairs of quotes; wherever the program's path
//    stands outside quotes it holds none of cmd's operators or separators, so no character
//    of it can end the program name or start a command of its own;
//  - the command text around any quote-free reference keeps the reference inside its
//    quotes in the same way.
// Input: the system directory (a FuzzedDataProvider string: "\\" is one backslash, a
// backslash before any other byte ends it), then the data directory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "settings/cleanup_command.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

const std::string REFERENCE = std::string("%") + qmk::CLEANUP_DIR_VARIABLE + "%";

std::vector<std::string> split_at_quotes(std::string_view text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '"') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::string without_quotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '"') {
            out += c;
        }
    }
    return out;
}

std::string without_trailing_backslashes(std::string_view text) {
    while (text.ends_with('\\')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// What cmd reads, outside quotes, as the end of a program name or the start of another
// command or redirection.
bool is_safe_unquoted(std::string_view text) {
    return text.find_first_of(" \t&|<>^(),;=") == std::string_view::npos;
}

// The command line split at its quotes, in either of the two forms cmd reads as intended:
// plain "/C" with the program unquoted, or "/S /C" around the whole text, whose outer pair
// cmd strips and whose inner quotes it keeps.
bool has_expected_shape(const std::string& line, const std::string& ping) {
    const std::vector<std::string> parts = split_at_quotes(line);
    const std::string tail = " -n 4 127.0.0.1 >nul & if exist ";
    const std::vector<std::string> plain = {"cmd.exe /C " + ping + tail, REFERENCE, " rd /s /q ",
                                            REFERENCE, ""};
    const std::vector<std::string> wrapped = {"cmd.exe /S /C ", "",        ping, tail, REFERENCE,
                                              " rd /s /q ",     REFERENCE, "",   ""};
    return (parts == plain && is_safe_unquoted(ping)) || parts == wrapped;
}

void check_command(std::string_view dir, std::string_view system) {
    const std::string detail = "dir: " + visible(dir) + "\nsystem: " + visible(system);
    const std::string expected_dir = without_quotes(dir);
    check(qmk::cleanup_directory_text(dir) == expected_dir, "only the quotes are dropped", detail);

    const std::string system_dir = without_trailing_backslashes(system);
    const bool usable_system =
        !system_dir.empty() && system_dir.find_first_of("%\"") == std::string::npos;
    const auto command = qmk::cleanup_command(dir, system);
    check(command.has_value() == (!expected_dir.empty() && usable_system),
          "a command exactly when a path is left and the system folder is safe", detail);
    if (!command) {
        return;
    }
    const std::string full = detail + "\ncommand: " + visible(command->command_line);
    const auto reference = qmk::cleanup_command("C:\\d", system);
    check(reference && command->command_line == reference->command_line,
          "the command line is the same for every directory", full);
    check(has_expected_shape(command->command_line, system_dir + "\\PING.EXE"),
          "the delay program is named in full and the reference stays inside its quotes", full);
    check(command->current_directory == system_dir, "the child runs in the system folder", full);
    using Variables = std::vector<std::pair<std::string, std::string>>;
    check(command->variables == Variables{{qmk::CLEANUP_DIR_VARIABLE, expected_dir},
                                          {qmk::NO_CURRENT_DIR_VARIABLE, "1"}},
          "the variables hold the cleaned path and keep cmd out of its current folder", full);
}

void check_text(std::string_view dir) {
    const std::string expected_dir = without_quotes(dir);
    const std::string text = qmk::cleanup_command_text("PING.EXE", expected_dir);
    const std::vector<std::string> wanted = {"PING.EXE -n 4 127.0.0.1 >nul & if exist ",
                                             expected_dir, " rd /s /q ", expected_dir, ""};
    check(split_at_quotes(text) == wanted, "the reference stays inside its quotes",
          "dir: " + visible(dir) + "\ntext: " + visible(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string system = in.ConsumeRandomLengthString();
    const std::string dir = in.ConsumeRemainingBytesAsString();
    check_command(dir, system);
    check_text(dir);
    return 0;
}
