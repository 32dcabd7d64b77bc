// The child actions of settings_win_test: each runs part of the start-up sequence in a copy
// of this program placed where the test wants the executable to be.
#include <windows.h>

#include <thread>

#include "child_main.hpp"
#include "child_process.hpp"
#include "settings/config.hpp"
#include "settings/data_dir.hpp"
#include "settings/diag_log.hpp"
#include "settings/start_banner.hpp"

namespace {

using Args = std::vector<std::string>;
using namespace qmk::test;

int choose(const Args& a) {
    write_file(wide(a.at(0)), qmk::choose_data_dir());
    return 0;
}

// Steps 2 to 8 as the entry point runs them.
int startup(const Args& a) {
    const std::string dir = qmk::choose_data_dir();
    qmk::reset_data_dir(dir);
    qmk::write_start_banner(dir);
    write_file(wide(a.at(0)), dir);
    return 0;
}

int reset(const Args& a) {
    qmk::reset_data_dir(a.at(0));
    write_stdout("continued\n");
    return 0;
}

int banner(const Args& a) {
    qmk::write_start_banner(a.at(0));
    return 0;
}

int config(const Args& a) {
    write_file(wide(a.at(0)), qmk::home_url() + "\n" + (qmk::debug_mode() ? "on" : "off"));
    return 0;
}

int log_then_delete(const Args&) {
    qmk::diag_log("第一行");
    DeleteFileW(wide(*qmk::log_file_path()).c_str());
    qmk::diag_log("第二行");
    return 0;
}

// Both threads start logging at once, so they also race for the first settling.
int two_writers(const Args& a) {
    const int count = std::stoi(a.at(0));
    const std::string padding(300, 'x');
    auto writer = [&](char tag) {
        for (int i = 0; i < count; ++i) {
            qmk::diag_log(std::string(1, tag) + " " + std::to_string(i) + " " + padding);
        }
    };
    std::thread first(writer, 'A');
    std::thread second(writer, 'B');
    first.join();
    second.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return qmk::test::test_or_child_main(argc, argv,
                                         {{"choose", choose},
                                          {"startup", startup},
                                          {"reset", reset},
                                          {"banner", banner},
                                          {"config", config},
                                          {"log-then-delete", log_then_delete},
                                          {"two-writers", two_writers}});
}
