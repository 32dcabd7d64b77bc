#pragma once
// The data directory's removal after the run, inside the client's own process.
#include <string>

namespace qmk {

// Removes the directory with everything in it, at once: called once the browser engine's
// processes have gone (or their wait ran out), when nothing holds the folder any more.
// A link inside is removed as a link and never followed. A failure is logged.
void remove_data_dir_now(const std::string& dir);

} // namespace qmk
