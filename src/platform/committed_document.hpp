#pragma once
// The top-level document the engine shows, as its commits tell it. A load that has only
// started proves nothing: until it commits, the document before it still runs and can still
// post messages, while the engine already reports the new address. Only a commit replaces
// the document, so only a commit changes the identity handed to the trust rules; loads that
// start, fail, are cancelled or turn into downloads leave it as it was.
#include <cstdint>
#include <string>
#include <string_view>

namespace qmk {

class CommittedDocument {
public:
    struct Identity {
        // The committed address; empty before the first commit and for a refused document.
        std::string source;
        // The document is the one the client last handed over as text.
        bool own_page = false;
        // Changes with every commit, so a caller can tell that the document was replaced
        // while it waited, even by one of the same address.
        std::uint64_t serial = 0;
    };

    // The client has just handed the engine a document as text.
    void text_requested();
    // The top-level load of `url` committed; `allowed` is the navigation filter's verdict
    // on it. A refused document is trusted with nothing until the next commit.
    void committed(std::string_view url, bool allowed);

    const Identity& current() const { return current_; }

    // Whether a message stamped with `href` (the address its document's own bridge read
    // from the document's location) was sent by the current document. The address may
    // differ in path after history.pushState, never in origin, so the two are compared up
    // to the origin; a stamp from a document already replaced fails.
    bool sent_by_current(std::string_view href) const;

private:
    Identity current_;
    // Text documents requested and not committed yet. Each of them may still commit: a
    // second request can reach the engine after the first one's commit.
    std::uint64_t texts_pending_ = 0;
};

// The origin part of an address as the engine writes it: "scheme://authority" for an
// address with an authority, the scheme followed by ':' for one without (about:, data:),
// in lower case; empty when the text has no scheme.
std::string origin_prefix(std::string_view url);

} // namespace qmk
