#include "settings/config.hpp"

#include <windows.h>

#include "platform/process_paths.hpp"
#include "platform/win32/unique_handle_win.hpp"
#include "platform/win32/wide.hpp"
#include "settings/address_file.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

namespace {

constexpr const char* DEBUG_MARKER_NAME = "调试模式.txt";

std::optional<std::string> read_whole_file(const std::string& path) {
    const win::UniqueHandle file(CreateFileW(win::to_wide(path).c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[16384];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) && got > 0) {
        bytes.append(chunk, got);
    }
    if (!ok) {
        return std::nullopt;
    }
    return bytes;
}

std::string settle_home_url() {
    const auto dir = exe_dir();
    if (!dir) {
        return DEFAULT_HOME_URL;
    }
    const auto bytes = read_whole_file(join_path(*dir, ADDRESS_FILE_NAME));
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

// Opening the marker follows a link to what it points at, which is what decides.
bool is_existing_file(const std::string& path) {
    const win::UniqueHandle h(CreateFileW(win::to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    if (!h) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h.get(), &info) != 0;
    return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool settle_debug_mode() {
    const auto dir = exe_dir();
    return dir && is_existing_file(join_path(*dir, DEBUG_MARKER_NAME));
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
