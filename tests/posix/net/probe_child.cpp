// Plays the client's probe for the POSIX network tests: copied beside an address file, it
// probes once, or runs the watcher until its first report.
#include <chrono>
#include <cstdio>
#include <string>

#include "net/probe.hpp"
#include "net/probe_threads.hpp"
#include "settings/config.hpp"

int main(int argc, char** argv) {
    const std::string action = argc > 1 ? argv[1] : "";
    if (action == "probe") {
        for (const auto& t : qmk::connectivity_targets(qmk::home_url())) {
            std::printf("target=%s:%u\n", t.host.c_str(), t.port);
        }
        std::printf("online=%d\n", qmk::probe_connectivity(qmk::home_url()) ? 1 : 0);
        return 0;
    }
    if (action == "watch") {
        const auto start = std::chrono::steady_clock::now();
        qmk::network_watcher(qmk::home_url(), [&](qmk::AppEvent e) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            std::printf("online=%d after_ms=%lld\n", std::get<qmk::NetworkChanged>(e).online,
                        static_cast<long long>(ms.count()));
            return false; // the loop has ended: the watcher returns
        });
        return 0;
    }
    std::fprintf(stderr, "usage: probe | watch\n");
    return 2;
}
