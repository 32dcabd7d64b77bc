#pragma once
// The stamp and shape of one diagnostics line, and the run's elapsed-time epoch.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace qmk {

inline constexpr const char* LOG_FILE_NAME = "客户端诊断.log";

// "[secs] +ms message\n": the message is kept unchanged, line breaks inside it included;
// the line ends with one LF.
std::string format_log_line(std::uint64_t unix_seconds, std::uint64_t elapsed_ms,
                            std::string_view message);

// Whole seconds since 1970-01-01 UTC from a FILETIME value (100-ns units since 1601-01-01);
// 0 for any instant before 1970.
std::uint64_t unix_seconds_from_filetime(std::uint64_t filetime);

// Outside text (a page's message, an address, a file name) as it may appear inside a log
// line. A page must not be able to start a line of its own that reads like the client's,
// nor turn the rest of a line around in a viewer: line breaks and tabs become "\n", "\r",
// "\t"; every other C0 or C1 control, DEL, the line and paragraph separators and the
// bidirectional controls become "\u" and four lower-case hex digits. A backslash becomes
// "\\", so a text holding a literal "\n" cannot pass for an escaped line break and every
// escaped text reads back to exactly one original (a Windows path shows doubled
// separators). Invalid UTF-8 becomes U+FFFD.
std::string escape_log_text(std::string_view text);

// An address as a log line shows it: escaped as above, and a data: address longer than 64
// characters cut to its first 64 (the media type and the payload's start) followed by
// "…（共 N 字节）" with its whole length. The built-in pages are shown from text, which the
// browser core reports as a data: address carrying the whole page: written out, three lines
// per start held it in full. Other addresses stay whole: they are the site's.
std::string log_address(std::string_view url);

// The instant the run's first enabled log line was requested. Set once, safely under
// concurrent first calls; later marks keep the first instant.
class LogEpoch {
public:
    using Clock = std::chrono::steady_clock;

    void mark(Clock::time_point now);

    // Whole milliseconds (truncated) from the epoch to `now`; 0 before the epoch is set or
    // when `now` lies before it. A thread calls mark() before this: that call is what makes
    // the epoch another thread set visible to it.
    std::uint64_t elapsed_ms(Clock::time_point now) const;

private:
    std::once_flag once_;
    Clock::time_point epoch_{};
    bool set_ = false;
};

} // namespace qmk
