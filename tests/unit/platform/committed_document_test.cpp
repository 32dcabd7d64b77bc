#include "platform/committed_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qmk::CommittedDocument;

// "text" is show_text, "commit URL" a commit the filter allows, "refuse URL" one it
// refuses. Starts, failures and downloads are not steps: they reach the class not at all.
void apply(CommittedDocument& d, std::string_view step) {
    if (step == "text") {
        d.text_requested();
    } else if (step.starts_with("commit ")) {
        d.committed(step.substr(7), true);
    } else if (step.starts_with("refuse ")) {
        d.committed(step.substr(7), false);
    } else {
        FAIL() << "unknown step " << step;
    }
}

struct Case {
    const char* name;
    std::vector<const char*> steps;
    const char* source;
    bool own_page;
};

TEST(CommittedDocument, TheIdentityIsTheLastCommitAndTheOwnPageOnlyTheTextCommit) {
    const std::vector<Case> cases = {
        {"nothing committed yet", {}, "", false},
        {"text requested, not yet committed", {"text"}, "", false},
        {"the text document committed", {"text", "commit about:blank"}, "about:blank", true},
        {"a data: address counts as the text's too",
         {"text", "commit data:text/html,x"},
         "data:text/html,x",
         true},
        {"the site replaces it",
         {"text", "commit about:blank", "commit http://s/"},
         "http://s/",
         false},
        // A load begun before the request commits first; the text still replaces it.
        {"an earlier load commits in between",
         {"commit http://s/", "text", "commit http://s/slow", "commit about:blank"},
         "about:blank",
         true},
        {"the built-in page's request raced by a site load that commits",
         {"text", "commit http://s/"},
         "http://s/",
         false},
        // A blank page opened after the text document was shown is no page of the client's.
        {"a later blank page",
         {"text", "commit about:blank", "commit about:blank"},
         "about:blank",
         false},
        {"without a request blank is foreign", {"commit about:blank"}, "about:blank", false},
        {"a refused commit is nobody",
         {"commit http://s/", "refuse file:///etc/passwd"},
         "",
         false},
        {"a refused text-like commit does not use up the request",
         {"text", "refuse about:blank", "commit about:blank"},
         "about:blank",
         true},
    };
    for (const Case& c : cases) {
        CommittedDocument d;
        for (const char* s : c.steps) {
            apply(d, s);
        }
        EXPECT_EQ(d.current().source, c.source) << c.name;
        EXPECT_EQ(d.current().own_page, c.own_page) << c.name;
        EXPECT_EQ(d.current().serial, c.steps.size() - std::count(c.steps.begin(), c.steps.end(),
                                                                  std::string_view("text")))
            << c.name;
    }
}

TEST(CommittedDocument, AMessageCountsOnlyFromADocumentOfTheCommittedOrigin) {
    CommittedDocument d;
    EXPECT_FALSE(d.sent_by_current("about:blank")) << "nothing committed";
    d.committed("http://127.0.0.1:8080/slow", true);
    const std::vector<std::pair<const char*, bool>> stamps = {
        {"http://127.0.0.1:8080/slow", true},
        {"http://127.0.0.1:8080/other?q#f", true}, // after pushState
        {"HTTP://127.0.0.1:8080", true},
        {"http://127.0.0.2:8080/slow", false}, // the page before the commit
        {"http://127.0.0.1:8081/slow", false},
        {"https://127.0.0.1:8080/slow", false},
        {"http://127.0.0.1:8080.evil/", false},
        {"http://127.0.0.1:8080@evil/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [stamp, accepted] : stamps) {
        EXPECT_EQ(d.sent_by_current(stamp), accepted) << stamp;
    }
    d.committed("file:///x", false);
    EXPECT_FALSE(d.sent_by_current("file:///x")) << "a refused document sends nothing";
}

TEST(CommittedDocument, OriginPrefixes) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"http://a.b:1/p?q", "http://a.b:1"},
        {"HTTPS://A.B", "https://a.b"},
        {"about:blank", "about:"},
        {"data:text/html,<p>", "data:"},
        {"http://u@h/#x", "http://u@h"},
        {"nocolon", ""},
        {":x", ""},
        {"1http://a/", ""},
    };
    for (const auto& [url, prefix] : cases) {
        EXPECT_EQ(qmk::origin_prefix(url), prefix) << url;
    }
}

} // namespace
