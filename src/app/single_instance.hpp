#pragma once
// One client per data folder. Two clients on one data directory would empty it under each
// other at start and delete it under each other at close, so a start first claims a named
// object derived from the directory's path and gives way to whoever holds it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/wait_mode.hpp"

namespace qmk {

// "OrvaneClient-" + 16 hexadecimal digits of a hash of `full_path`: the same for every
// spelling of one folder that differs only in letter case, "/" for "\" or trailing
// separators. The caller upper-cases the path by the system's rules first; ASCII letters are
// folded here as well so that the name never depends on that step alone.
std::u16string instance_guard_name(std::u16string_view full_path);

// The hash behind the name, never 0: the mark on the holder's window.
std::uint64_t instance_guard_key(std::u16string_view full_path);

// What claiming the named object found.
enum class GuardClaim {
    Taken,  // nobody held it: this start owns the data directory
    Held,   // a client of this user holds it, or its cleanup still runs
    Denied, // it exists but cannot be opened: a client of another user holds it
};

enum class InstanceVerdict {
    Run,            // go on with the start (also after waiting the cleanup out)
    SwitchToHolder, // the holder's window is shown: bring it forward and end this start
    OtherUser,      // tell the user and end this start
};

// A closing client hides its window for two seconds before its cleanup command starts, and
// the command takes about three more; ten seconds cover both with room to spare.
inline constexpr std::chrono::milliseconds HOLDER_WAIT_LIMIT{10000};
inline constexpr std::chrono::milliseconds HOLDER_POLL_INTERVAL{100};

struct InstanceSteps {
    // Claims the object. With `keep` false a held object is let go of again at once (a
    // handle kept while waiting would keep it alive for ever); with `keep` true this start
    // keeps its handle on it, so that its own cleanup later holds it too.
    std::function<GuardClaim(bool keep)> claim;
    // Whether the holder has a visible window (a starting client has none before its reveal,
    // a closing one has hidden it).
    std::function<bool()> holder_window_shown;
    std::function<MonoInstant()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Claims, and while the object is held by a client without a shown window, waits for it to
// go or for a window to show, at most HOLDER_WAIT_LIMIT; then runs holding it as well.
InstanceVerdict settle_instance(const InstanceSteps& steps);

} // namespace qmk
