#include "settings/config_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/process_paths.hpp"
#include "platform/text.hpp"
#include "settings/address_file.hpp"
#include "settings/config.hpp"
#include "settings/own_files_posix.hpp"
#include "settings/system_config_dir_posix.hpp"
#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

std::optional<std::string> read_whole_file(int fd) {
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            close(fd);
            if (got < 0) {
                return std::nullopt;
            }
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// A file someone else could have planted or changed counts as absent, here as in every
// other folder: the search goes on as if it were not there.
std::optional<std::string> read_config_file(const std::string& path) {
    const int fd = posix::open_config_file(path);
    if (fd < 0) {
        return std::nullopt;
    }
    return read_whole_file(fd);
}

bool config_file_exists(const std::string& path) {
    const int fd = posix::open_config_file(path);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

std::vector<ConfigPlace> places_for(const char* beside_name, const char* system_name) {
    return config_places(exe_dir(), system_config_dir(), beside_name, system_name);
}

} // namespace

// The first file found decides; beside the executable a file that yields no address still
// decides (the built-in address then), while in the system folder the package's file of
// comments gives way to the next name.
std::string settle_home_url() {
    for (const ConfigPlace& place : places_for(ADDRESS_FILE_NAME, SYSTEM_ADDRESS_FILE_NAME)) {
        for (const std::string& name : place.names) {
            const auto bytes = read_config_file(join_path(place.dir, name, '/'));
            if (!bytes) {
                continue;
            }
            const auto address = address_in_file(*bytes);
            if (address || place.file_without_address_decides) {
                return address.value_or(DEFAULT_HOME_URL);
            }
        }
    }
    return DEFAULT_HOME_URL;
}

bool settle_debug_mode() {
    for (const ConfigPlace& place : places_for(DEBUG_MARKER_NAME, SYSTEM_DEBUG_MARKER_NAME)) {
        for (const std::string& name : place.names) {
            if (config_file_exists(join_path(place.dir, name, '/'))) {
                return true;
            }
        }
    }
    return false;
}

} // namespace qmk
