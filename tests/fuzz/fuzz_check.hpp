#pragma once
// What every fuzz target uses to report a broken property: the property's wording and the
// offending values go to stderr, then abort() makes libFuzzer save the input as a crash
// file, so every failure comes with its reproducer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qmk::fuzz {

// The text with every byte outside printable ASCII written as \xHH, so a failure message
// shows exactly which bytes were involved.
inline std::string visible(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

inline std::string visible(std::u16string_view units) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (char16_t u : units) {
        if (u >= 0x20 && u < 0x7F && u != u'\\') {
            out += static_cast<char>(u);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hex[(u >> shift) & 15];
            }
        }
    }
    return out;
}

[[noreturn]] inline void fail(const char* property, const std::string& detail) {
    std::fprintf(stderr, "property broken: %s\n%s\n", property, detail.c_str());
    std::abort();
}

inline void check(bool holds, const char* property, const std::string& detail = {}) {
    if (!holds) {
        fail(property, detail);
    }
}

} // namespace qmk::fuzz
