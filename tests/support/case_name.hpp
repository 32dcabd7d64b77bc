#pragma once
// Names for the cases of parameterised suites, made from the text that describes each case.
// GoogleTest would otherwise name a case by its index and print the parameter's bytes beside
// it, heap addresses included, so the listed names changed from one run to the next.
#include <cctype>
#include <string>
#include <string_view>

namespace qmk::test {

// "UTF-16 big endian" -> "Utf16BigEndian": each run of ASCII letters and digits becomes a
// word with an upper-case first letter; everything else separates words. A text with no
// such characters gives "Case". GoogleTest reports two cases of one suite with the same
// name, so a table whose descriptions collide fails at once.
inline std::string case_name(std::string_view text) {
    std::string name;
    bool word_start = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || !std::isalnum(c)) {
            word_start = true;
            continue;
        }
        name += static_cast<char>(word_start ? std::toupper(c) : std::tolower(c));
        word_start = false;
    }
    return name.empty() ? "Case" : name;
}

// The name generator for suites whose parameter has a `name` member.
struct CaseNameOf {
    template <class Info> std::string operator()(const Info& info) const {
        return case_name(info.param.name);
    }
};

} // namespace qmk::test
