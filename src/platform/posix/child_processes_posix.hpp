#pragma once
// Whether processes this one started are still running: a browser engine whose helper
// processes are children of the client has ended when none is left.
namespace qmk::posix {

// True while a process whose parent is this one still runs (zombies do not count).
bool has_running_children();

} // namespace qmk::posix
