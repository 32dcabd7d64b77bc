// The data directory's path reaches cmd.exe, which gives quotes, "%" and "&" meanings of
// their own. Properties for every directory text:
//  - the command line never holds the directory: it is the same text for every directory
//    (the path travels in the child's environment variable only);
//  - the variable's value is the directory with its double quotes dropped and nothing else
//    changed, and there is no command exactly when that leaves nothing;
//  - the command text around any quote-free reference keeps the reference inside its two
//    pairs of quotes: split at the quotes it is exactly
//    ["ping -n 4 127.0.0.1 >nul & if exist ", D, " rd /s /q ", D, ""], so no character of
//    the reference can end a quoted argument or start a command of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "settings/cleanup_command.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view dir(reinterpret_cast<const char*>(data), size);
    const std::string detail = "dir: " + visible(dir);
    const std::string expected_dir = without_quotes(dir);
    check(qmk::cleanup_directory_text(dir) == expected_dir, "only the quotes are dropped", detail);

    static const std::optional<qmk::CleanupCommand> reference = qmk::cleanup_command("C:\\d");
    const auto command = qmk::cleanup_command(dir);
    check(command.has_value() == !expected_dir.empty(), "a command exactly when a path is left",
          detail);
    if (command) {
        check(command->command_line == reference->command_line,
              "the command line is the same for every directory",
              detail + "\ncommand: " + visible(command->command_line));
        check(command->directory == expected_dir, "the variable holds the cleaned path", detail);
    }

    const std::string text = qmk::cleanup_command_text(expected_dir);
    const std::vector<std::string> wanted = {"ping -n 4 127.0.0.1 >nul & if exist ", expected_dir,
                                             " rd /s /q ", expected_dir, ""};
    check(split_at_quotes(text) == wanted, "the reference stays inside its quotes",
          detail + "\ntext: " + visible(text));
    return 0;
}
