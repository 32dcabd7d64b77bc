#include "settings/address_file.hpp"

#include "platform/text.hpp"

namespace qmk {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Trimming comes first, so a mark behind leading blanks is still removed; white space that
// follows a mark is deliberately kept, the line then simply does not qualify.
std::string_view usable_part(std::string_view line) {
    std::string_view rest = trim_unicode_white_space(line);
    while (rest.starts_with(BYTE_ORDER_MARK)) {
        rest.remove_prefix(BYTE_ORDER_MARK.size());
    }
    return rest;
}

bool is_web_address(std::string_view text) {
    return text.starts_with("http://") || text.starts_with("https://");
}

} // namespace

std::optional<std::string> address_from_file_text(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::string_view text = usable_part(line);
        if (text.starts_with('#')) {
            continue;
        }
        if (is_web_address(text)) {
            return std::string(text);
        }
    }
    return std::nullopt;
}

} // namespace qmk
