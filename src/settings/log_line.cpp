#include "settings/log_line.hpp"

#include "platform/text.hpp"

namespace qmk {
namespace {

bool needs_escape(char32_t c) {
    return c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void append_escape(std::string& out, char32_t c) {
    switch (c) {
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex[(c >> shift) & 0xF];
    }
}

} // namespace

std::string escape_log_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : utf8_to_code_points(text)) {
        if (needs_escape(c)) {
            append_escape(out, c);
        } else {
            out += code_points_to_utf8(std::u32string_view(&c, 1));
        }
    }
    return out;
}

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

std::string log_address(std::string_view url) {
    constexpr std::size_t KEPT_CHARACTERS = 64;
    if (!ascii_lower(url.substr(0, 5)).starts_with("data:")) {
        return escape_log_text(url);
    }
    const std::string_view kept = utf8_prefix(url, KEPT_CHARACTERS);
    if (kept.size() == url.size()) {
        return escape_log_text(url);
    }
    return escape_log_text(kept) + "…（共 " + std::to_string(url.size()) + " 字节）";
}

} // namespace qmk
