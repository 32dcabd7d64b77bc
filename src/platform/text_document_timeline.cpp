#include "platform/text_document_timeline.hpp"

#include "platform/text.hpp"

namespace qmk {

void TextDocumentTimeline::text_requested() {
    state_ = State::Requested;
}

void TextDocumentTimeline::navigation_starting(std::string_view url, bool proceeds) {
    if (!proceeds) {
        return;
    }
    // The text document's own navigation reports a data: address (about:blank on some
    // runtimes), and a page cannot start a top-level data: navigation, so the first such
    // start after the request is the client's own. Until it comes, other starts belong to
    // navigations begun before the request (the core raises the event some time after the
    // call); once it has come, any start ends the text document's time.
    const std::string lower = ascii_lower(url);
    const bool text_like = lower.starts_with("data:") || lower.starts_with("about:");
    if (state_ == State::Requested) {
        if (text_like) {
            state_ = State::Shown;
        }
        return;
    }
    state_ = State::None;
}

} // namespace qmk
