// The start-up's decision on the data directory, for every verdict of the claim: a start
// that hands over or meets another user's client ends without touching the directory, one
// that runs goes on only when its edition still holds the claim.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client_start.hpp"
#include "support/fake_settings.hpp"

namespace qmk::test {
namespace {

using ::testing::ElementsAreArray;

struct Case {
    const char* name;
    InstanceVerdict verdict;
    bool claim_held;
    bool goes_on;
    std::vector<std::string> calls;
    std::vector<std::string> log;
};

// Every hook the step may call writes what it was called with, so a wrong branch shows as a
// call too many or too few.
StartHooks recording(std::vector<std::string>& calls, const Case& c) {
    StartHooks h;
    h.claim_data_dir = [&calls, &c](const std::string& dir) {
        calls.push_back("claim " + dir);
        return c.verdict;
    };
    h.switch_to_holder = [&calls] { calls.emplace_back("switch"); };
    h.keep_claim = [&calls, &c] {
        calls.emplace_back("keep");
        return c.claim_held;
    };
    h.show_error = [&calls](const std::string& text) { calls.push_back("error " + text); };
    return h;
}

TEST(DataDirOwner, EachVerdictEndsOrGoesOnWithItsOwnSteps) {
    const std::string other_user = std::string("error ") + IN_USE_BY_OTHER_USER_TEXT;
    const Case cases[] = {
        {"handover",
         InstanceVerdict::SwitchToHolder,
         true,
         false,
         {"claim /d", "switch"},
         {"客户端已在运行，切换到已打开的窗口"}},
        {"other user", InstanceVerdict::OtherUser, true, false, {"claim /d", other_user}, {}},
        {"run holding", InstanceVerdict::Run, true, true, {"claim /d", "keep"}, {}},
        {"run unheld", InstanceVerdict::Run, false, false, {"claim /d", "keep"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_log();
        std::vector<std::string> calls;
        EXPECT_EQ(settle_data_dir_owner(recording(calls, c), "/d"), c.goes_on);
        EXPECT_THAT(calls, ElementsAreArray(c.calls));
        EXPECT_THAT(log_lines(), ElementsAreArray(c.log));
    }
}

TEST(DataDirOwner, AnEditionThatAskedTheHolderAlreadyOnlyLogsTheHandover) {
    std::vector<std::string> calls;
    const Case c{"handover", InstanceVerdict::SwitchToHolder, true, false, {}, {}};
    StartHooks h = recording(calls, c);
    h.switch_to_holder = nullptr;
    clear_log();
    EXPECT_FALSE(settle_data_dir_owner(h, "/d"));
    EXPECT_THAT(calls, ElementsAreArray({"claim /d"}));
    EXPECT_THAT(log_lines(), ElementsAreArray({"客户端已在运行，切换到已打开的窗口"}));
}

} // namespace
} // namespace qmk::test
