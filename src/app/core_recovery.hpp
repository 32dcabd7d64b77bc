#pragma once
// What the client does when a process of the browser core fails: the runtime's failure
// kinds sorted into the few reactions the client has, and the limit on re-creating the
// core so that a runtime that keeps dying ends in a dialog instead of a restart loop.
namespace qmk {

inline constexpr int MAX_CORE_RECREATIONS = 3;

enum class CoreRecovery {
    None,         // a helper process failed; the runtime restarts it itself
    Reload,       // the page's renderer is gone or hung: show the page again
    RecreateCore, // the browser process is gone: the core is dead, build a new one
    GiveUp,       // the browser process died once more than the limit allows
};

// `runtime_kind`: a ProcessFailureKind as the event carries it, a number; `recreations`: how many
// times this run has already re-created the core.
CoreRecovery core_recovery(int runtime_kind, int recreations);

} // namespace qmk
