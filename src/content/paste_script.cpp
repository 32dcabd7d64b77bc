#include "content/paste_script.hpp"

#include "settings/diag_log.hpp"

namespace qmk {

namespace {

void append_escaped(std::string& out, char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) {
        out += "\\u00";
        out += hex[u >> 4];
        out += hex[u & 15];
    } else {
        out += c;
    }
}

} // namespace

std::string paste_script(std::string_view text) {
    std::string out = "window.__qmkPasteInto(\"";
    out.reserve(out.size() + text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+2028 and U+2029 (E2 80 A8/A9) end a line inside a script on older engines, so
        // they are escaped although current JavaScript allows them in a literal.
        if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        append_escaped(out, text[i]);
    }
    out += "\");";
    return out;
}

std::optional<std::string> paste_reply(const std::optional<std::string>& clipboard_text) {
    const bool has_text = clipboard_text && !clipboard_text->empty();
    diag_log(has_text ? "粘贴：剪贴板有内容" : "粘贴：剪贴板无文本");
    if (!has_text) {
        return std::nullopt;
    }
    return paste_script(*clipboard_text);
}

} // namespace qmk
