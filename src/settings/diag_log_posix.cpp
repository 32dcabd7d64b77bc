#include "settings/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/posix/environment_posix.hpp"
#include "platform/process_paths.hpp"
#include "platform/text.hpp"
#include "settings/config.hpp"
#include "settings/data_dir.hpp"
#include "settings/log_line.hpp"
#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

// O_APPEND moves to the end and writes in one step for every write, so the lines of
// concurrent writers (threads or processes) never mix or overwrite each other; the file is
// opened per line so that it may be deleted or moved away under a running client.
int open_for_append(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

} // namespace

std::optional<std::string> settle_log_file_path() {
    if (const auto dir = exe_dir()) {
        std::string beside = join_path(*dir, LOG_FILE_NAME, '/');
        const int fd = open_for_append(beside);
        if (fd >= 0) {
            close(fd);
            return beside;
        }
    }
    // Not tried and no folder made for it: the data directory is this folder whenever the
    // executable's own folder is not writable, and start-up creates it.
    if (const auto home = xdg_data_home(posix::environment_text("XDG_DATA_HOME"),
                                        posix::environment_text("HOME"))) {
        return *home + "/" + DATA_DIR_NAME + "/" + LOG_FILE_NAME;
    }
    return std::nullopt;
}

std::uint64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// One write call per line: a regular file takes it whole, so a line is never split between
// two appends. A signal arriving before anything was written only asks for a retry.
void append_log_line(const std::string& path, const std::string& line) {
    const int fd = open_for_append(path);
    if (fd < 0) {
        return;
    }
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
    close(fd);
}

} // namespace qmk
