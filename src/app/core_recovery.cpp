#include "app/core_recovery.hpp"

namespace qmk {

namespace {
// The runtime's numbers for the kinds that need the host.
constexpr int BROWSER_PROCESS_EXITED = 0;
constexpr int RENDER_PROCESS_EXITED = 1;
constexpr int RENDER_PROCESS_UNRESPONSIVE = 2;
} // namespace

CoreRecovery core_recovery(int runtime_kind, int recreations) {
    switch (runtime_kind) {
    case BROWSER_PROCESS_EXITED:
        return recreations < MAX_CORE_RECREATIONS ? CoreRecovery::RecreateCore
                                                  : CoreRecovery::GiveUp;
    case RENDER_PROCESS_EXITED:
    case RENDER_PROCESS_UNRESPONSIVE:
        // A hung renderer may recover by itself, but the user sees a frozen page until
        // then; a reload gives a working one at once.
        return CoreRecovery::Reload;
    default:
        // Frame renderers, GPU, utility and helper processes: the runtime restarts them
        // and the page keeps working.
        return CoreRecovery::None;
    }
}

} // namespace qmk
