#include "net/network_watcher.hpp"

#include <thread>

#include "net/probe.hpp"
#include "net/watch_loop.hpp"

namespace qmk {

void network_watcher(AppEventPoster post) {
    watch_network(post, probe_connectivity,
                  [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

void retry_probe(AppEventPoster post) {
    probe_and_report(post, probe_connectivity);
}

} // namespace qmk
