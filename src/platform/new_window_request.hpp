#pragma once
// A page's request for a new window, in the plain values either browser core can give.
#include <optional>
#include <string>

namespace qmk {

struct NewWindowRequest {
    // The requested address, as the core reports it.
    std::string url;
    // A click or key press of the user started the request, not a script on its own.
    bool user_initiated = false;
    // The address of the document that asked, when the core names one: WebView2's source
    // frame, or the referrer WebKitGTK's request carries (the engine writes it from the asking
    // document; a page may shorten it to its origin or leave it out, never put another in).
    // Nothing when the core does not say; an empty text when it should have and did not.
    std::optional<std::string> source;
    // The address of the view's top-level document when the request came.
    std::string top_document;
};

} // namespace qmk
