#pragma once
// Whether the document the client loaded from text (NavigateToString) is the browser
// core's current document. Its address proves nothing: the core calls every such document
// about:blank (its navigation reports a data: address), and so it calls a blank page that
// any other navigation opens. Only the order of events tells them apart.
#include <string_view>

namespace qmk {

class TextDocumentTimeline {
public:
    // The client has just handed the core a document as text.
    void text_requested();
    // The core raised NavigationStarting for `url`; `proceeds` is false when the
    // navigation was cancelled, which leaves the current document as it was.
    void navigation_starting(std::string_view url, bool proceeds);
    // From the text request until a navigation other than its own starts: the document
    // loaded from text is current, or is about to replace the one before it.
    bool text_document_current() const { return state_ != State::None; }

private:
    // Requested: waiting for the text document's own NavigationStarting.
    enum class State { None, Requested, Shown };
    State state_ = State::None;
};

} // namespace qmk
