#include "net/bounded_lookup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qmk::SocketAddress;

SocketAddress v4(std::uint8_t last) {
    SocketAddress a;
    a.address = {127, 0, 0, last};
    return a;
}

// A resolver that answers only when the test opens its gate; it counts its calls. Shared
// with the look-up threads, which may outlive a test that failed.
struct GatedResolver {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<int> returned{0};

    qmk::Resolver resolver(std::vector<SocketAddress> answer) {
        return [self = this, answer](const std::string&) {
            ++self->calls;
            std::unique_lock lock(self->m);
            self->cv.wait(lock, [&] { return self->open; });
            ++self->returned;
            return answer;
        };
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    // The look-up threads are done with the resolver once the `expected` calls have been made
    // and every call has returned. A look-up thread may not have reached the resolver yet
    // when its caller's budget ran out, so the calls themselves are waited for too.
    void wait_until_idle(int expected = 1) {
        for (auto until = Clock::now() + 10s;
             (calls < expected || returned < calls) && Clock::now() < until;) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // Polls until the resolver has been asked `n` times (or a generous deadline passed).
    void wait_for_calls(int n) {
        for (auto until = Clock::now() + 10s; calls < n && Clock::now() < until;) {
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(BoundedLookup, GivesTheAnswerThatComesWithinTheBudget) {
    qmk::BoundedLookup lookup([](const std::string& name) {
        return name == "two" ? std::vector{v4(1), v4(2)} : std::vector<SocketAddress>{};
    });
    const auto start = Clock::now();
    EXPECT_EQ(lookup.find("two", 5s), (std::vector{v4(1), v4(2)}));
    EXPECT_TRUE(lookup.find("unknown", 5s).empty());
    EXPECT_LT(Clock::now() - start, 1s); // an answer ends the wait at once
}

TEST(BoundedLookup, AHangingResolverCostsTheBudgetAndItsLateAnswerIsDropped) {
    static GatedResolver gate; // outlives the look-up thread, whatever happens here
    qmk::BoundedLookup lookup(gate.resolver({v4(1)}));
    const auto start = Clock::now();
    EXPECT_TRUE(lookup.find("slow", 200ms).empty());
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 1s);
    gate.release();
    gate.wait_until_idle();
    EXPECT_EQ(gate.calls, 1);
}

TEST(BoundedLookup, CallersOfANameUnderWayShareItsLookUp) {
    static GatedResolver gate;
    qmk::BoundedLookup lookup(gate.resolver({v4(7)}));
    // Two probes in a row meet the same hanging look-up: no second resolver call.
    EXPECT_TRUE(lookup.find("slow", 50ms).empty());
    EXPECT_TRUE(lookup.find("slow", 50ms).empty());
    EXPECT_EQ(gate.calls, 1);

    // A caller still waiting when the answer comes gets it.
    auto waiting = std::async(std::launch::async, [&] { return lookup.find("slow", 10s); });
    std::this_thread::sleep_for(50ms);
    gate.release();
    EXPECT_EQ(waiting.get(), std::vector{v4(7)});
    gate.wait_until_idle();
    EXPECT_EQ(gate.calls, 1);

    // Once answered, the next caller asks the resolver afresh.
    EXPECT_EQ(lookup.find("slow", 10s), std::vector{v4(7)});
    EXPECT_EQ(gate.calls, 2);
}

// Concurrent probes of one name all wait for the one look-up: its answer must release every
// one of them at once, not one while the others sit out their budget.
TEST(BoundedLookup, EveryCallerWaitingForALookUpGetsItsAnswer) {
    static GatedResolver gate;
    qmk::BoundedLookup lookup(gate.resolver({v4(9)}));
    constexpr int WAITERS = 4;
    std::atomic<int> asking{0};
    std::vector<std::future<std::vector<SocketAddress>>> waiters;
    for (int i = 0; i < WAITERS; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] {
            ++asking;
            return lookup.find("shared", 20s);
        }));
    }
    for (auto until = Clock::now() + 10s; asking < WAITERS && Clock::now() < until;) {
        std::this_thread::sleep_for(1ms);
    }
    gate.wait_for_calls(1);
    // Time for the callers that have announced themselves to reach their wait; one that is
    // later finds the answer already there, which hides a fault but never invents one.
    std::this_thread::sleep_for(100ms);
    const auto released = Clock::now();
    gate.release();
    for (auto& w : waiters) {
        // A caller nobody woke still gets the answer, but only when its budget runs out.
        const bool answered = w.wait_until(released + 10s) == std::future_status::ready;
        ASSERT_TRUE(answered) << "a caller was left to wait out its budget";
        EXPECT_EQ(w.get(), std::vector{v4(9)});
    }
    gate.wait_until_idle();
    EXPECT_EQ(gate.calls, 1);
}

TEST(BoundedLookup, DifferentNamesDoNotWaitForEachOther) {
    static GatedResolver gate;
    const auto hanging = gate.resolver({});
    qmk::BoundedLookup lookup([hanging](const std::string& name) {
        return name == "hang" ? hanging(name) : std::vector{v4(3)};
    });
    EXPECT_TRUE(lookup.find("hang", 20ms).empty());
    const auto start = Clock::now();
    EXPECT_EQ(lookup.find("fast", 5s), std::vector{v4(3)});
    EXPECT_LT(Clock::now() - start, 1s);
    gate.release();
    gate.wait_until_idle();
}

TEST(BoundedLookup, AResolverThatThrowsHasNoAnswer) {
    qmk::BoundedLookup lookup([](const std::string&) -> std::vector<SocketAddress> {
        throw std::runtime_error("resolver broke");
    });
    const auto start = Clock::now();
    EXPECT_TRUE(lookup.find("x", 5s).empty());
    EXPECT_LT(Clock::now() - start, 1s); // the waiter is released, not left to time out
}

TEST(BoundedLookup, ALookUpMayOutliveItsOwner) {
    static GatedResolver gate;
    {
        qmk::BoundedLookup lookup(gate.resolver({v4(1)}));
        EXPECT_TRUE(lookup.find("slow", 10ms).empty());
    }
    gate.release();
    gate.wait_until_idle();
    EXPECT_EQ(gate.returned, 1);
}

} // namespace
