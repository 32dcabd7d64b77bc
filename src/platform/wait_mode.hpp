#pragma once
// How long the event loop may sleep after an event, and why it woke up. Shared by the
// window toolkit (which carries the waits out) and the event-loop handler (which decides).
#include <chrono>

namespace qmk {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

// The longest a loop in poll mode sleeps between two passes when nothing arrives. Poll means
// "handle whatever arrives without delay", so a post or a window message ends the sleep at
// once; the pause only keeps the closing phase, which polls for seconds, from spinning a core
// while it still re-checks its deadlines about once per frame.
inline constexpr std::chrono::milliseconds POLL_PAUSE{12};

struct WaitMode {
    enum class Kind { Poll, Wait, WaitUntil };
    Kind kind = Kind::Wait;
    MonoInstant deadline{}; // only for WaitUntil

    static WaitMode poll() { return {Kind::Poll, {}}; }
    static WaitMode wait() { return {Kind::Wait, {}}; }
    static WaitMode wait_until(MonoInstant t) { return {Kind::WaitUntil, t}; }
    bool operator==(const WaitMode&) const = default;
};

enum class WakeCause {
    LoopStart,          // delivered once, before anything else
    DeadlineReached,    // a WaitUntil deadline passed
    Poll,               // a pass of the loop in poll mode (after an event or POLL_PAUSE)
    EventBeforeDeadline // woken by an event while waiting
};

} // namespace qmk
