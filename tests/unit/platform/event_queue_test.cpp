#include "platform/event_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using qmk::EventQueue;

struct Tagged {
    int thread;
    int seq;
};

TEST(EventQueue, ManyPostersLoseNothingAndKeepEachPostersOrder) {
    constexpr int THREADS = 8;
    constexpr int EACH = 20000;
    std::atomic<int> wakes{0};
    EventQueue<Tagged> q([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&q, t] {
            for (int i = 0; i < EACH; ++i) {
                ASSERT_TRUE(q.push({t, i}));
            }
        });
    }
    // Consume while the posters run, as the loop does.
    std::vector<int> next(THREADS, 0);
    int received = 0;
    while (received < THREADS * EACH) {
        if (auto e = q.pop()) {
            ASSERT_EQ(e->seq, next[e->thread]) << "thread " << e->thread;
            ++next[e->thread];
            ++received;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_FALSE(q.pop().has_value());
    EXPECT_EQ(wakes.load(), THREADS * EACH);
}

TEST(EventQueue, ClosedQueueRefusesPostsDropsWaitingEventsAndDoesNotWake) {
    int wakes = 0;
    EventQueue<int> q([&] { ++wakes; });
    ASSERT_TRUE(q.push(1));
    ASSERT_TRUE(q.push(2));
    EXPECT_EQ(q.pop(), 1);
    q.close();
    EXPECT_TRUE(q.closed());
    EXPECT_FALSE(q.pop().has_value());
    EXPECT_FALSE(q.push(3));
    EXPECT_FALSE(q.pop().has_value());
    EXPECT_EQ(wakes, 2);
}

TEST(EventQueue, MoveOnlyEventsPassThrough) {
    EventQueue<std::unique_ptr<int>> q(nullptr);
    ASSERT_TRUE(q.push(std::make_unique<int>(7)));
    auto e = q.pop();
    ASSERT_TRUE(e && *e);
    EXPECT_EQ(**e, 7);
}

} // namespace
