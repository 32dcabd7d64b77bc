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

constexpr std::string_view UTF16_LE_MARK = "\xFF\xFE";
constexpr std::string_view UTF16_BE_MARK = "\xFE\xFF";

// The UTF-16 text behind the mark as UTF-8; nothing when it is not UTF-16 (an odd byte
// count, an unpaired surrogate).
std::optional<std::string> utf16_text(std::string_view bytes, bool little) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
    }
    if (!is_valid_utf16(units)) {
        return std::nullopt;
    }
    return utf16_to_utf8(units);
}

std::optional<std::string> first_address(std::string_view bytes) {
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

} // namespace

AddressFileReading read_address_file(std::string_view bytes) {
    // A UTF-16 mark's bytes are never valid UTF-8, so the two cannot be confused.
    const bool little = bytes.starts_with(UTF16_LE_MARK);
    if (little || bytes.starts_with(UTF16_BE_MARK)) {
        const auto text = utf16_text(bytes.substr(2), little);
        return text ? AddressFileReading{first_address(*text), false}
                    : AddressFileReading{std::nullopt, true};
    }
    if (!is_valid_utf8(bytes)) {
        return {std::nullopt, true};
    }
    return {first_address(bytes), false};
}

} // namespace qmk
