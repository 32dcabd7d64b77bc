#pragma once
// Which files and folders the client takes as the user's own. The folder beside the
// executable may be one that other users can write (a shared or unpacked copy), so a file
// found there is used only when nobody but the user (or, for configuration, root) can have
// put it there or changed it; everything else is looked at as if it were absent.
#include <sys/stat.h>

#include <string>

namespace qmk::posix {

// Whose files count: configuration may also come from the administrator.
enum class Owners { User, UserOrRoot };

// Owned as `owners` allows and writable by nobody else (no group or other write bit).
bool is_owned_and_private(const struct stat& st, Owners owners);

// Opens a configuration file for reading, or gives -1. The file must be a regular file that
// passes is_owned_and_private(UserOrRoot); a link in its place may point elsewhere (an
// administrator's shared copy), but only a link of the user's or root's is followed.
int open_config_file(const std::string& path);

// Opens the log file for appending, or gives -1: never through a link, and only a regular
// file of the user's that no one else can write. With `create` a missing file is made with
// mode 0600.
int open_log_file(const std::string& path, bool create);

// Creates `path` and its missing parents, each with mode 0700 as the base directory rules
// ask of folders made for user data. Returns 0 or the error of the last step.
int create_private_dirs(const std::string& path);

// True when `path` is a directory (not a link) owned by the user; a group or other
// permission on it is taken away, so that only the user can reach what it holds.
bool make_dir_private(const std::string& path);

// create_private_dirs, then make_dir_private.
bool ensure_private_dir(const std::string& path);

} // namespace qmk::posix
