#pragma once
// The bodies of the watcher and retry threads, with the probe and the pause passed in so
// the loop's rules can be exercised without sockets or real time.
#include <chrono>
#include <functional>

#include "events/app_event.hpp"

namespace qmk {

using ProbeFunction = std::function<bool()>;
using SleepFunction = std::function<void(std::chrono::milliseconds)>;

// Pause after every probe, so consecutive probes start this much plus one probe apart.
inline constexpr std::chrono::milliseconds WATCH_PAUSE{2000};

// Probes for ever, pausing WATCH_PAUSE after each probe. Every result that differs from the
// previous one (the first always does) is logged "网络状态变化：可用|不可用" and then posted
// as NetworkChanged. Returns when a post fails: the event loop has ended.
void watch_network(const AppEventPoster& post, const ProbeFunction& probe,
                   const SleepFunction& sleep);

// One probe, one NetworkChanged post; a failed post is ignored and nothing is logged.
void probe_and_report(const AppEventPoster& post, const ProbeFunction& probe);

} // namespace qmk
