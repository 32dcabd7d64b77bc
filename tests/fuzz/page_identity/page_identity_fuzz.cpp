// Drives the committed-document identity with the loads an engine goes through and checks
// it against a model that knows which load each document came from: the client's
// navigations and text documents and the pages' own navigations are requested, then each
// commits, fails, is cancelled by a later commit or turns into a download; documents that
// were shown post messages, also after they were replaced. Properties:
//  - the identity is the last committed document's address (empty when the filter refused
//    it or nothing committed), with a serial that changed at every commit and only then;
//  - it is the client's own page exactly when that document is one of the client's text
//    loads (unless a page committed a blank document of its own while a text document was
//    on its way, the one case order cannot tell, after which the check is left out);
//  - a message is taken as the current document's only when its stamp has the origin of
//    the current, allowed document, and always when it is that document's own stamp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "platform/committed_document.hpp"

namespace {

using qmk::CommittedDocument;
using qmk::fuzz::check;
using qmk::fuzz::visible;

// Addresses a load can have, each with its origin written out by hand: the site and its
// other pages, a foreign site, the text document's about:blank and data: forms, the
// filter's refused kinds. Documents of one origin may message as one another (pushState
// changes the address within it), never across origins.
struct Address {
    const char* url;
    const char* origin;
};
constexpr Address ADDRESSES[] = {
    {"http://127.0.0.1:8080/", "site"},
    {"http://127.0.0.1:8080/slow", "site"},
    {"HTTP://127.0.0.1:8080/x#y", "site"},
    {"http://127.0.0.2:8080/", "attacker"},
    {"https://127.0.0.1:8080/", "site over https"},
    {"http://127.0.0.1:8081/", "site's other port"},
    {"about:blank", "blank"},
    {"data:text/html,<p>", "data"},
    {"file:///etc/passwd", "file"},
    {"javascript:alert(1)", "script"},
    {"http://127.0.0.1:8080@evil/", "evil"},
    {"", ""},
};
constexpr std::size_t URL_COUNT = sizeof ADDRESSES / sizeof ADDRESSES[0];

std::string origin_of(const std::string& url) {
    for (const Address& a : ADDRESSES) {
        if (url == a.url) {
            return a.origin;
        }
    }
    return "";
}

bool refused(const std::string& url) {
    return url.starts_with("file:") || url.starts_with("javascript:");
}

bool text_like(const std::string& url) {
    return url.starts_with("about:") || url.starts_with("data:");
}

struct Load {
    std::string url;
    bool text = false; // the client's show_text
    bool page = false; // started by a page
};

struct Model {
    CommittedDocument doc;
    std::vector<Load> in_flight;    // in the order requested
    std::vector<std::string> shown; // every committed address, for stale messages
    std::string current;            // "" before the first commit and when refused
    bool current_text = false;
    std::uint64_t commits = 0;
    bool ambiguous = false;
    std::uint64_t texts_outstanding = 0;

    void request(Load l) {
        if (l.text) {
            doc.text_requested();
            ++texts_outstanding;
        }
        in_flight.push_back(std::move(l));
    }
    // The load at `i` commits: those requested before it were replaced by it.
    void commit(std::size_t i) {
        const Load l = in_flight[i];
        in_flight.erase(in_flight.begin(), in_flight.begin() + std::ptrdiff_t(i) + 1);
        const bool allowed = !refused(l.url);
        if (l.page && text_like(l.url) && texts_outstanding > 0) {
            ambiguous = true;
        }
        if (l.text && texts_outstanding > 0) {
            --texts_outstanding;
        }
        doc.committed(l.url, allowed);
        ++commits;
        current = allowed ? l.url : "";
        current_text = allowed && l.text;
        shown.push_back(l.url);
    }
    void drop(std::size_t i) { in_flight.erase(in_flight.begin() + std::ptrdiff_t(i)); }

    void check_identity() const {
        const CommittedDocument::Identity& id = doc.current();
        check(id.source == current, "the identity is the last committed document's",
              "identity " + visible(id.source) + " committed " + visible(current));
        check(id.serial == commits, "the serial changes at each commit and only then",
              std::to_string(id.serial) + " vs " + std::to_string(commits));
        if (!ambiguous) {
            check(id.own_page == current_text, "the own page is the client's text load",
                  "own " + std::to_string(id.own_page) + " for " + visible(current));
        }
    }
    void check_message(const std::string& stamp) const {
        const bool taken = doc.sent_by_current(stamp);
        const bool same_origin = !current.empty() && origin_of(current) == origin_of(stamp);
        check(taken == same_origin, "a message counts only from the current document's origin",
              "stamp " + visible(stamp) + " current " + visible(current));
        if (stamp == current && !current.empty()) {
            check(taken, "the current document's own message counts", visible(stamp));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Model m;
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        const std::uint8_t op = data[at] % 8, arg = data[at + 1];
        const std::string url = ADDRESSES[arg % URL_COUNT].url;
        const std::size_t pick = m.in_flight.empty() ? 0 : arg % m.in_flight.size();
        switch (op) {
        case 0: // the client navigates: to its home or a page's new-window address, a web one
            if (!text_like(url)) {
                m.request({url, false, false});
            }
            break;
        case 1: // the client shows a text document, about:blank or data: as the engine says
            m.request({arg & 1 ? "about:blank" : "data:text/html,<p>", true, false});
            break;
        case 2: // a page navigates the top level; the engine refuses data: there itself
            if (!url.starts_with("data:")) {
                m.request({url, false, true});
            }
            break;
        case 3:
            if (!m.in_flight.empty()) {
                m.commit(pick);
            }
            break;
        case 4: // failed
        case 5: // cancelled before it committed
        case 6: // became a download
            if (!m.in_flight.empty()) {
                m.drop(pick);
            }
            break;
        case 7: // a document shown at some time posts a message
            if (!m.shown.empty()) {
                m.check_message(m.shown[arg % m.shown.size()]);
            }
            m.check_message(url);
            break;
        }
        m.check_identity();
    }
    return 0;
}
