#include "platform/text_document_timeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of the core's timeline: "text" is the client's NavigateToString, "start URL"
// a NavigationStarting that proceeds, "cancel URL" one that the client cancelled.
struct Step {
    const char* event;
    bool current_after;
};

void apply(qmk::TextDocumentTimeline& t, std::string_view event) {
    if (event == "text") {
        t.text_requested();
    } else if (event.starts_with("start ")) {
        t.navigation_starting(event.substr(6), true);
    } else if (event.starts_with("cancel ")) {
        t.navigation_starting(event.substr(7), false);
    } else {
        FAIL() << "unknown step " << event;
    }
}

TEST(TextDocumentTimeline, CurrentFromTheTextRequestUntilTheNextNavigationStarts) {
    const char* data = "start data:text/html;charset=utf-8;base64,PHA+";
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the loading page, then the site",
         {{"text", true}, {data, true}, {"start https://www.orvane.cn/", false}}},
        {"before any text a blank page is not the client's",
         {{"start about:blank", false}, {data, false}}},
        {"the runtime may report the text document as about:blank",
         {{"text", true}, {"start about:blank", true}, {"start about:blank", false}}},
        {"a page that opens about:blank over the client's page",
         {{"text", true}, {data, true}, {"start about:blank", false}}},
        {"a late start of a navigation begun before the text request",
         {{"start https://www.orvane.cn/", false},
          {"text", true},
          {"start https://www.orvane.cn/", true},
          {data, true},
          {"start https://www.orvane.cn/", false}}},
        {"a cancelled navigation leaves the client's page in place",
         {{"text", true},
          {data, true},
          {"cancel javascript:alert(1)", true},
          {"start https://www.orvane.cn/", false}}},
        {"the offline page shown again over itself",
         {{"text", true},
          {data, true},
          {"text", true},
          {data, true},
          {"start https://www.orvane.cn/", false}}},
        {"a data: start without a request is not the client's",
         {{"text", true}, {data, true}, {"start https://evil.example/", false}, {data, false}}},
    };
    for (const auto& c : cases) {
        qmk::TextDocumentTimeline t;
        EXPECT_FALSE(t.text_document_current()) << c.name;
        int i = 0;
        for (const auto& step : c.steps) {
            apply(t, step.event);
            EXPECT_EQ(t.text_document_current(), step.current_after)
                << c.name << ", step " << i << ": " << step.event;
            ++i;
        }
    }
}

} // namespace
