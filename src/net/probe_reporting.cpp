#include "net/probe_reporting.hpp"

#include <optional>
#include <string>

#include "settings/diag_log.hpp"

namespace qmk {

void watch_network(const AppEventPoster& post, const ProbeFunction& probe,
                   const SleepFunction& sleep) {
    std::optional<bool> remembered; // none yet: the first result always counts as a change
    while (true) {
        const bool online = probe();
        if (remembered != online) {
            diag_log(std::string("网络状态变化：") + (online ? "可用" : "不可用"));
            if (!post(NetworkChanged{online})) {
                return;
            }
        }
        sleep(WATCH_PAUSE);
        remembered = online;
    }
}

void probe_and_report(const AppEventPoster& post, const ProbeFunction& probe) {
    // A loop that has ended has nobody left to tell; the result is dropped with the thread.
    (void)post(NetworkChanged{probe()});
}

} // namespace qmk
