// A page message may come from any frame of any page; only the client's own page and the
// site's pages may make the client read the clipboard or retry. Properties:
//  - a message posts at most one event: Retry only when it names "retry", Paste only when
//    it names "paste", and only for a trusted sender: a site page, or a built-in page while
//    the client's own page is current;
//  - every message logs one "页面消息 " line of bounded length, with no control character,
//    line or paragraph separator or right-to-left override left in it;
//  - for senders put together here around a home origin (http or https, a host of letters
//    and digits, its default port or another): the home's host, in any spelling that
//    canonicalises to it (letter case, a trailing dot, percent escapes, full-width letters,
//    ideographic full stops, tabs and line breaks the browser removes), and its subdomains
//    are the site when they have the home's scheme and effective port, written or not. A
//    host that merely ends in the home host's letters, the home host followed by another
//    domain, the home host in user information, behind a backslash, query or fragment,
//    the other web scheme, another port and other schemes are not; about: and data:
//    senders are trusted exactly while the own page is current;
//  - whatever the sender, a site address has the home's scheme and port and a host that is
//    the home host or ends in "." and the home host.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "content/page_message.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/url_host.hpp"
#include "site/origin_rule.hpp"
#include "support/fake_settings.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

enum class Sender {
    same,
    subdomain,
    glued,
    followed,
    userinfo,
    backslash,
    query,
    other_scheme,
    builtin,
    raw,
    other_web_scheme,
    other_port,
    last = other_port
};

// How the sender writes a host that names the home host.
enum class Spelling {
    plain,
    upper,
    trailing_dot,
    percent,
    full_width,
    ideographic_stop,
    tab,
    last = tab
};

enum class HomePort { implied, written_default, other, last = other };

constexpr std::string_view FOREIGN = "evil-x"; // no home label holds a "-"

std::string label_from(std::string_view bytes, std::size_t max) {
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (char c : bytes.substr(0, max)) {
        out += letters[static_cast<unsigned char>(c) % letters.size()];
    }
    return out.empty() ? "a" : out;
}

std::string path_from(std::string_view bytes) {
    static constexpr std::string_view chars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._~-?=&#%";
    std::string out = "/";
    for (char c : bytes) {
        out += chars[static_cast<unsigned char>(c) % chars.size()];
    }
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return s;
}

// A host of ASCII letters, digits and dots written another way the browser reads as the same
// host.
std::string spelled(const std::string& host, Spelling spelling) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const auto first = static_cast<unsigned char>(host[0]);
    switch (spelling) {
    case Spelling::plain:
        return host;
    case Spelling::upper:
        return upper(host);
    case Spelling::trailing_dot:
        return host + ".";
    case Spelling::percent:
        return std::string{'%', HEX[first >> 4], HEX[first & 15]} + host.substr(1);
    case Spelling::full_width: {
        // U+FF01..U+FF5E are the full-width forms of "!".."~", U+FF01 + (c - 0x21).
        const unsigned wide = 0xFF01 + first - 0x21;
        return std::string{static_cast<char>(0xE0 | wide >> 12),
                           static_cast<char>(0x80 | (wide >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (wide & 0x3F))} +
               host.substr(1);
    }
    case Spelling::ideographic_stop: {
        std::string out;
        for (char c : host) {
            out += c == '.' ? std::string("\xE3\x80\x82") : std::string(1, c);
        }
        return out;
    }
    case Spelling::tab:
        return host.substr(0, 1) + "\t\n" + host.substr(1);
    }
    return host;
}

struct Home {
    std::string scheme;
    std::string host;
    std::uint16_t port;
    HomePort port_kind;

    std::uint16_t default_port() const { return scheme == "https" ? 443 : 80; }

    // The authority's port part as the home address writes it, or as a sender may write the
    // same effective port.
    std::string port_text(bool sender_writes_default) const {
        if (port_kind == HomePort::other || sender_writes_default) {
            return ":" + std::to_string(port);
        }
        return "";
    }

    std::string url() const {
        return scheme + "://" + host + port_text(port_kind == HomePort::written_default) + "/";
    }
};

struct Parts {
    std::string label;
    std::string path;
    Spelling spelling;
    bool flip;
};

std::string sender_url(Sender kind, const Home& home, const Parts& p) {
    const std::string foreign(FOREIGN);
    const std::string origin_start = home.scheme + "://";
    const std::string port = home.port_text(p.flip);
    switch (kind) {
    case Sender::same:
        return origin_start + spelled(home.host, p.spelling) + port + p.path;
    case Sender::subdomain:
        return origin_start + p.label + "." + spelled(home.host, p.spelling) + port + p.path;
    case Sender::glued:
        return origin_start + p.label + home.host + port + p.path;
    case Sender::followed:
        return origin_start + home.host + "." + foreign + port + p.path;
    case Sender::userinfo:
        return origin_start + home.host + (p.flip ? ":pw@" : "@") + foreign + port + p.path;
    case Sender::backslash:
        return origin_start + foreign + "\\@" + home.host + port + p.path;
    case Sender::query:
        return origin_start + foreign + (p.flip ? "?@" : "#@") + home.host + port + p.path;
    case Sender::other_scheme:
        return (p.flip ? "ftp://" : "file://") + home.host + p.path;
    case Sender::builtin:
        return p.flip ? "about:blank" : "data:text/html;charset=utf-8," + p.path;
    case Sender::other_web_scheme:
        return (home.scheme == "https" ? "http://" : "https://") + home.host + port + p.path;
    case Sender::other_port:
        return origin_start + home.host + ":" + std::to_string(home.port ^ 1) + p.path;
    case Sender::raw:
        break;
    }
    return {};
}

bool is_site_kind(Sender kind) {
    return kind == Sender::same || kind == Sender::subdomain;
}

bool has_line_control(std::string_view line) {
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return true;
        }
    }
    for (std::string_view separator : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAE"}) {
        if (line.find(separator) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

struct Posted {
    int retry = 0;
    int paste = 0;
    int other = 0;
};

Posted deliver(std::string_view message, std::string_view sender, bool own_page_current,
               const std::optional<qmk::WebOrigin>& home) {
    Posted p;
    qmk::handle_page_message(message, sender, own_page_current, home, [&](qmk::AppEvent e) {
        if (std::holds_alternative<qmk::Retry>(e)) {
            ++p.retry;
        } else if (std::holds_alternative<qmk::Paste>(e)) {
            ++p.paste;
        } else {
            ++p.other;
        }
        return true;
    });
    return p;
}

void check_message(std::string_view message, std::string_view sender, bool own_page_current,
                   const std::optional<qmk::WebOrigin>& home, const Posted& p,
                   const std::string& detail) {
    const auto log = qmk::test::log_lines();
    qmk::test::clear_log();
    // 120 characters of the message at most, each at most six bytes once escaped ("\u0000").
    check(log.size() == 1 && log[0].starts_with("页面消息 ") && log[0].size() <= 13 + 6 * 120,
          "one bounded log line per message", detail);
    check(!has_line_control(log[0]), "the message cannot break or turn the log line", detail);
    check(p.other == 0 && p.retry + p.paste <= 1, "at most one Retry or Paste", detail);
    if (p.retry) {
        check(message.find("\"retry\"") != std::string_view::npos, "Retry only when asked", detail);
    }
    if (p.paste) {
        check(message.find("\"paste\"") != std::string_view::npos, "Paste only when asked", detail);
    }
    if (p.retry + p.paste > 0) {
        check((own_page_current && qmk::is_builtin_page_url(sender)) ||
                  qmk::is_site_url(sender, home),
              "only a site page, or the own page while current, gets its request", detail);
    }
}

// The rule's result checked against the origin itself, for any sender.
void check_site_origin(std::string_view sender, const qmk::WebOrigin& home,
                       const std::string& detail) {
    if (!qmk::is_site_url(sender, home)) {
        return;
    }
    const auto origin = qmk::web_origin(sender);
    check(origin.has_value(), "a site address has an origin", detail);
    std::string_view host = origin->host;
    std::string_view site = home.host;
    host = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
    site = site.ends_with('.') ? site.substr(0, site.size() - 1) : site;
    check(origin->scheme == home.scheme && origin->port == home.port,
          "a site address has the home's scheme and port", detail);
    check(host == site || (host.ends_with(site) && host.size() > site.size() &&
                           host[host.size() - site.size() - 1] == '.'),
          "a site address's host is the home host or a subdomain of it",
          detail + "\nhost: " + visible(origin->host));
}

template <typename E> E pick(FuzzedDataProvider& in) {
    return static_cast<E>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(E::last)));
}

Home home_from(FuzzedDataProvider& in, bool https, HomePort port_kind) {
    Home home;
    home.scheme = https ? "https" : "http";
    home.port_kind = port_kind;
    home.host = label_from(in.ConsumeRandomLengthString(12), 12);
    for (int extra = in.ConsumeIntegralInRange<int>(0, 2); extra > 0; --extra) {
        home.host += "." + label_from(in.ConsumeRandomLengthString(8), 8);
    }
    // A last label that is a number (decimal, or hexadecimal after "0x") makes the host an
    // IPv4 address, which has no subdomains.
    const std::size_t last = home.host.rfind('.') + 1;
    if (home.host[last] >= '0' && home.host[last] <= '9') {
        home.host.insert(last, "q");
    }
    home.port = port_kind == HomePort::other ? 8443 : home.default_port();
    return home;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto kind = pick<Sender>(in);
    const int action = in.ConsumeIntegralInRange<int>(0, 2);
    Parts parts;
    parts.flip = in.ConsumeBool();
    parts.spelling = pick<Spelling>(in);
    const bool https = in.ConsumeBool();
    const auto port_kind = pick<HomePort>(in);
    const bool own_page_current = in.ConsumeBool();
    const Home home = home_from(in, https, port_kind);
    parts.label = label_from(in.ConsumeRandomLengthString(8), 8);
    parts.path = path_from(in.ConsumeRandomLengthString(40));
    std::string message = in.ConsumeRandomLengthString(300);
    if (action == 1) {
        message = "{\"action\":\"retry\"}";
    } else if (action == 2) {
        message = "{\"action\":\"paste\"}";
    }
    const std::string sender =
        kind == Sender::raw ? in.ConsumeRemainingBytesAsString() : sender_url(kind, home, parts);

    const auto home_origin = qmk::web_origin(home.url());
    const std::string detail = "message: " + visible(message) + "\nsender: " + visible(sender) +
                               "\nhome: " + visible(home.url()) +
                               "\nown page current: " + (own_page_current ? "yes" : "no");
    check(home_origin == qmk::WebOrigin{home.scheme, home.host, home.port},
          "the home's origin is its scheme, host and effective port", detail);
    check(qmk::is_site_url(home.url(), home_origin), "the home page is the site", detail);

    qmk::test::clear_log();
    const Posted p = deliver(message, sender, own_page_current, home_origin);
    check_message(message, sender, own_page_current, home_origin, p, detail);
    check_site_origin(sender, *home_origin, detail);
    if (kind != Sender::raw && action != 0) {
        const bool trusted = is_site_kind(kind) || (kind == Sender::builtin && own_page_current);
        check(p.retry + p.paste == (trusted ? 1 : 0),
              "a request counts exactly for the site's pages and the current own page", detail);
    }
    return 0;
}
