#include "platform/committed_document.hpp"

#include "platform/text.hpp"

namespace qmk {

namespace {

bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The text document's commit reports about:blank (its base address) or a data: address.
// The engine refuses top-level data: navigations from pages; a page's own top-level
// about:blank, committed while a text document is on its way, would be taken for it, but
// that empty document carries none of the page's script, which ended with the page.
bool text_like(std::string_view url) {
    const std::string lower = ascii_lower(url.substr(0, 6));
    return lower.starts_with("about:") || lower.starts_with("data:");
}

} // namespace

void CommittedDocument::text_requested() {
    ++texts_pending_;
}

void CommittedDocument::committed(std::string_view url, bool allowed) {
    ++current_.serial;
    // A text-like commit while a request is pending is a text document's own. Another
    // commit before it belongs to a load begun before the request, which the text load
    // still replaces, so the request stays pending.
    const bool own = allowed && texts_pending_ > 0 && text_like(url);
    if (own) {
        --texts_pending_;
    }
    current_.own_page = own;
    current_.source = allowed ? std::string(url) : std::string();
}

bool CommittedDocument::sent_by_current(std::string_view href) const {
    if (current_.source.empty()) {
        return false;
    }
    const std::string mine = origin_prefix(current_.source);
    return !mine.empty() && mine == origin_prefix(href);
}

std::string origin_prefix(std::string_view url) {
    std::size_t colon = 0;
    while (colon < url.size() && is_scheme_char(url[colon], colon == 0)) {
        ++colon;
    }
    if (colon == 0 || colon >= url.size() || url[colon] != ':') {
        return {};
    }
    if (url.substr(colon + 1, 2) != "//") {
        return ascii_lower(url.substr(0, colon + 1));
    }
    const std::size_t end = url.find_first_of("/?#", colon + 3);
    return ascii_lower(url.substr(0, end == std::string_view::npos ? url.size() : end));
}

} // namespace qmk
