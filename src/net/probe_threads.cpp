#include "net/probe_threads.hpp"

#include <thread>

#include "net/probe.hpp"
#include "net/probe_reporting.hpp"
#include "platform/thread_name.hpp"

namespace qmk {

void network_watcher(std::string home_url, AppEventPoster post) {
    name_this_thread("orvane-watcher");
    watch_network(
        post, [&home_url] { return probe_connectivity(home_url); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

void retry_probe(std::string home_url, AppEventPoster post) {
    probe_and_report(post, [&home_url] { return probe_connectivity(home_url); });
}

} // namespace qmk
