// The paste script carries clipboard text, which anyone may have put there, into the page.
// Its string literal is read back here by a reader of JavaScript's own rules, written
// independently of the escaper: the script is taken as the page receives it (UTF-16), the
// call must be exactly window.__qmkPasteInto(<one string literal>); and the literal must
// hold no raw line terminator (LF, CR, U+2028, U+2029). Properties:
//  - the literal's value is the clipboard text as the page would get it (UTF-16, invalid
//    UTF-8 replaced the same way), so nothing is lost and nothing outside the literal runs;
//  - text without quotes, backslashes, control characters and U+2028/U+2029 is copied as it
//    is, byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/paste_script.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/text.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

constexpr std::u16string_view CALL_START = u"window.__qmkPasteInto(";
constexpr std::u16string_view CALL_END = u");";

bool is_line_terminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

std::optional<unsigned> hex_value(std::u16string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char16_t c : digits) {
        unsigned d = 0;
        if (c >= u'0' && c <= u'9') {
            d = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            d = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            d = c - u'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + d;
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    return value;
}

void append_code_point(std::u16string& out, unsigned cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// The character a one-letter escape stands for, or nothing for any other letter.
std::optional<char16_t> simple_escape(char16_t c) {
    static constexpr std::u16string_view letters = u"nrtbfv\"'\\";
    static constexpr std::u16string_view values = u"\n\r\t\b\f\v\"'\\";
    const std::size_t at = letters.find(c);
    return at == std::u16string_view::npos ? std::nullopt : std::optional(values[at]);
}

// \uHHHH or \u{H...}, `i` on the "u"; moves `i` to the escape's last unit.
bool read_unicode_escape(std::u16string_view s, std::size_t& i, std::u16string& out) {
    if (i + 1 < s.size() && s[i + 1] == u'{') {
        const std::size_t close = s.find(u'}', i + 2);
        const auto v = close == std::u16string_view::npos
                           ? std::nullopt
                           : hex_value(s.substr(i + 2, close - i - 2));
        if (!v) {
            return false;
        }
        append_code_point(out, *v);
        i = close;
        return true;
    }
    const auto v = hex_value(s.substr(i + 1, 4));
    if (i + 4 >= s.size() || !v) {
        return false;
    }
    out += static_cast<char16_t>(*v);
    i += 4;
    return true;
}

// One escape sequence after its backslash; `i` ends on its last unit. Line continuations
// and legacy octal escapes are refused, since the escaper has no reason to write them.
bool read_escape(std::u16string_view s, std::size_t& i, std::u16string& out) {
    if (i >= s.size()) {
        return false;
    }
    const char16_t c = s[i];
    if (const auto simple = simple_escape(c)) {
        out += *simple;
        return true;
    }
    if (c == u'0') {
        out += u'\0';
        return !(i + 1 < s.size() && s[i + 1] >= u'0' && s[i + 1] <= u'9');
    }
    if (c == u'x') {
        const auto v = hex_value(s.substr(i + 1, 2));
        if (i + 2 >= s.size() || !v) {
            return false;
        }
        out += static_cast<char16_t>(*v);
        i += 2;
        return true;
    }
    if (c == u'u') {
        return read_unicode_escape(s, i, out);
    }
    if (is_line_terminator(c) || (c >= u'1' && c <= u'9')) {
        return false;
    }
    out += c; // a needless escape stands for the character itself
    return true;
}

// The value of the script's one string literal, or nothing when the script is not exactly
// the call with one double-quoted literal.
std::optional<std::u16string> literal_of_call(std::u16string_view script) {
    if (!script.starts_with(CALL_START) || !script.ends_with(CALL_END)) {
        return std::nullopt;
    }
    std::u16string_view s = script.substr(CALL_START.size());
    s.remove_suffix(CALL_END.size());
    if (s.size() < 2 || s.front() != u'"') {
        return std::nullopt;
    }
    std::u16string value;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'"') {
            return i + 1 == s.size() ? std::optional(value) : std::nullopt;
        }
        if (is_line_terminator(c)) {
            return std::nullopt;
        }
        if (c == u'\\') {
            ++i;
            if (!read_escape(s, i, value)) {
                return std::nullopt;
            }
        } else {
            value += c;
        }
    }
    return std::nullopt; // the literal never closed
}

bool needs_no_escape(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
            return false;
        }
    }
    return text.find("\xE2\x80\xA8") == std::string_view::npos &&
           text.find("\xE2\x80\xA9") == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string script = qmk::paste_script(text);
    const std::string detail = "text: " + visible(text) + "\nscript: " + visible(script);
    const auto value = literal_of_call(qmk::utf8_to_utf16(script));
    check(value.has_value(), "the script is the call with one well-formed literal", detail);
    check(*value == qmk::utf8_to_utf16(text), "the literal holds the clipboard text", detail);
    if (needs_no_escape(text)) {
        check(script == "window.__qmkPasteInto(\"" + std::string(text) + "\");",
              "text that needs no escape is copied as it is", detail);
    }
    return 0;
}
