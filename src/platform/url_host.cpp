#include "platform/url_host.hpp"

#include <array>
#include <vector>

#include "platform/ip_literal.hpp"
#include "platform/punycode.hpp"
#include "platform/text.hpp"

namespace qmk {

namespace {

constexpr std::size_t MAX_HOST_TEXT = 1024;

// ---- IPv6 ----------------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Lower-case hexadecimal pieces; the first longest run of two or more zero pieces becomes
// "::".
std::string serialize_ipv6(const Ipv6Pieces& a) {
    int best = -1;
    int best_len = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && a[j] == 0) {
            ++j;
        }
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int d = (a[i] >> shift) & 0xF;
            if (d != 0 || started || shift == 0) {
                out += HEX[d];
                started = true;
            }
        }
        if (i != 7) {
            out += ':';
        }
    }
    return out + "]";
}

// ---- IPv4 ----------------------------------------------------------------------------

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

bool all_of(std::string_view s, bool (*pred)(char)) {
    for (const char c : s) {
        if (!pred(c)) {
            return false;
        }
    }
    return true;
}

bool is_hex(char c) {
    return hex_digit_value(c) >= 0;
}

bool has_hex_prefix(std::string_view s) {
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

// A host whose last label (before one trailing dot) is a number is an IPv4 address or
// invalid; the browser never treats it as a name.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && all_of(last, is_digit)) {
        return true;
    }
    return has_hex_prefix(last) && all_of(last.substr(2), is_hex);
}

// Decimal, octal with a leading 0, hexadecimal with 0x; values past 2^32 are only "too
// big", which is all the caller needs to know.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    if (has_hex_prefix(s)) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : s) {
        const int d = hex_digit_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= radix) {
            return std::nullopt;
        }
        value = value * radix + static_cast<unsigned>(d);
        if (value > (std::uint64_t{1} << 40)) {
            value = std::uint64_t{1} << 40;
        }
    }
    return value;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) {
            return std::nullopt;
        }
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    const std::size_t n = numbers.size();
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) {
            out += '.';
        }
    }
    return out;
}

// ---- Domain names --------------------------------------------------------------------

// A "%" not followed by two hexadecimal digits stays as it is (and is then refused as a
// character no host may hold).
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 &&
            hex_digit_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool in(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

// Letters that the IDNA mapping keeps as they are and that no normalisation can change
// (none of them composes with a neighbour, since combining marks are refused).
bool is_kept_letter(char32_t c) {
    return (in(c, 0xDF, 0xFF) && c != 0xF7) || in(c, 0x3B1, 0x3C9) || in(c, 0x430, 0x45F) ||
           in(c, 0x3041, 0x3096) || in(c, 0x30A1, 0x30FA) || c == 0x30FC || in(c, 0x3400, 0x4DBF) ||
           in(c, 0x4E00, 0x9FFF) || in(c, 0xAC00, 0xD7A3);
}

// One code point through the mapping: its replacement, or none when it lies outside what
// this table knows.
std::optional<char32_t> map_code_point(char32_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    }
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
        return U'.';
    }
    if (in(c, 0xFF01, 0xFF5E)) {
        return map_code_point(c - 0xFEE0);
    }
    if ((in(c, 0xC0, 0xDE) && c != 0xD7) || in(c, 0x391, 0x3A9) || in(c, 0x410, 0x42F)) {
        if (c == 0x3A2) {
            return std::nullopt; // unassigned
        }
        return c + 0x20;
    }
    if (in(c, 0x400, 0x40F)) {
        return c + 0x50;
    }
    if (is_kept_letter(c)) {
        return c;
    }
    return std::nullopt;
}

bool is_ascii(std::u32string_view s) {
    for (const char32_t c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// An "xn--" label stands for its decoded letters; they must be letters this table keeps
// unchanged, and not plain ASCII (which would have needed no encoding).
bool is_valid_ace_label(std::string_view label) {
    for (const char c : label) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    const auto decoded = punycode_decode(label.substr(4));
    if (!decoded || decoded->empty() || is_ascii(*decoded)) {
        return false;
    }
    for (const char32_t c : *decoded) {
        if (c >= 0x80 && !is_kept_letter(c)) {
            return false;
        }
        if (c >= 'A' && c <= 'Z') {
            return false;
        }
    }
    return !(decoded->size() >= 4 && decoded->substr(0, 4) == U"xn--");
}

std::optional<std::string> label_to_ascii(std::u32string_view label) {
    // An "xn--" label is taken as already encoded, so anything but ASCII in it is an error.
    if (label.starts_with(U"xn--") && !is_ascii(label)) {
        return std::nullopt;
    }
    if (!is_ascii(label)) {
        const auto encoded = punycode_encode(label);
        if (!encoded) {
            return std::nullopt;
        }
        return "xn--" + *encoded;
    }
    std::string ascii(label.begin(), label.end());
    if (ascii.starts_with("xn--") && !is_valid_ace_label(ascii)) {
        return std::nullopt;
    }
    return ascii;
}

bool is_forbidden_domain_char(char32_t c) {
    if (c <= 0x20 || c == 0x7F) {
        return true;
    }
    static constexpr std::string_view FORBIDDEN = "#%/:<>?@[\\]^|";
    return c < 0x80 && FORBIDDEN.find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> domain_to_ascii(std::string_view utf8) {
    std::u32string mapped;
    for (const char32_t c : utf8_to_code_points(utf8)) {
        if (c == 0xAD) {
            continue; // the soft hyphen is ignored
        }
        const auto m = map_code_point(c);
        if (!m) {
            return std::nullopt;
        }
        // Checked before encoding: inside a punycode label a forbidden character would
        // no longer be visible.
        if (is_forbidden_domain_char(*m)) {
            return std::nullopt;
        }
        mapped += *m;
    }
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = mapped.find(U'.', start);
        const auto label = std::u32string_view(mapped).substr(
            start, dot == std::u32string::npos ? dot : dot - start);
        const auto ascii = label_to_ascii(label);
        if (!ascii) {
            return std::nullopt;
        }
        out += *ascii;
        if (dot == std::u32string::npos) {
            return out;
        }
        out += '.';
        start = dot + 1;
    }
}

} // namespace

std::optional<std::string> canonical_host(std::string_view host_text) {
    // No name the network can resolve comes near this length (253 characters in ASCII),
    // and the encoder's work grows with the square of a label's length.
    if (host_text.size() > MAX_HOST_TEXT) {
        return std::nullopt;
    }
    if (host_text.starts_with('[')) {
        if (!host_text.ends_with(']') || host_text.size() < 2) {
            return std::nullopt;
        }
        const auto address = parse_ipv6_literal(host_text.substr(1, host_text.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        return serialize_ipv6(*address);
    }
    const std::string decoded = percent_decode(host_text);
    if (!is_valid_utf8(decoded)) {
        return std::nullopt;
    }
    auto ascii = domain_to_ascii(decoded);
    if (!ascii || ascii->empty()) {
        return std::nullopt;
    }
    if (ends_in_number(*ascii)) {
        return parse_ipv4(*ascii);
    }
    return ascii;
}

namespace {

bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string cleaned_url(std::string_view url) {
    while (!url.empty() && is_c0_or_space(url.front())) {
        url.remove_prefix(1);
    }
    while (!url.empty() && is_c0_or_space(url.back())) {
        url.remove_suffix(1);
    }
    std::string out;
    for (const char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

std::optional<std::uint16_t> parse_port(std::string_view digits, std::uint16_t default_port) {
    if (digits.empty()) {
        return default_port;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<WebOrigin> web_origin(std::string_view url) {
    const std::string clean = cleaned_url(url);
    const std::size_t colon = clean.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    WebOrigin origin;
    origin.scheme = ascii_lower(std::string_view(clean).substr(0, colon));
    std::uint16_t default_port = 0;
    if (origin.scheme == "https") {
        default_port = 443;
    } else if (origin.scheme == "http") {
        default_port = 80;
    } else {
        return std::nullopt;
    }
    // Web addresses ignore any number of slashes, either way round, before the authority,
    // and end it at a backslash as at a slash.
    std::string_view rest = std::string_view(clean).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
        rest.remove_prefix(1);
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::size_t host_end = authority.size();
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') {
            in_brackets = true;
        } else if (authority[i] == ']') {
            in_brackets = false;
        } else if (authority[i] == ':' && !in_brackets) {
            host_end = i;
            break;
        }
    }
    const std::string_view host_text = authority.substr(0, host_end);
    if (host_text.empty()) {
        return std::nullopt;
    }
    auto host = canonical_host(host_text);
    const auto port = parse_port(host_end < authority.size() ? authority.substr(host_end + 1)
                                                             : std::string_view(),
                                 default_port);
    if (!host || !port) {
        return std::nullopt;
    }
    origin.host = std::move(*host);
    origin.port = *port;
    return origin;
}

} // namespace qmk
