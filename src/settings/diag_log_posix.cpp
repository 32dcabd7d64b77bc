#include "settings/log_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/posix/environment_posix.hpp"
#include "platform/process_paths.hpp"
#include "platform/text.hpp"
#include "settings/log_line.hpp"
#include "settings/own_files_posix.hpp"
#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

// A log that reaches this size is moved aside whole, as the installers' setup log is: the
// file and its one older copy together stay near twice this, however long debug mode stays
// on, and the newest lines are always in the file of the usual name.
constexpr off_t LOG_SIZE_LIMIT = 1024 * 1024;
constexpr const char* OLD_LOG_FILE_NAME = "客户端诊断.old.log";

std::string old_log_path(const std::string& path) {
    const std::size_t sep = path.find_last_of('/');
    return path.substr(0, sep == std::string::npos ? 0 : sep + 1) + OLD_LOG_FILE_NAME;
}

// Threads of this process take turns at the size check and the move, so that two of them
// never move the log aside one after the other and lose the older copy.
std::mutex& rotation_turn() {
    static std::mutex m;
    return m;
}

// Moves the full log aside when `fd` (open on it) shows the size limit reached, and opens
// the new file; gives the descriptor to write to. The move only happens while the name still
// leads to the file that was measured: another client may have moved it already.
int rotated_if_full(int fd, const std::string& path) {
    struct stat open_st {};
    if (fstat(fd, &open_st) != 0 || open_st.st_size < LOG_SIZE_LIMIT) {
        return fd;
    }
    struct stat named {};
    if (lstat(path.c_str(), &named) == 0 && named.st_ino == open_st.st_ino &&
        named.st_dev == open_st.st_dev) {
        std::rename(path.c_str(), old_log_path(path).c_str());
    }
    close(fd);
    return posix::open_log_file(path, true);
}

std::optional<std::string> log_file_beside(const std::string& exe_folder) {
    // Only a log already there is kept on: the client never makes files beside itself,
    // where an installed copy's folder belongs to the package manager. A link, a file of
    // another user or one others can write is passed over.
    std::string beside = join_path(exe_folder, LOG_FILE_NAME, '/');
    const int fd = posix::open_log_file(beside, false);
    if (fd < 0) {
        return std::nullopt;
    }
    close(fd);
    return beside;
}

std::optional<std::string> log_file_in_state_home() {
    const auto state =
        xdg_state_home(posix::environment_text("XDG_STATE_HOME"), posix::environment_text("HOME"));
    if (!state) {
        return std::nullopt;
    }
    const std::string folder = *state + "/" + STATE_DIR_NAME;
    if (!posix::ensure_private_dir(folder)) {
        return std::nullopt;
    }
    std::string path = folder + "/" + LOG_FILE_NAME;
    const int fd = posix::open_log_file(path, true);
    if (fd < 0) {
        return std::nullopt;
    }
    close(fd);
    return path;
}

} // namespace

std::optional<std::string> settle_log_file_path() {
    if (const auto dir = exe_dir()) {
        if (auto beside = log_file_beside(*dir)) {
            return beside;
        }
    }
    return log_file_in_state_home();
}

std::uint64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// O_APPEND moves to the end and writes in one step, so the lines of concurrent writers
// (threads or processes) never mix or overwrite each other; one write call per line, which a
// regular file takes whole. The file is opened per line so that it may be deleted or moved
// away under a running client, and each open checks again that it is still the user's own.
void append_log_line(const std::string& path, const std::string& line) {
    int fd = posix::open_log_file(path, true);
    if (fd < 0) {
        return;
    }
    {
        std::lock_guard turn(rotation_turn());
        fd = rotated_if_full(fd, path);
    }
    if (fd < 0) {
        return;
    }
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
    close(fd);
}

} // namespace qmk
