// Plays the client's start for the POSIX settings tests: copied into the folder a case
// needs, it reports what the settings layer settled on or performs one start-up step.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_paths.hpp"
#include "settings/config.hpp"
#include "settings/data_dir.hpp"
#include "settings/data_dir_posix.hpp"
#include "settings/diag_log.hpp"
#include "settings/start_banner.hpp"
#include "settings/system_config_dir_posix.hpp"

// The machine-wide folder is the one the test hands over, never the machine's own /etc: this
// definition takes the place of the client's (see system_config_dir_posix.hpp).
std::string qmk::system_config_dir() {
    return std::getenv("QMK_TEST_SYSTEM_DIR");
}

namespace {

void report() {
    const std::string data_dir = qmk::choose_data_dir();
    std::printf("exe_path=%s\n", qmk::exe_path().value_or("-").c_str());
    std::printf("exe_dir=%s\n", qmk::exe_dir().value_or("-").c_str());
    std::printf("data_dir=%s\n", data_dir.c_str());
    std::printf("home_url=%s\n", qmk::home_url().c_str());
    std::printf("debug=%d\n", qmk::debug_mode() ? 1 : 0);
    std::printf("log=%s\n", qmk::log_file_path().value_or("-").c_str());
}

// The client's order: choose, empty, check, then the banner.
void start() {
    const std::string data_dir = qmk::choose_data_dir();
    qmk::reset_data_dir(data_dir);
    std::printf("private=%d\n", qmk::data_dir_is_private(data_dir) ? 1 : 0);
    qmk::write_start_banner(data_dir);
    report();
}

void log_lines(int threads, int lines, const std::string& tag) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            for (int i = 0; i < lines; ++i) {
                qmk::diag_log(tag + " " + std::to_string(t) + " " + std::to_string(i));
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QMK_TEST_SYSTEM_DIR") == nullptr) {
        std::fprintf(stderr, "QMK_TEST_SYSTEM_DIR must name the test's system folder\n");
        return 2;
    }
    const std::string action = argc > 1 ? argv[1] : "";
    if (action == "report") {
        report();
    } else if (action == "start") {
        start();
    } else if (action == "reset" && argc == 3) {
        qmk::reset_data_dir(argv[2]);
        std::printf("private=%d\n", qmk::data_dir_is_private(argv[2]) ? 1 : 0);
    } else if (action == "log" && argc == 5) {
        log_lines(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    } else {
        std::fprintf(stderr, "usage: report | start | reset DIR | log THREADS LINES TAG\n");
        return 2;
    }
    return 0;
}
