// A page message may come from any frame of any page; only the client's own pages and the
// site's pages may make the client read the clipboard or retry. Properties:
//  - a message posts at most one event: Retry only when it names "retry", Paste only when
//    it names "paste", and only for a sender that is a built-in page or a site page;
//  - every message logs one "页面消息 " line of bounded length;
//  - for senders put together here around a home host of letters and digits: the home host
//    itself (any letter case) and its subdomains are the site, and so are the built-in
//    pages; a host that merely ends in the home host's letters, the home host followed by
//    another domain, the home host in user information, behind a backslash, query or
//    fragment, and other schemes are not;
//  - web_url_host, when it finds a host, gives a lower-case one without "/\?#@", and every
//    site address has a host.
// Ports and http/https mixing are left out: which of them count as the site is the rule's
// own choice.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "content/page_message.hpp"
#include "fuzz/fuzz_check.hpp"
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
    raw
};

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

std::string sender_url(Sender kind, const std::string& host, const std::string& label,
                       const std::string& path, bool flip) {
    const std::string foreign(FOREIGN);
    switch (kind) {
    case Sender::same:
        return "https://" + (flip ? upper(host) : host) + path;
    case Sender::subdomain:
        return "https://" + label + "." + host + path;
    case Sender::glued:
        return "https://" + label + host + path;
    case Sender::followed:
        return "https://" + host + "." + foreign + path;
    case Sender::userinfo:
        return "https://" + host + (flip ? ":pw@" : "@") + foreign + path;
    case Sender::backslash:
        return "https://" + foreign + "\\@" + host + path;
    case Sender::query:
        return "https://" + foreign + (flip ? "?@" : "#@") + host + path;
    case Sender::other_scheme:
        return (flip ? "ftp://" : "file://") + host + path;
    case Sender::builtin:
        return flip ? "about:blank" : "data:text/html;charset=utf-8," + path;
    case Sender::raw:
        break;
    }
    return {};
}

bool is_site_kind(Sender kind) {
    return kind == Sender::same || kind == Sender::subdomain || kind == Sender::builtin;
}

void check_host(std::string_view url) {
    const auto host = qmk::web_url_host(url);
    if (!host) {
        return;
    }
    const std::string detail = "url: " + visible(url) + "\nhost: " + visible(*host);
    check(!host->empty(), "a host found is not empty", detail);
    check(host->find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ/\\?#@") == std::string::npos,
          "a host is lower-case and holds no delimiter", detail);
}

struct Posted {
    int retry = 0;
    int paste = 0;
    int other = 0;
};

Posted deliver(std::string_view message, std::string_view sender) {
    Posted p;
    qmk::handle_page_message(message, sender, [&](qmk::AppEvent e) {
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

void check_message(std::string_view message, std::string_view sender, std::string_view home,
                   const Posted& p) {
    const std::string detail = "message: " + visible(message) + "\nsender: " + visible(sender) +
                               "\nhome: " + visible(home);
    const auto log = qmk::test::log_lines();
    qmk::test::clear_log();
    check(log.size() == 1 && log[0].starts_with("页面消息 ") && log[0].size() <= 13 + 4 * 120,
          "one bounded log line per message", detail);
    check(p.other == 0 && p.retry + p.paste <= 1, "at most one Retry or Paste", detail);
    if (p.retry) {
        check(message.find("\"retry\"") != std::string_view::npos, "Retry only when asked", detail);
    }
    if (p.paste) {
        check(message.find("\"paste\"") != std::string_view::npos, "Paste only when asked", detail);
    }
    if (p.retry + p.paste > 0) {
        check(qmk::is_builtin_page_url(sender) || qmk::is_site_url(sender, home),
              "only a built-in or site page gets its request", detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto kind = static_cast<Sender>(in.ConsumeIntegralInRange<int>(0, 9));
    const int action = in.ConsumeIntegralInRange<int>(0, 2);
    const bool flip = in.ConsumeBool();
    std::string host = label_from(in.ConsumeRandomLengthString(12), 12);
    for (int extra = in.ConsumeIntegralInRange<int>(0, 2); extra > 0; --extra) {
        host += "." + label_from(in.ConsumeRandomLengthString(8), 8);
    }
    const std::string label = label_from(in.ConsumeRandomLengthString(8), 8);
    const std::string path = path_from(in.ConsumeRandomLengthString(40));
    std::string message = in.ConsumeRandomLengthString(300);
    if (action == 1) {
        message = "{\"action\":\"retry\"}";
    } else if (action == 2) {
        message = "{\"action\":\"paste\"}";
    }
    const std::string home = "https://" + host + "/";
    const std::string sender = kind == Sender::raw ? in.ConsumeRemainingBytesAsString()
                                                   : sender_url(kind, host, label, path, flip);

    qmk::test::set_home_url(home);
    qmk::test::clear_log();
    const Posted p = deliver(message, sender);
    check_message(message, sender, home, p);
    check_host(sender);
    if (qmk::is_site_url(sender, home)) {
        check(qmk::web_url_host(sender).has_value(), "a site address has a host",
              "sender: " + visible(sender));
    }
    check(qmk::is_site_url(home, home), "the home page is the site", "home: " + visible(home));
    if (kind != Sender::raw && action != 0) {
        check(p.retry + p.paste == (is_site_kind(kind) ? 1 : 0),
              "a request counts exactly for the site's and the built-in pages",
              "sender: " + visible(sender) + "\nhome: " + visible(home));
    }
    return 0;
}
