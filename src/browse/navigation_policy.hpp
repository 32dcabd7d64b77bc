#pragma once
// What the view may navigate to and which windows it may open. The view shows one site in
// one window: script and local-file addresses are refused, and a page's request for a new
// window is carried out in the main view (web addresses) or dropped.
#include <optional>
#include <string>
#include <string_view>

#include "events/app_event.hpp"

namespace qmk {

enum class NavigationVerdict { Allowed, Refused };

// The test shared by navigations and new-window requests. The address is judged as a
// browser reads it: C0 controls, spaces and Unicode white space stripped at both ends, and
// tab, CR and LF removed everywhere. Logs "导航允许 <url>" or "导航拒绝 <url>" with the
// address as received (outer white space trimmed, control characters shown as escapes); an
// address that cleaning leaves empty is allowed without a line. Addresses of several
// megabytes (the data: address WebView2 reports for a document shown from text) are judged
// without being copied.
NavigationVerdict navigation_verdict(std::string_view url);

// NavigationStarting of the view's top-level document: true when the navigation must be
// cancelled.
bool should_cancel_navigation(std::string_view url);

// A navigation of a view whose engine shows web documents only and hands nothing to other
// programs itself (the Linux edition's): an address it cannot show (mailto:, tel:,
// ms-settings: and the like) would replace the page with the engine's error page, so it is
// refused with the filter's "导航拒绝 <url>" line; a mailto: address is given to the mail
// program instead when the user's gesture on a site page started it. Other addresses get
// the filter's verdict and line.
enum class ViewNavigation { Proceed, Refuse, OpenMailProgram };
ViewNavigation view_navigation(std::string_view url, bool gesture_on_site);

// The same test once more as a top-level document commits, for loads the engine began
// without asking first: true when the document may stay. Logs only a refusal, with the
// line above; the allowed start was logged already.
bool allowed_at_commit(std::string_view url);

// The address cleaned as above when its scheme is http: or https: (any letter case); else
// nothing. "httpx://" and "http-evil:" are no web addresses.
std::optional<std::string> web_address(std::string_view url);

// NewWindowRequested: runs the filter and, for an allowed web address, posts OpenUrl with
// the cleaned address so the main view shows it. The request itself is always refused: the
// adapter marks it handled and gives WebView2 no new window.
void handle_new_window_request(std::string_view url, const AppEventPoster& post);

} // namespace qmk
