#pragma once
// What the view may navigate to and which windows it may open. The view shows one site in
// one window: script and local-file addresses are refused, and a page's request for a new
// window is carried out in the main view (web addresses the user asked for on the site's
// own page) or dropped.
#include <optional>
#include <string>
#include <string_view>

#include "events/app_event.hpp"
#include "platform/new_window_request.hpp"
#include "platform/url_host.hpp"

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

// Whether a new-window request may take the main view, and if not, why. With no address
// bar a page shown in the main view looks like the site, so only the user, working in the
// site's own top-level document, may put one there: a script acting on its own (a timer, a
// load handler) and a framed page of anyone else may not.
enum class NewWindowVerdict {
    Allowed,
    NoUserGesture,   // no click or key press of the user started it
    NotSitePage,     // the top-level document is not a page of the site (`home`'s origin rule)
    FromOtherOrigin, // the asking document is of another origin than the top-level one
};

// The checks in the order above. A source the core names must have the top-level document's
// origin: a same-origin frame could call the top document's window.open anyway, so the
// origin, not the frame, is what counts. Without a named source the gesture and the
// top-level document decide.
NewWindowVerdict new_window_verdict(const NewWindowRequest& request,
                                    const std::optional<WebOrigin>& home);

// NewWindowRequested. A request the verdict refuses is logged as "新窗口拒绝（<reason>）
// <url>" and goes no further. Otherwise the filter runs and, for an allowed web address,
// OpenUrl with the cleaned address is posted so the main view shows it. The request itself
// is always refused: the adapter marks it handled and gives the core no new window.
void handle_new_window_request(const NewWindowRequest& request,
                               const std::optional<WebOrigin>& home, const AppEventPoster& post);

} // namespace qmk
