// The child action of settings_cleanup_win_test: the client side of the cleanup command.
#include "child_main.hpp"
#include "child_process.hpp"
#include "settings/cleanup_command.hpp"

namespace {

using namespace qmk::test;

// Records its own environment first: the command's must be exactly this plus the one
// variable that carries the directory.
int cleanup(const std::vector<std::string>& a) {
    std::string env;
    for (const auto& e : own_environment()) {
        env += e + "\n";
    }
    write_file(wide(a.at(1)), env);
    qmk::start_cleanup_command(a.at(0));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return qmk::test::test_or_child_main(argc, argv, {{"cleanup", cleanup}});
}
