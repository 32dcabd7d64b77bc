#include "browse/download_name.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/text.hpp"

namespace qmk {
namespace {

bool is_forbidden_ascii(char32_t c) {
    return c < 0x20 || c == 0x7F ||
           (c < 0x80 && std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos);
}

// The format characters (general category Cf): invisible, and the bidirectional ones among
// them make "invoice\u202Efdp.exe" read as "invoiceexe.pdf".
bool is_format_character(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
        {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](Range r) { return c >= r.first && c <= r.last; });
}

bool is_replaced_in_name(char32_t c) {
    const bool c1_control = c >= 0x80 && c <= 0x9F;
    return is_forbidden_ascii(c) || c1_control || is_format_character(c);
}

// A name's length in both measures the limits use.
struct NameSize {
    std::size_t units = 0; // UTF-16
    std::size_t bytes = 0; // UTF-8
};

NameSize size_of(char32_t c) {
    const std::size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return {c >= 0x10000 ? 2u : 1u, bytes};
}

NameSize size_of(std::u32string_view text) {
    NameSize total;
    for (char32_t c : text) {
        total.units += size_of(c).units;
        total.bytes += size_of(c).bytes;
    }
    return total;
}

bool fits(NameSize size, NameSize room) {
    return size.units <= room.units && size.bytes <= room.bytes;
}

// A long run of spaces would push the real extension out of the dialog's box: every run
// of white space keeps its first character only.
std::u32string collapse_white_space(std::u32string_view name) {
    std::u32string out;
    for (char32_t c : name) {
        if (!(is_unicode_white_space(c) && !out.empty() && is_unicode_white_space(out.back()))) {
            out.push_back(c);
        }
    }
    return out;
}

void drop_trailing_dots_and_spaces(std::u32string& name) {
    while (!name.empty() && (name.back() == U'.' || name.back() == U' ')) {
        name.pop_back();
    }
}

// Windows opens a device, not a file, for these names whatever follows the first dot
// ("nul.txt", "CON .tar.gz"); the superscript digits count as digits for COM and LPT.
bool is_device_name(std::u32string_view name) {
    std::u32string_view base = name.substr(0, name.find(U'.'));
    while (!base.empty() && base.back() == U' ') {
        base.remove_suffix(1);
    }
    std::u32string lower(base);
    for (char32_t& c : lower) {
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        }
    }
    for (std::u32string_view device : {U"con", U"prn", U"aux", U"nul", U"conin$", U"conout$"}) {
        if (lower == device) {
            return true;
        }
    }
    if (lower.size() != 4 || !(lower.starts_with(U"com") || lower.starts_with(U"lpt"))) {
        return false;
    }
    const char32_t digit = lower[3];
    return (digit >= U'0' && digit <= U'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The first code points of `text` that fit into `room`: a character is kept whole or not
// at all.
std::u32string_view head_within(std::u32string_view text, NameSize room) {
    NameSize used;
    std::size_t n = 0;
    for (; n < text.size(); ++n) {
        const NameSize next{used.units + size_of(text[n]).units,
                            used.bytes + size_of(text[n]).bytes};
        if (!fits(next, room)) {
            break;
        }
        used = next;
    }
    return text.substr(0, n);
}

// Cut to the file system's length limit, keeping the extension so the saved file still
// opens with the program its name promised.
std::u32string within_length_limit(std::u32string name, const FileNameLimits& limits) {
    const NameSize limit{limits.max_utf16_units, limits.max_utf8_bytes};
    if (fits(size_of(name), limit)) {
        return name;
    }
    const std::size_t dot = name.rfind(U'.');
    const std::u32string_view ext = dot == std::u32string::npos || dot == 0
                                        ? std::u32string_view()
                                        : std::u32string_view(name).substr(dot);
    const NameSize ext_size = size_of(ext);
    std::u32string cut;
    if (!ext.empty() && ext_size.units < limit.units && ext_size.bytes < limit.bytes) {
        cut = head_within(name, {limit.units - ext_size.units, limit.bytes - ext_size.bytes});
        cut += ext;
    } else {
        cut = head_within(name, limit);
        drop_trailing_dots_and_spaces(cut);
    }
    return cut;
}

std::string_view last_url_piece(std::string_view url) {
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view path_file_part(std::string_view path) {
    const std::size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::optional<std::string> usable(std::string_view name, const FileNameLimits& limits) {
    std::string safe = safe_file_name(name, limits);
    if (safe.empty()) {
        return std::nullopt;
    }
    return safe;
}

} // namespace

std::string percent_decode_to_text(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 +
                                              hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return sanitize_utf8(bytes);
}

std::string safe_file_name(std::string_view name, const FileNameLimits& limits) {
    std::u32string out = utf8_to_code_points(name);
    for (char32_t& c : out) {
        if (is_replaced_in_name(c)) {
            c = U'_';
        }
    }
    out = collapse_white_space(out);
    drop_trailing_dots_and_spaces(out);
    if (out.empty()) {
        return {};
    }
    if (limits.no_leading_tilde && out.front() == U'~') {
        out.front() = U'_';
    }
    if (is_device_name(out)) {
        out.insert(out.begin(), U'_');
    }
    out = within_length_limit(std::move(out), limits);
    // Keeping a long extension can shorten the rest to a device's name ("con" +
    // ".<252 letters>"). The "_" may push the name past the limit again; the second cut
    // keeps it in front, and no device name begins with one.
    if (is_device_name(out)) {
        out.insert(out.begin(), U'_');
        out = within_length_limit(std::move(out), limits);
    }
    return code_points_to_utf8(out);
}

std::string suggested_file_name(std::string_view url, std::string_view proposed_path,
                                const FileNameLimits& limits) {
    const std::string decoded = percent_decode_to_text(last_url_piece(url));
    if (decoded.find('.') != std::string::npos && !trim_unicode_white_space(decoded).empty()) {
        if (auto name = usable(decoded, limits)) {
            return *name;
        }
    }
    if (auto name = usable(sanitize_utf8(path_file_part(proposed_path)), limits)) {
        return *name;
    }
    return std::string(FALLBACK_DOWNLOAD_NAME);
}

} // namespace qmk
