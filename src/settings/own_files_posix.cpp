#include "settings/own_files_posix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qmk::posix {

namespace {

bool owner_allowed(uid_t uid, Owners owners) {
    return uid == geteuid() || (owners == Owners::UserOrRoot && uid == 0);
}

// Keeps `fd` only when what it opened passes `ok`.
template <typename Check> int kept_if(int fd, Check ok) {
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !ok(st)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

bool is_owned_and_private(const struct stat& st, Owners owners) {
    return owner_allowed(st.st_uid, owners) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int open_config_file(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        return -1;
    }
    if (S_ISLNK(link.st_mode) && !owner_allowed(link.st_uid, Owners::UserOrRoot)) {
        return -1;
    }
    // O_NONBLOCK: a planted FIFO must not hold the start up; it is refused below anyway.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return kept_if(fd, [](const struct stat& st) {
        return S_ISREG(st.st_mode) && is_owned_and_private(st, Owners::UserOrRoot);
    });
}

int open_log_file(const std::string& path, bool create) {
    const int flags =
        O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = open(path.c_str(), flags, 0600);
    return kept_if(fd, [](const struct stat& st) {
        return S_ISREG(st.st_mode) && is_owned_and_private(st, Owners::User);
    });
}

int create_private_dirs(const std::string& dir) {
    const std::string path = without_trailing_separators(dir);
    if (mkdir(path.c_str(), 0700) == 0) {
        return 0;
    }
    int err = errno;
    if (err == EEXIST) {
        return is_directory(path) ? 0 : err;
    }
    if (err != ENOENT) {
        return err;
    }
    const std::size_t sep = path.find_last_of('/');
    if (sep == std::string::npos || sep == 0) {
        return err;
    }
    if (const int parent_err = create_private_dirs(path.substr(0, sep)); parent_err != 0) {
        return parent_err;
    }
    if (mkdir(path.c_str(), 0700) == 0) {
        return 0;
    }
    err = errno;
    return err == EEXIST && is_directory(path) ? 0 : err;
}

bool make_dir_private(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int kept = kept_if(
        fd, [](const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == geteuid(); });
    if (kept < 0) {
        return false;
    }
    struct stat st {};
    const bool ok =
        fstat(kept, &st) == 0 && ((st.st_mode & 077) == 0 || fchmod(kept, st.st_mode & 0700) == 0);
    close(kept);
    return ok;
}

bool ensure_private_dir(const std::string& path) {
    return create_private_dirs(path) == 0 && make_dir_private(path);
}

} // namespace qmk::posix
