#pragma once
// The machine-wide configuration folder the client reads.
#include <string>

namespace qmk {

// SYSTEM_CONFIG_DIR in the client. Defined alone in its own library, so that a test program
// that defines this function itself (to hand its own folder instead of the machine's /etc)
// links its definition and never this one.
std::string system_config_dir();

} // namespace qmk
