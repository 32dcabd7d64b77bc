#include "settings/log_line.hpp"

namespace qmk {

std::string format_log_line(std::uint64_t unix_seconds, std::uint64_t elapsed_ms,
                            std::string_view message) {
    std::string line;
    line.reserve(message.size() + 40);
    line += '[';
    line += std::to_string(unix_seconds);
    line += "] +";
    line += std::to_string(elapsed_ms);
    line += "ms ";
    line += message;
    line += '\n';
    return line;
}

std::uint64_t unix_seconds_from_filetime(std::uint64_t filetime) {
    constexpr std::uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ULL;
    constexpr std::uint64_t TICKS_PER_SECOND = 10000000ULL;
    if (filetime < UNIX_EPOCH_AS_FILETIME) {
        return 0;
    }
    return (filetime - UNIX_EPOCH_AS_FILETIME) / TICKS_PER_SECOND;
}

void LogEpoch::mark(Clock::time_point now) {
    // call_once publishes epoch_ and set_ to every caller that returns from it, so readers
    // on other threads that marked first never see a half-set epoch.
    std::call_once(once_, [&] {
        epoch_ = now;
        set_ = true;
    });
}

std::uint64_t LogEpoch::elapsed_ms(Clock::time_point now) const {
    if (!set_ || now < epoch_) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - epoch_).count());
}

} // namespace qmk
