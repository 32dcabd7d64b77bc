#include "home_url_rule.hpp"

#include "platform/text.hpp"
#include "platform/url_host.hpp"

namespace qmk {
namespace {

bool is_line_breaking_or_control(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_refused_character(char16_t c) {
    return std::u16string_view(u" \"`<>{}|\\^").find(c) != std::u16string_view::npos;
}

bool starts_with(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<std::string> home_url_problem(std::u16string_view url) {
    std::size_t scheme = 0;
    if (starts_with(url, u"https://")) {
        scheme = 8;
    } else if (starts_with(url, u"http://")) {
        scheme = 7;
    } else {
        return "须以 http:// 或 https:// 开头";
    }
    if (url.size() <= scheme) {
        return "地址为空";
    }
    if (url.size() > HOME_URL_MAX_LENGTH) {
        return "长度超过 " + std::to_string(HOME_URL_MAX_LENGTH) + " 个字符";
    }
    for (char16_t c : url) {
        if (is_line_breaking_or_control(c)) {
            return "不得含换行或控制字符";
        }
    }
    if (!is_valid_utf16(url)) {
        return "含无效字符";
    }
    for (char16_t c : url) {
        if (is_refused_character(c)) {
            return "不得含空格、引号或 <>{}|\\^";
        }
    }
    if (!web_origin(utf16_to_utf8(url))) {
        return "主机名或端口无效，客户端无法识别其网站";
    }
    return std::nullopt;
}

std::string address_file_bytes(std::u16string_view url) {
    return "# 客户端首页地址：本文件中第一行以 http:// 或 https:// 开头的内容即为首页地址"
           "（由安装程序写入，可用记事本修改，保存为 UTF-8）。\r\n" +
           utf16_to_utf8(url) + "\r\n";
}

} // namespace qmk
