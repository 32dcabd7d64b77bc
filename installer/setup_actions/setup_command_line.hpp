#pragma once
// The EXE installer's command line, read once here for the installer and tested natively:
// NSIS's own option search takes "/NODESKTOPX" for "/NODESKTOP", finds switches inside an
// address, and keeps only its string length of the line.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

struct SetupSwitches {
    bool usage = false; // /? (also -?, /h, /help): show the usage, install nothing
    bool silent = false;
    bool no_desktop = false;
    bool current_user = false;
    bool all_users = false;
    std::u16string unknown; // the first option it does not know, as written; empty if none
};

// The options after the program's name. Tokens are separated by spaces; a token that starts
// with a quote runs to the closing quote, and so does a /HOMEURL= value that starts with one.
// /S, /NCRC and /D= are the installer framework's own and written as it reads them (upper
// case, /D= last, taking the rest of the line); the product's own switches are not
// case-sensitive and must match whole.
SetupSwitches parse_setup_switches(std::u16string_view command_line);

struct UninstallSwitches {
    bool silent = false;
    bool remove_config = false;
    std::u16string unknown; // the first option it does not know, as written; empty if none
};

// The uninstaller's options: /S, /REMOVECONFIG (not case-sensitive, whole) and the
// framework's _?=, which takes the rest of the line as the folder.
UninstallSwitches parse_uninstall_switches(std::u16string_view command_line);

// The value of the /HOMEURL= option (the first one), without its quotes. Nothing when the
// option is absent or its value is empty: an empty value means no address, as an empty
// HOMEURL property does for the MSI.
std::optional<std::u16string> home_url_option(std::u16string_view command_line);

} // namespace qmk
