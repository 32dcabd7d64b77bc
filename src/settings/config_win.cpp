#include "settings/config_files.hpp"

#include <windows.h>

#include "platform/process_paths.hpp"
#include "platform/win32/unique_handle_win.hpp"
#include "platform/win32/wide.hpp"
#include "settings/address_file.hpp"
#include "settings/config.hpp"

namespace qmk {

namespace {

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

} // namespace

std::string settle_home_url() {
    const auto dir = exe_dir();
    if (!dir) {
        return DEFAULT_HOME_URL;
    }
    const auto bytes = read_whole_file(join_path(*dir, ADDRESS_FILE_NAME));
    if (!bytes) {
        return DEFAULT_HOME_URL;
    }
    return address_in_file(*bytes).value_or(DEFAULT_HOME_URL);
}

namespace {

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

} // namespace

bool settle_debug_mode() {
    const auto dir = exe_dir();
    return dir && is_existing_file(join_path(*dir, DEBUG_MARKER_NAME));
}

} // namespace qmk
