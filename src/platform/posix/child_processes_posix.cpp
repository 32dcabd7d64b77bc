#include "platform/posix/child_processes_posix.hpp"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qmk::posix {

namespace {

// The parent of the process whose /proc/<pid>/stat this is and whether it still runs.
bool is_running_child(const std::string& stat_path, const std::string& self) {
    std::ifstream stat(stat_path);
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    return ppid == self && state != "Z";
}

} // namespace

bool has_running_children() {
    DIR* proc = opendir("/proc");
    if (!proc) {
        return false;
    }
    const std::string self = std::to_string(getpid());
    bool found = false;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        if (is_running_child(std::string("/proc/") + e->d_name + "/stat", self)) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace qmk::posix
