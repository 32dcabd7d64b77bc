#include "settings/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_paths.hpp"
#include "platform/text.hpp"
#include "settings/address_file.hpp"
#include "settings/diag_log.hpp"
#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

constexpr const char* DEBUG_MARKER_NAME = "调试模式.txt";

// Following a link is intended: an administrator may point the file at a shared copy.
bool is_existing_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<std::string> read_whole_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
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

// The first folder that holds the file decides; a file there that yields no address still
// decides (the built-in address then), so what an administrator sees beside the executable
// is what the client uses.
std::optional<std::string> first_config_file(const char* name) {
    for (const std::string& dir : config_dirs(exe_dir())) {
        std::string path = join_path(dir, name, '/');
        if (is_existing_file(path)) {
            return path;
        }
    }
    return std::nullopt;
}

std::string settle_home_url() {
    const auto path = first_config_file(ADDRESS_FILE_NAME);
    if (!path) {
        return DEFAULT_HOME_URL;
    }
    const auto bytes = read_whole_file(*path);
    if (!bytes) {
        return DEFAULT_HOME_URL;
    }
    const AddressFileReading reading = read_address_file(*bytes);
    if (reading.foreign_encoding) {
        // Written before the banner line that names the built-in address instead.
        diag_log(ADDRESS_FILE_IGNORED_LOG);
    }
    return reading.address.value_or(DEFAULT_HOME_URL);
}

bool settle_debug_mode() {
    return first_config_file(DEBUG_MARKER_NAME).has_value();
}

} // namespace

// Function-local statics: the first caller computes, concurrent first callers block until
// it is done, and later calls only read the settled value.
const std::string& home_url() {
    static const std::string url = settle_home_url();
    return url;
}

const std::optional<WebOrigin>& home_origin() {
    static const std::optional<WebOrigin> origin = web_origin(home_url());
    return origin;
}

bool debug_mode() {
    static const bool on = settle_debug_mode();
    return on;
}

} // namespace qmk
