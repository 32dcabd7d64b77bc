// Every host the client compares (the home's, each sender's, each permission request's)
// passes canonical_host, and the site rule is only as sound as its canonical forms.
// Properties for every host text:
//  - a canonical host is its own canonical form (when within the length limit itself), is
//    lower-case printable ASCII, and outside an IPv6 literal's brackets holds none of the
//    characters no host may hold;
//  - an IPv6 literal ("[...]") is accepted exactly when the C library's inet_pton accepts
//    what is inside the brackets, then as the same address, written compressed as
//    inet_ntop writes it (with an embedded IPv4 tail in hexadecimal, as browsers do);
//  - a host whose last label is a number is an IPv4 address: for text of letters, digits
//    and dots, accepted exactly when inet_aton accepts it (decimal, octal and hexadecimal
//    parts, one to four of them) and then as the same address; every canonical host ending
//    in a number is dotted decimal that inet_pton reads and inet_ntop writes back as it is;
//  - neither ASCII letter case nor percent-escaping every byte of a name changes the host;
//  - web_origin finds the same host in an address, whatever port, user information, tabs,
//    line breaks and outer spaces are around it;
//  - a name agrees with ICU's UTS #46 processing (nontransitional, as WHATWG URL parsers use
//    it), an implementation that shares nothing with the client's own table: what ICU
//    refuses the client refuses, and what both accept is the same ASCII name. The client
//    deliberately refuses some names ICU accepts (see refusal_reason): each refusal must
//    fall into one of those classes.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uidna.h>

#include "fuzz/fuzz_check.hpp"
#include "platform/text.hpp"
#include "platform/url_host.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

constexpr std::size_t MAX_HOST_TEXT = 1024;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_of(std::string_view s, bool (*pred)(char)) {
    for (char c : s) {
        if (!pred(c)) {
            return false;
        }
    }
    return true;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return out;
}

std::string_view without_trailing_dot(std::string_view s) {
    return s.size() > 1 && s.ends_with('.') ? s.substr(0, s.size() - 1) : s;
}

// The browser's test for an IPv4 host: the last label (ignoring one trailing dot) is
// decimal digits, or "0x" followed by hexadecimal digits.
bool ends_in_number(std::string_view host) {
    host = without_trailing_dot(host);
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (!last.empty() && all_of(last, is_digit)) {
        return true;
    }
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           all_of(last.substr(2), is_hex);
}

std::optional<in6_addr> ipv6_of(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    in6_addr a{};
    if (inet_pton(AF_INET6, std::string(text).c_str(), &a) != 1) {
        return std::nullopt;
    }
    return a;
}

// inet_ntop's compressed form with any dotted IPv4 tail ("::ffff:1.2.3.4") written as the
// two hexadecimal pieces it stands for.
std::string compressed(const in6_addr& a) {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a, buffer, sizeof buffer);
    std::string text = buffer;
    const std::size_t colon = text.rfind(':');
    if (text.find('.') == std::string::npos) {
        return text;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string tail;
    for (int piece = 6; piece < 8; ++piece) {
        const unsigned value = a.s6_addr[2 * piece] << 8 | a.s6_addr[2 * piece + 1];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = value >> shift & 15;
            if (d != 0 || started || shift == 0) {
                tail += HEX[d];
                started = true;
            }
        }
        tail += piece == 6 ? ":" : "";
    }
    return text.substr(0, colon + 1) + tail;
}

void check_ipv6(std::string_view input, const std::optional<std::string>& host,
                const std::string& detail) {
    const auto expected = ipv6_of(input.substr(1, input.size() - 2));
    const bool closed = input.size() >= 2 && input.ends_with(']');
    check(host.has_value() == (closed && expected.has_value()),
          "an IPv6 literal is accepted exactly when inet_pton accepts it", detail);
    if (!host) {
        return;
    }
    check(host->starts_with('[') && host->ends_with(']'), "an IPv6 host keeps its brackets",
          detail);
    const std::string inner = host->substr(1, host->size() - 2);
    const auto read_back = ipv6_of(inner);
    check(read_back && std::memcmp(&*read_back, &*expected, sizeof(in6_addr)) == 0,
          "the canonical IPv6 host is the same address", detail);
    check(inner == compressed(*expected), "an IPv6 host is written compressed", detail);
}

// The text inet_aton reads as the browser reads the host: without one trailing dot, and a
// bare "0x" part written as the zero it stands for (inet_aton wants a digit after it).
std::string for_inet_aton(std::string_view input) {
    input = without_trailing_dot(input);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = input.find('.', start);
        const std::string_view part = input.substr(start, dot - start);
        out += part == "0x" || part == "0X" ? std::string_view("0") : part;
        if (dot == std::string_view::npos) {
            return out;
        }
        out += '.';
        start = dot + 1;
    }
}

// inet_aton knows the same number forms as the browser: one to four parts, each decimal,
// octal after a leading 0 or hexadecimal after 0x.
void check_ipv4_oracle(std::string_view input, const std::optional<std::string>& host,
                       const std::string& detail) {
    static constexpr std::string_view ALPHABET =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.";
    if (input.empty() || input.size() > MAX_HOST_TEXT ||
        input.find_first_not_of(ALPHABET) != std::string_view::npos || !ends_in_number(input)) {
        return;
    }
    in_addr a{};
    const bool accepted = inet_aton(for_inet_aton(input).c_str(), &a) != 0;
    check(host.has_value() == accepted, "an IPv4 host is accepted exactly when inet_aton does",
          detail);
    if (host) {
        char buffer[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, buffer, sizeof buffer);
        check(*host == buffer, "an IPv4 host is the address inet_aton reads", detail);
    }
}

void check_form(const std::string& host, const std::string& detail) {
    check(!host.empty(), "a canonical host is not empty", detail);
    // Punycode can take a text within the length limit past it; the limit applies to the
    // canonical form read again too, and no resolvable name comes near it.
    if (host.size() <= MAX_HOST_TEXT) {
        check(qmk::canonical_host(host) == host, "a canonical host is its own canonical form",
              detail);
    }
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        check(u > 0x20 && u < 0x7F && !(c >= 'A' && c <= 'Z'),
              "a canonical host is lower-case printable ASCII", detail);
    }
    if (host.starts_with('[')) {
        return;
    }
    check(host.find_first_of("#%/:<>?@[\\]^|") == std::string::npos,
          "a canonical name holds no character a host may not hold", detail);
    if (ends_in_number(host)) {
        in_addr a{};
        char buffer[INET_ADDRSTRLEN] = {};
        check(inet_pton(AF_INET, host.c_str(), &a) == 1 &&
                  inet_ntop(AF_INET, &a, buffer, sizeof buffer) != nullptr && host == buffer,
              "a host ending in a number is dotted decimal", detail);
    }
}

std::string percent_encoded(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += '%';
        out += HEX[u >> 4];
        out += HEX[u & 15];
    }
    return out;
}

void check_spellings(std::string_view input, const std::optional<std::string>& host,
                     const std::string& detail) {
    check(qmk::canonical_host(ascii_upper(input)) == host, "ASCII letter case changes nothing",
          detail);
    // A name percent-escaped in full is the same name; the escapes decide nothing for an IPv6
    // literal, which begins with its bracket.
    if (!input.starts_with('[') && input.find('%') == std::string_view::npos &&
        input.size() * 3 <= MAX_HOST_TEXT) {
        check(qmk::canonical_host(percent_encoded(input)) == host,
              "percent escapes of a name change nothing", detail);
    }
}

// Text that stands in an address's authority as the host and nothing else.
bool is_plain_host_text(std::string_view input) {
    if (input.empty() || input.find_first_of("/\\?#@") != std::string_view::npos) {
        return false;
    }
    for (char c : input) {
        if (static_cast<unsigned char>(c) <= 0x20) {
            return false;
        }
    }
    const bool literal = input.starts_with('[') && input.ends_with(']') &&
                         input.find_first_of("[]", 1) == input.size() - 1;
    return literal || input.find_first_of(":[]") == std::string_view::npos;
}

void check_origin(std::string_view input, const std::optional<std::string>& host,
                  const std::string& detail) {
    if (!is_plain_host_text(input)) {
        return;
    }
    const std::string text(input);
    const std::string middle =
        text.substr(0, text.size() / 2) + "\t\r\n" + text.substr(text.size() / 2);
    const struct {
        std::string url;
        const char* scheme;
        std::uint16_t port;
    } cases[] = {
        {"https://" + text + "/a", "https", 443},
        {" \x01HTTP://user:pw@" + middle + ":0080/b?c#d ", "http", 80},
        {"https:\\\\" + text + ":8443\\x", "https", 8443},
    };
    for (const auto& c : cases) {
        const auto origin = qmk::web_origin(c.url);
        const std::string full = detail + "\nurl: " + visible(c.url);
        check(origin.has_value() == host.has_value(), "an address has an origin with its host",
              full);
        if (origin) {
            check(*origin == qmk::WebOrigin{c.scheme, *host, c.port},
                  "the address's origin holds the canonical host", full);
        }
    }
}

// ---- ICU's UTS #46 as the oracle for names ------------------------------------------------

// The errors a WHATWG URL parser does not act on: it processes with CheckHyphens and
// VerifyDnsLength off, which ICU has no options for, so their errors are masked instead.
constexpr std::uint32_t IGNORED_ICU_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46() {
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        check(U_SUCCESS(status) && made, "ICU's UTS #46 processor opens", u_errorName(status));
        return made;
    }();
    return idna;
}

// ICU's ASCII form of a name, or none when ICU (or the forbidden code points a URL parser
// checks afterwards) refuses it.
std::optional<std::string> icu_to_ascii(std::string_view name) {
    std::string out(4 * name.size() + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(uts46(), name.data(), static_cast<int32_t>(name.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status) || (info.errors & ~IGNORED_ICU_ERRORS) != 0 || length == 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    if (out.find_first_of(std::string_view("#%/:<>?@[\\]^|\x7f", 15)) != std::string::npos) {
        return std::nullopt;
    }
    for (char c : out) {
        if (static_cast<unsigned char>(c) <= 0x20) {
            return std::nullopt;
        }
    }
    return out;
}

bool in(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

// The code points the client's mapping knows (url_host.hpp): ASCII, full-width forms, the
// ideographic full stops, the soft hyphen, Latin-1 letters, basic Greek and Cyrillic, kana,
// CJK ideographs and Hangul syllables. Written from that list, not from the code.
bool in_client_table(char32_t c) {
    return c < 0x80 || in(c, 0xFF01, 0xFF5E) || c == 0x3002 || c == 0xFF0E || c == 0xFF61 ||
           c == 0xAD || (in(c, 0xC0, 0xFF) && c != 0xD7 && c != 0xF7) ||
           (in(c, 0x391, 0x3A9) && c != 0x3A2) || in(c, 0x3B1, 0x3C9) || in(c, 0x400, 0x45F) ||
           in(c, 0x3041, 0x3096) || in(c, 0x30A1, 0x30FA) || c == 0x30FC || in(c, 0x3400, 0x4DBF) ||
           in(c, 0x4E00, 0x9FFF) || in(c, 0xAC00, 0xD7A3);
}

// ICU's Unicode form of a name it accepted: the letters its "xn--" labels spell.
std::string icu_to_unicode(std::string_view ascii) {
    std::string out(4 * ascii.size() + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToUnicodeUTF8(uts46(), ascii.data(), static_cast<int32_t>(ascii.size()),
                                out.data(), static_cast<int32_t>(out.size()), &info, &status);
    check(U_SUCCESS(status), "ICU decodes a name it encoded", visible(ascii));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Why the client may refuse a name that ICU accepts as `ascii`; nullptr when no recorded
// reason applies, which makes the refusal a fault. The reasons:
//  - a code point outside the client's table: rather than guess at the rest of the Unicode
//    data, such a host matches nothing (the site's own hosts are ASCII or in the table);
//  - an "xn--" label in the input that spells letters outside that table, for the same
//    reason;
//  - an "xn--" label whose letters begin with "xn--" again: UTS #46 refuses it since
//    Unicode 15.1 (a label may not begin with "xn--" when hyphens are not checked), as
//    current browsers do, while ICU 72 still takes it.
const char* refusal_reason(std::string_view name, std::string_view ascii) {
    for (const char32_t c : qmk::utf8_to_code_points(name)) {
        if (!in_client_table(c)) {
            return "a code point outside the client's table";
        }
    }
    const std::string unicode = icu_to_unicode(ascii);
    for (const char32_t c : qmk::utf8_to_code_points(unicode)) {
        if (!in_client_table(c)) {
            return "an xn-- label spelling letters outside the client's table";
        }
    }
    for (std::size_t start = 0;;) {
        const std::size_t dot = unicode.find('.', start);
        if (std::string_view(unicode).substr(start, dot - start).starts_with("xn--")) {
            return "a label whose letters begin with xn--";
        }
        if (dot == std::string::npos) {
            return nullptr;
        }
        start = dot + 1;
    }
}

// The bytes a URL parser takes the host for: "%" and two hexadecimal digits stand for one
// byte, any other "%" for itself.
std::string decoded_name(std::string_view input) {
    std::string out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) &&
            is_hex(input[i + 2])) {
            out += static_cast<char>(std::stoi(std::string(input.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

// Names only: an IPv6 literal has its own oracle, and a host of numbers is checked through
// its ASCII form, which the inet_aton oracle covers.
void check_icu_oracle(std::string_view input, const std::optional<std::string>& host,
                      const std::string& detail) {
    if (input.empty() || input.size() > MAX_HOST_TEXT || input.starts_with('[')) {
        return;
    }
    const std::string name = decoded_name(input);
    if (!qmk::is_valid_utf8(name)) {
        return; // a URL parser reads it as U+FFFD, which IDNA refuses, as the client does
    }
    const auto ascii = icu_to_ascii(name);
    const std::string full = detail + "\nICU: " + (ascii ? visible(*ascii) : "refused");
    if (!ascii) {
        check(!host.has_value(), "a name ICU refuses is refused", full);
        return;
    }
    if (ends_in_number(*ascii)) {
        check(host == qmk::canonical_host(*ascii),
              "a name ICU maps to a number is the address its ASCII form is", full);
        return;
    }
    if (host) {
        check(*host == *ascii, "a name both accept is ICU's ASCII form", full);
        return;
    }
    const char* reason = refusal_reason(name, *ascii);
    check(reason != nullptr, "a name ICU accepts is refused only for a recorded reason", full);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto host = qmk::canonical_host(input);
    const std::string detail =
        "input: " + visible(input) + "\nhost: " + (host ? visible(*host) : "none");
    if (host) {
        check_form(*host, detail);
    }
    if (input.starts_with('[') && input.size() <= MAX_HOST_TEXT) {
        check_ipv6(input, host, detail);
    }
    check_ipv4_oracle(input, host, detail);
    check_spellings(input, host, detail);
    check_origin(input, host, detail);
    check_icu_oracle(input, host, detail);
    return 0;
}
