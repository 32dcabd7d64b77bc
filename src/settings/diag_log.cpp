#include "settings/diag_log.hpp"

#include "settings/config.hpp"
#include "settings/log_file.hpp"
#include "settings/log_line.hpp"

namespace qmk {

namespace {

LogEpoch& log_epoch() {
    static LogEpoch epoch;
    return epoch;
}

bool log_enabled() {
    static const bool enabled = debug_mode();
    return enabled;
}

} // namespace

const std::optional<std::string>& log_file_path() {
    static const std::optional<std::string> path = settle_log_file_path();
    return path;
}

void diag_log(std::string_view message) {
    if (!log_enabled()) {
        return;
    }
    LogEpoch& epoch = log_epoch();
    epoch.mark(LogEpoch::Clock::now());
    const auto& path = log_file_path();
    if (!path) {
        return;
    }
    const std::uint64_t elapsed = epoch.elapsed_ms(LogEpoch::Clock::now());
    append_log_line(*path, format_log_line(unix_seconds_now(), elapsed, message));
}

void diag_log(const std::function<std::string()>& make) {
    if (log_enabled()) {
        diag_log(make());
    }
}

} // namespace qmk
