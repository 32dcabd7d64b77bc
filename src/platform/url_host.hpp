#pragma once
// Hosts and origins of web addresses in the form the browser core reports them: the host
// canonicalised as a WHATWG URL parser does (IDNA to punycode, IPv4 numbers in every form to
// dotted decimal, IPv6 compressed, lower case). Comparing anything else against what the
// core reports would make the site's own pages look foreign, and the reverse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// The canonical form of the host part of an http(s) address (between the authority's "@"
// and its port), or none when it is not a valid host. Unicode labels are mapped with the
// part of the IDNA tables that holds without the full Unicode data: ASCII and full-width
// forms, the ideographic full stops, capital Latin-1, Greek and Cyrillic letters, and the
// letters of common scripts that stay as they are (Latin-1, Greek, Cyrillic, kana, CJK
// ideographs, Hangul). Any other code point is refused rather than guessed at, so such a
// host never matches anything; so is a host text longer than 1024 bytes.
std::optional<std::string> canonical_host(std::string_view host_text);

// Scheme (lower case), canonical host and effective port of a web address.
struct WebOrigin {
    std::string scheme; // "http" or "https"
    std::string host;   // an IPv6 literal keeps its brackets
    std::uint16_t port = 0;

    bool operator==(const WebOrigin&) const = default;
};

// The origin of an http or https address, cleaned first as the browser does (C0 controls
// and spaces cut at both ends, tabs and line breaks removed everywhere); none for any other
// scheme or an address whose authority is not valid.
std::optional<WebOrigin> web_origin(std::string_view url);

} // namespace qmk
