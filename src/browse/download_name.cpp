#include "browse/download_name.hpp"

#include <optional>

#include "platform/text.hpp"

namespace qmk {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_forbidden_in_name(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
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

std::optional<std::string> usable(std::string_view name) {
    std::string safe = safe_file_name(name);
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
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes.push_back(
                static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return sanitize_utf8(bytes);
}

std::string safe_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        out.push_back(is_forbidden_in_name(static_cast<unsigned char>(c)) ? '_' : c);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

std::string suggested_file_name(std::string_view url, std::string_view proposed_path) {
    const std::string decoded = percent_decode_to_text(last_url_piece(url));
    if (decoded.find('.') != std::string::npos && !trim_unicode_white_space(decoded).empty()) {
        if (auto name = usable(decoded)) {
            return *name;
        }
    }
    if (auto name = usable(sanitize_utf8(path_file_part(proposed_path)))) {
        return *name;
    }
    return std::string(FALLBACK_DOWNLOAD_NAME);
}

} // namespace qmk
