// Who may use the data directory: this start, the running client it hands over to, or
// nobody because another user's client holds it.
#include "app/client_start.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

bool settle_data_dir_owner(const StartHooks& hooks, const std::string& data_dir) {
    switch (hooks.claim_data_dir(data_dir)) {
    case InstanceVerdict::SwitchToHolder:
        if (hooks.switch_to_holder) {
            hooks.switch_to_holder();
        }
        diag_log("客户端已在运行，切换到已打开的窗口");
        return false;
    case InstanceVerdict::OtherUser:
        hooks.show_error(IN_USE_BY_OTHER_USER_TEXT);
        return false;
    case InstanceVerdict::Run:
        return hooks.keep_claim();
    }
    return true;
}

} // namespace qmk
