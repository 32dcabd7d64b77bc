#include "setup_command_line.hpp"

#include <vector>

namespace qmk {
namespace {

char16_t lower_ascii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool equal_without_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

bool starts_without_case(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           equal_without_case(text.substr(0, prefix.size()), prefix);
}

constexpr std::u16string_view HOME_URL = u"/HOMEURL=";

// One option as written, without the quotes that enclose it or its /HOMEURL= value.
struct Token {
    std::u16string text;
};

// From `at`: the text up to `end`, or to the end of the line; `at` moves past it.
std::u16string take_until(std::u16string_view line, std::size_t& at, char16_t end) {
    const std::size_t stop = line.find(end, at);
    std::u16string text(line.substr(at, stop == line.npos ? line.npos : stop - at));
    at = stop == line.npos ? line.size() : stop + 1;
    return text;
}

std::vector<Token> tokens(std::u16string_view line) {
    std::vector<Token> out;
    std::size_t at = 0;
    bool program = true;
    while (at < line.size()) {
        if (line[at] == u' ' || line[at] == u'\t') {
            ++at;
            continue;
        }
        std::u16string text;
        if (line[at] == u'"') {
            ++at;
            text = take_until(line, at, u'"');
        } else if (!program && (line.substr(at, 3) == u"/D=" || line.substr(at, 3) == u"_?=")) {
            text = std::u16string(line.substr(at)); // the folder may hold spaces
            at = line.size();
        } else if (!program && starts_without_case(line.substr(at), HOME_URL) &&
                   at + HOME_URL.size() < line.size() && line[at + HOME_URL.size()] == u'"') {
            text = std::u16string(line.substr(at, HOME_URL.size()));
            at += HOME_URL.size() + 1;
            text += take_until(line, at, u'"');
        } else {
            text = take_until(line, at, u' ');
        }
        if (!program) {
            out.push_back({std::move(text)});
        }
        program = false;
    }
    return out;
}

} // namespace

SetupSwitches parse_setup_switches(std::u16string_view command_line) {
    SetupSwitches s;
    for (const Token& t : tokens(command_line)) {
        const std::u16string_view o = t.text;
        if (o == u"/S") {
            s.silent = true;
        } else if (o == u"/NCRC" || o.starts_with(u"/D=") || starts_without_case(o, HOME_URL)) {
        } else if (o == u"/?" || o == u"-?" || equal_without_case(o, u"/h") ||
                   equal_without_case(o, u"/help")) {
            s.usage = true;
        } else if (equal_without_case(o, u"/NODESKTOP")) {
            s.no_desktop = true;
        } else if (equal_without_case(o, u"/CURRENTUSER")) {
            s.current_user = true;
        } else if (equal_without_case(o, u"/ALLUSERS")) {
            s.all_users = true;
        } else if (s.unknown.empty()) {
            s.unknown = o;
        }
    }
    return s;
}

UninstallSwitches parse_uninstall_switches(std::u16string_view command_line) {
    UninstallSwitches s;
    for (const Token& t : tokens(command_line)) {
        const std::u16string_view o = t.text;
        if (o == u"/S") {
            s.silent = true;
        } else if (o == u"/NCRC" || o.starts_with(u"_?=")) {
        } else if (equal_without_case(o, u"/REMOVECONFIG")) {
            s.remove_config = true;
        } else if (s.unknown.empty()) {
            s.unknown = o;
        }
    }
    return s;
}

std::optional<std::u16string> home_url_option(std::u16string_view command_line) {
    for (const Token& t : tokens(command_line)) {
        if (starts_without_case(t.text, HOME_URL)) {
            std::u16string value = t.text.substr(HOME_URL.size());
            return value.empty() ? std::nullopt : std::optional(value);
        }
    }
    return std::nullopt;
}

} // namespace qmk
