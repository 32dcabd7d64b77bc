#include "browse/navigation_policy.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"
#include "site/origin_rule.hpp"

namespace qmk {
namespace {

// Compared after cleaning and ASCII lower-casing, in this order.
constexpr std::array<std::string_view, 3> refused_prefixes = {"javascript:", "vbscript:", "file:"};
constexpr std::array<std::string_view, 2> web_schemes = {"http:", "https:"};
// What an engine that has no handlers of its own for other programs shows as a document.
constexpr std::array<std::string_view, 5> shown_schemes = {
    "http:", "https:", "about:", "data:", "blob:"};

constexpr std::size_t longest_refused_prefix() {
    std::size_t n = 0;
    for (std::string_view p : refused_prefixes) {
        n = std::max(n, p.size());
    }
    return n;
}

bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

// A browser strips C0 controls and spaces at both ends before it parses an address; the
// Unicode white space the filter has always trimmed goes with them. Both kinds may be
// interleaved ("\u3000\x00javascript:"), so the two trims repeat until neither finds more.
std::string_view strip_ends(std::string_view url) {
    for (;;) {
        const std::size_t before = url.size();
        url = trim_unicode_white_space(url);
        while (!url.empty() && is_c0_or_space(url.front())) {
            url.remove_prefix(1);
        }
        while (!url.empty() && is_c0_or_space(url.back())) {
            url.remove_suffix(1);
        }
        if (url.size() == before) {
            return url;
        }
    }
}

// The parser also drops every tab, CR and LF inside the address, so "java\tscript:" is a
// script address to the browser whatever the text looks like.
std::string without_tabs_and_newlines(std::string_view url, std::size_t limit) {
    std::string out;
    for (char c : url) {
        if (out.size() >= limit) {
            break;
        }
        if (!is_tab_or_newline(c)) {
            out.push_back(c);
        }
    }
    return out;
}

// Only the head of the address decides, so only the head is cleaned and lower-cased: a
// document shown from text arrives here as a data: address of several megabytes.
std::string cleaned_lower_head(std::string_view stripped) {
    return ascii_lower(without_tabs_and_newlines(stripped, longest_refused_prefix()));
}

bool starts_with_any(std::string_view text, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(p); });
}

void log_verdict(NavigationVerdict verdict, std::string_view url) {
    // The line copies the whole address, so it is built only when the log is written. The
    // address as received (only its outer white space trimmed), with anything that could
    // break or disguise the line made visible.
    diag_log([&] {
        std::string line = verdict == NavigationVerdict::Allowed ? "导航允许 " : "导航拒绝 ";
        line += log_address(trim_unicode_white_space(url));
        return line;
    });
}

const char* refusal_line(NewWindowVerdict verdict) {
    switch (verdict) {
    case NewWindowVerdict::NoUserGesture:
        return "新窗口拒绝（无用户操作） ";
    case NewWindowVerdict::NotSitePage:
        return "新窗口拒绝（非站点页面） ";
    case NewWindowVerdict::FromOtherOrigin:
        return "新窗口拒绝（来自框架） ";
    case NewWindowVerdict::Allowed:
        break;
    }
    return "";
}

bool same_origin(std::string_view a, std::string_view b) {
    const std::optional<WebOrigin> oa = web_origin(a);
    return oa && oa == web_origin(b);
}

} // namespace

namespace {

NavigationVerdict unlogged_verdict(std::string_view stripped) {
    return starts_with_any(cleaned_lower_head(stripped), refused_prefixes)
               ? NavigationVerdict::Refused
               : NavigationVerdict::Allowed;
}

} // namespace

NavigationVerdict navigation_verdict(std::string_view url) {
    const std::string_view stripped = strip_ends(url);
    if (stripped.empty()) {
        return NavigationVerdict::Allowed;
    }
    const NavigationVerdict verdict = unlogged_verdict(stripped);
    log_verdict(verdict, url);
    return verdict;
}

bool allowed_at_commit(std::string_view url) {
    const std::string_view stripped = strip_ends(url);
    if (stripped.empty() || unlogged_verdict(stripped) == NavigationVerdict::Allowed) {
        return true;
    }
    log_verdict(NavigationVerdict::Refused, url);
    return false;
}

ViewNavigation view_navigation(std::string_view url, bool gesture_on_site) {
    const std::string_view stripped = strip_ends(url);
    if (stripped.empty()) {
        return ViewNavigation::Proceed;
    }
    const std::string head = cleaned_lower_head(stripped);
    if (starts_with_any(head, refused_prefixes) || starts_with_any(head, shown_schemes)) {
        return navigation_verdict(url) == NavigationVerdict::Allowed ? ViewNavigation::Proceed
                                                                     : ViewNavigation::Refuse;
    }
    // The engine would replace the page by its own error page: the page stays, and only
    // the mail program, on the user's own click on the site, gets what it was for.
    log_verdict(NavigationVerdict::Refused, url);
    return gesture_on_site && head.starts_with("mailto:") ? ViewNavigation::OpenMailProgram
                                                          : ViewNavigation::Refuse;
}

bool should_cancel_navigation(std::string_view url) {
    return navigation_verdict(url) == NavigationVerdict::Refused;
}

std::optional<std::string> web_address(std::string_view url) {
    const std::string_view stripped = strip_ends(url);
    if (!starts_with_any(cleaned_lower_head(stripped), web_schemes)) {
        return std::nullopt;
    }
    return without_tabs_and_newlines(stripped, stripped.size());
}

NewWindowVerdict new_window_verdict(const NewWindowRequest& request,
                                    const std::optional<WebOrigin>& home) {
    if (!request.user_initiated) {
        return NewWindowVerdict::NoUserGesture;
    }
    if (!is_site_url(request.top_document, home)) {
        return NewWindowVerdict::NotSitePage;
    }
    if (request.source && !same_origin(*request.source, request.top_document)) {
        return NewWindowVerdict::FromOtherOrigin;
    }
    return NewWindowVerdict::Allowed;
}

void handle_new_window_request(const NewWindowRequest& request,
                               const std::optional<WebOrigin>& home, const AppEventPoster& post) {
    if (const NewWindowVerdict v = new_window_verdict(request, home);
        v != NewWindowVerdict::Allowed) {
        diag_log([&] {
            return refusal_line(v) + escape_log_text(trim_unicode_white_space(request.url));
        });
        return;
    }
    if (navigation_verdict(request.url) != NavigationVerdict::Allowed || !post) {
        return;
    }
    if (auto web = web_address(request.url)) {
        post(OpenUrl{std::move(*web)}); // a closed loop loses the request; nothing to do
    }
}

} // namespace qmk
