#include "browse/navigation_policy.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"

namespace qmk {
namespace {

// Compared after ASCII lower-casing, in this order.
constexpr std::array<std::string_view, 3> refused_prefixes = {"javascript:", "vbscript:", "file:"};

constexpr std::size_t longest_refused_prefix() {
    std::size_t n = 0;
    for (std::string_view p : refused_prefixes) {
        n = std::max(n, p.size());
    }
    return n;
}

bool has_refused_prefix(std::string_view trimmed) {
    // Only the head of the address can match, so only the head is lower-cased: a document
    // shown from text arrives here as a data: address of several megabytes.
    const std::string head = ascii_lower(trimmed.substr(0, longest_refused_prefix()));
    return std::any_of(refused_prefixes.begin(), refused_prefixes.end(),
                       [&](std::string_view p) { return head.starts_with(p); });
}

void log_verdict(NavigationVerdict verdict, std::string_view trimmed) {
    // The line would copy the whole address; without debug mode nobody reads it.
    if (!debug_mode()) {
        return;
    }
    std::string line = verdict == NavigationVerdict::Allowed ? "导航允许 " : "导航拒绝 ";
    line.append(trimmed);
    diag_log(line);
}

} // namespace

NavigationVerdict navigation_verdict(std::string_view url) {
    const std::string_view trimmed = trim_unicode_white_space(url);
    if (trimmed.empty()) {
        return NavigationVerdict::Allowed;
    }
    const NavigationVerdict verdict =
        has_refused_prefix(trimmed) ? NavigationVerdict::Refused : NavigationVerdict::Allowed;
    log_verdict(verdict, trimmed);
    return verdict;
}

bool should_cancel_navigation(std::string_view url) {
    return navigation_verdict(url) == NavigationVerdict::Refused;
}

void handle_new_window_request(std::string_view url, const AppEventPoster& post) {
    // "http" is tested on the address as received, not trimmed: a padded address is no
    // web address the main view should be sent to.
    if (navigation_verdict(url) == NavigationVerdict::Allowed && url.starts_with("http") && post) {
        post(OpenUrl{std::string(url)}); // a closed loop loses the request; nothing to do
    }
}

} // namespace qmk
