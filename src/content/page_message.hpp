#pragma once
// The client's end of the page channel: what a page posts through window.ipc.postMessage.
#include <optional>
#include <string_view>

#include "events/app_event.hpp"
#include "platform/url_host.hpp"

namespace qmk {

// True for the address the browser core gives the client's own pages, which it loads from
// text: about: or data:. The address alone proves nothing (any blank page has it), so it
// counts only while the page loaded from text is current.
bool is_builtin_page_url(std::string_view url);

// Whether the page at `url` may ask for a retry or a paste and receive the clipboard:
// pages of the site (the scheme, port and host of `home`, the home URL's origin, or a
// subdomain), and the client's own page while `own_page_current` (the document loaded from
// text is the current one).
bool is_trusted_page(std::string_view url, bool own_page_current,
                     const std::optional<WebOrigin>& home);

// Logs the message (its first 120 characters) and posts Retry or Paste when it asks for
// one and the sender is a trusted page; any other page could otherwise make the client
// read the system clipboard into it. A refused request is only logged.
void handle_page_message(std::string_view message, std::string_view sender_url,
                         bool own_page_current, const std::optional<WebOrigin>& home,
                         const AppEventPoster& post);

} // namespace qmk
