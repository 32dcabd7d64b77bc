#include "browse/navigation_policy.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

namespace qmk {
namespace {

// Compared after cleaning and ASCII lower-casing, in this order.
constexpr std::array<std::string_view, 3> refused_prefixes = {"javascript:", "vbscript:", "file:"};
constexpr std::array<std::string_view, 2> web_schemes = {"http:", "https:"};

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

} // namespace

NavigationVerdict navigation_verdict(std::string_view url) {
    const std::string_view stripped = strip_ends(url);
    if (stripped.empty()) {
        return NavigationVerdict::Allowed;
    }
    const NavigationVerdict verdict =
        starts_with_any(cleaned_lower_head(stripped), refused_prefixes)
            ? NavigationVerdict::Refused
            : NavigationVerdict::Allowed;
    log_verdict(verdict, url);
    return verdict;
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

void handle_new_window_request(std::string_view url, const AppEventPoster& post) {
    if (navigation_verdict(url) != NavigationVerdict::Allowed || !post) {
        return;
    }
    if (auto web = web_address(url)) {
        post(OpenUrl{std::move(*web)}); // a closed loop loses the request; nothing to do
    }
}

} // namespace qmk
