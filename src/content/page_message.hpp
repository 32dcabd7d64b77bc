#pragma once
// The client's end of the page channel: what a page posts through window.ipc.postMessage.
#include <string_view>

#include "app/app_event.hpp"

namespace qmk {

// True for the client's own pages, which it loads from text: the browser core gives them
// an about: or data: address. A site page cannot make its own document look like that (a
// renderer may not navigate the top level to data:, and about:blank gets none of its
// script), whereas blob: and other schemes can carry a foreign page's content.
bool is_builtin_page_url(std::string_view sender_url);

// Logs the message (its first 120 characters) and posts Retry or Paste when it asks for
// one. The request counts only from a sender allowed to make it: the built-in pages and
// the site's own pages (home host or a subdomain); any other page could otherwise make
// the client read the system clipboard into it. A refused request is only logged.
void handle_page_message(std::string_view message, std::string_view sender_url,
                         const AppEventPoster& post);

} // namespace qmk
