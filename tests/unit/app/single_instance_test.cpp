#include "app/single_instance.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qmk::GuardClaim;
using qmk::InstanceVerdict;

TEST(InstanceGuardName, OneNamePerFolderWhateverItsSpelling) {
    const std::u16string name = qmk::instance_guard_name(u"C:\\Apps\\Orvane\\OrvaneClient");
    EXPECT_EQ(name.size(), std::u16string(u"OrvaneClient-").size() + 16);
    EXPECT_TRUE(name.starts_with(u"OrvaneClient-"));
    for (const char16_t* same : {u"c:\\apps\\orvane\\orvaneclient", u"C:/Apps/Orvane/OrvaneClient",
                                 u"C:\\Apps\\Orvane\\OrvaneClient\\\\"}) {
        EXPECT_EQ(qmk::instance_guard_name(same), name);
    }
    for (const char16_t* other :
         {u"C:\\Apps\\Orvane2\\OrvaneClient", u"D:\\Apps\\Orvane\\OrvaneClient",
          u"C:\\Apps\\Orvane\\OrvaneClient\\sub", u"C:\\Apps\\Orvane\\OrvaneClien"}) {
        EXPECT_NE(qmk::instance_guard_name(other), name);
    }
    // Non-ASCII letters are the system's business (upper-cased before); the units still count.
    EXPECT_NE(qmk::instance_guard_name(u"C:\\用户\\甲\\OrvaneClient"),
              qmk::instance_guard_name(u"C:\\用户\\乙\\OrvaneClient"));
    EXPECT_NE(qmk::instance_guard_name(u"C:\\"), qmk::instance_guard_name(u"C:"));
}

// A scripted holder: what the object and the window look like at each moment of a fake clock.
struct Holder {
    std::optional<std::chrono::milliseconds> gone_at;  // object released (cleanup ended)
    std::optional<std::chrono::milliseconds> shown_at; // window becomes visible
    bool other_user = false;
};

struct Settled {
    InstanceVerdict verdict;
    std::chrono::milliseconds at; // fake time when settled
    std::vector<bool> keeps;      // the `keep` argument of each claim
};

Settled settle(const Holder& h) {
    qmk::MonoInstant t{};
    const qmk::MonoInstant start = t;
    Settled r{};
    qmk::InstanceSteps steps;
    auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(t - start); };
    steps.now = [&] { return t; };
    steps.sleep = [&](std::chrono::milliseconds d) { t += d; };
    steps.claim = [&](bool keep) {
        r.keeps.push_back(keep);
        if (h.other_user) {
            return GuardClaim::Denied;
        }
        return h.gone_at && elapsed() >= *h.gone_at ? GuardClaim::Taken : GuardClaim::Held;
    };
    steps.holder_window_shown = [&] { return h.shown_at && elapsed() >= *h.shown_at; };
    r.verdict = qmk::settle_instance(steps);
    r.at = elapsed();
    return r;
}

TEST(SettleInstance, Verdicts) {
    const struct {
        const char* what;
        Holder holder;
        InstanceVerdict verdict;
        std::chrono::milliseconds earliest, latest;
    } cases[] = {
        {"nobody holds it", {0ms, std::nullopt}, InstanceVerdict::Run, 0ms, 0ms},
        {"holder with a shown window",
         {std::nullopt, 0ms},
         InstanceVerdict::SwitchToHolder,
         0ms,
         0ms},
        {"another user's client", {std::nullopt, 0ms, true}, InstanceVerdict::OtherUser, 0ms, 0ms},
        {"cleanup ends after 4 s", {4000ms, std::nullopt}, InstanceVerdict::Run, 4000ms, 4100ms},
        {"starting holder reveals after 2 s",
         {std::nullopt, 2000ms},
         InstanceVerdict::SwitchToHolder,
         2000ms,
         2100ms},
        {"holder never goes", {std::nullopt, std::nullopt}, InstanceVerdict::Run, 10000ms, 10100ms},
        {"goes just at the limit", {10000ms, std::nullopt}, InstanceVerdict::Run, 10000ms, 10100ms},
    };
    for (const auto& c : cases) {
        const Settled r = settle(c.holder);
        EXPECT_EQ(r.verdict, c.verdict) << c.what;
        EXPECT_GE(r.at, c.earliest) << c.what;
        EXPECT_LE(r.at, c.latest) << c.what;
    }
}

// While waiting, no handle may be kept (it would keep the object alive); after the limit the
// start keeps one, so its own cleanup holds the object in turn.
TEST(SettleInstance, KeepsAHandleOnlyOnceTheWaitIsOver) {
    Settled waited = settle({std::nullopt, std::nullopt});
    ASSERT_GE(waited.keeps.size(), 2u);
    EXPECT_TRUE(waited.keeps.back());
    waited.keeps.pop_back();
    for (bool keep : waited.keeps) {
        EXPECT_FALSE(keep);
    }
    const Settled released = settle({3000ms, std::nullopt});
    for (bool keep : released.keeps) {
        EXPECT_FALSE(keep);
    }
}

} // namespace
