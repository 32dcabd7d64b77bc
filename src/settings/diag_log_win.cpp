#include "settings/log_file.hpp"

#include <windows.h>

#include <mutex>

#include "platform/process_paths.hpp"
#include "platform/win32/environment_win.hpp"
#include "platform/win32/unique_handle_win.hpp"
#include "platform/win32/wide.hpp"
#include "settings/config.hpp"
#include "settings/data_dir.hpp"
#include "settings/log_line.hpp"

namespace qmk {

namespace {

// FILE_APPEND_DATA without FILE_WRITE_DATA makes every WriteFile land at the current end of
// file atomically, so lines of concurrent writers (threads or processes) never mix. Full
// sharing lets a viewer hold the file open, and lets it be deleted under us.
HANDLE open_for_append(const std::string& path) {
    return CreateFileW(win::to_wide(path).c_str(), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

std::optional<std::string> settle_log_file_path() {
    if (const auto dir = exe_dir()) {
        std::string beside = join_path(*dir, LOG_FILE_NAME);
        if (const win::UniqueHandle h(open_for_append(beside)); h) {
            return beside;
        }
    }
    // Not tried and no folder made for it: the data directory is this folder whenever the
    // executable's own folder is not writable, and start-up creates it.
    if (const auto appdata = win::environment_text(L"APPDATA")) {
        return join_path(join_path(*appdata, DATA_DIR_NAME), LOG_FILE_NAME);
    }
    return std::nullopt;
}

std::uint64_t unix_seconds_now() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return unix_seconds_from_filetime(ticks);
}

namespace {

// Wine 8 implements an append-only handle as "seek to the end, then write" (measured: two
// threads writing 1,000 lines each lost a few lines and left torn ones), while Windows
// appends atomically. Threads of this process therefore take turns; the single WriteFile
// per line still keeps other processes' lines apart where the system appends atomically.
std::mutex& append_turn() {
    static std::mutex m;
    return m;
}

} // namespace

void append_log_line(const std::string& path, const std::string& line) {
    std::lock_guard turn(append_turn());
    const win::UniqueHandle h(open_for_append(path));
    if (!h) {
        return;
    }
    DWORD written = 0;
    WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace qmk
