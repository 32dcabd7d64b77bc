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
//    line breaks and outer spaces are around it.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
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
    return 0;
}
