#include "app/core_recovery.hpp"

#include "platform/web_view.hpp"

namespace qmk {

CoreRecovery core_recovery(int runtime_kind, int recreations) {
    switch (static_cast<ProcessFailureKind>(runtime_kind)) {
    case ProcessFailureKind::BrowserProcessExited:
        return recreations < MAX_CORE_RECREATIONS ? CoreRecovery::RecreateCore
                                                  : CoreRecovery::GiveUp;
    case ProcessFailureKind::RenderProcessExited:
    case ProcessFailureKind::RenderProcessUnresponsive:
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
