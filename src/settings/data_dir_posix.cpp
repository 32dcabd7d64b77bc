#include "settings/data_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/environment_posix.hpp"
#include "platform/process_paths.hpp"
#include "settings/data_dir_posix.hpp"
#include "settings/own_files_posix.hpp"
#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

// A probe that was created but could not be written stays: it tells nothing about a later
// run, and deleting it could fail for the same reason the write did. O_NOFOLLOW keeps a
// planted link from turning the probe into a write somewhere else.
bool write_probe_succeeds(const std::string& probe_path) {
    const int fd =
        open(probe_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, "x", 1) == 1;
    const bool closed = close(fd) == 0;
    if (ok && closed) {
        unlink(probe_path.c_str());
    }
    return ok && closed;
}

void remove_children(int dir_fd);

// Removes the entry `name` of the open directory `parent_fd`. The entry is looked at and
// opened relative to its parent and never through a link (AT_SYMLINK_NOFOLLOW, O_NOFOLLOW),
// so a link is removed as a link, and a directory swapped for a link between the look and
// the open is refused instead of followed.
void remove_entry(int parent_fd, const char* name) {
    struct stat st {};
    if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(parent_fd, name, 0);
        return;
    }
    const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        remove_children(fd);
    }
    unlinkat(parent_fd, name, AT_REMOVEDIR);
}

// A folder without write or search permission keeps its entries even for its owner; the
// Windows client clears read-only attributes for the same reason. fchmod on the opened
// folder cannot reach anything else. Takes ownership of `dir_fd`.
void remove_children(int dir_fd) {
    struct stat st {};
    if (fstat(dir_fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
        fchmod(dir_fd, st.st_mode | S_IRWXU);
    }
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
        close(dir_fd);
        return;
    }
    // Removing entries while reading may make readdir skip some, so the folder is read
    // again until a pass finds nothing it could remove.
    for (bool removed_any = true; removed_any;) {
        removed_any = false;
        rewinddir(dir);
        while (const dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                continue;
            }
            remove_entry(dirfd(dir), name);
            struct stat left {};
            removed_any |= fstatat(dirfd(dir), name, &left, AT_SYMLINK_NOFOLLOW) != 0;
        }
    }
    closedir(dir);
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The folder itself: a link in its place is removed as a link; only the path's last
// component is protected, the folders above it are the user's choice.
void remove_tree(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.c_str());
        return;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        remove_children(fd);
    }
    rmdir(path.c_str());
}

void write_standard_error(const std::string& text) {
    while (write(STDERR_FILENO, text.data(), text.size()) < 0 && errno == EINTR) {
    }
}

// In a folder others may write, another user could rename the data directory away while
// the engine works in it and put a folder of theirs in its place, unless the sticky bit
// keeps everyone to their own entries.
bool others_cannot_replace_entries(const std::string& folder) {
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 &&
           ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// The folder beside the executable is taken only when nobody else has one there: a folder of
// another user (whose files would stay readable to them), a link, or one others can write
// sends the data to the data home instead. A missing folder is made by this user at start.
bool beside_data_dir_is_usable(const std::string& probe_path) {
    const std::size_t sep = probe_path.find_last_of('/');
    const std::string data_dir = probe_path.substr(0, sep + 1) + DATA_DIR_NAME;
    if (!others_cannot_replace_entries(probe_path.substr(0, sep + 1))) {
        return false;
    }
    struct stat st {};
    if (lstat(data_dir.c_str(), &st) != 0) {
        return errno == ENOENT && write_probe_succeeds(probe_path);
    }
    return S_ISDIR(st.st_mode) && posix::is_owned_and_private(st, posix::Owners::User) &&
           write_probe_succeeds(probe_path);
}

} // namespace

std::string choose_data_dir() {
    DataDirInputs in;
    in.exe_dir = exe_dir();
    in.can_write = beside_data_dir_is_usable;
    in.appdata =
        xdg_data_home(posix::environment_text("XDG_DATA_HOME"), posix::environment_text("HOME"));
    in.separator = '/';
    return choose_data_dir_from(in);
}

void reset_data_dir(const std::string& dir) {
    const std::string path = without_trailing_separators(dir);
    remove_tree(path);
    if (const int err = posix::create_private_dirs(path); err != 0) {
        write_standard_error("数据目录创建失败：" + std::string(std::strerror(err)) + "\n");
    }
}

bool data_dir_is_private(const std::string& dir) {
    return posix::make_dir_private(without_trailing_separators(dir));
}

} // namespace qmk
