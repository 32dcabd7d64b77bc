#include "platform/runtime_choice.hpp"

#include <charconv>

#include "platform/text.hpp"

namespace qmk::wv2 {
namespace {

constexpr std::string_view POLICY_ROOT = "Software\\Policies\\Microsoft\\Edge\\WebView2\\";

struct SettingNames {
    const char* policy;
    const char* environment;
};

SettingNames names_of(RuntimeSetting s) {
    switch (s) {
    case RuntimeSetting::BrowserExecutableFolder:
        return {"BrowserExecutableFolder", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"};
    case RuntimeSetting::ReleaseChannels:
        return {"ReleaseChannels", "WEBVIEW2_RELEASE_CHANNELS"};
    case RuntimeSetting::ChannelSearchKind:
        return {"ChannelSearchKind", "WEBVIEW2_CHANNEL_SEARCH_KIND"};
    case RuntimeSetting::AdditionalBrowserArguments:
        break;
    }
    return {"AdditionalBrowserArguments", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"};
}

std::optional<unsigned> parse_number(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end) {
        return std::nullopt;
    }
    return value;
}

unsigned read_le32(std::string_view b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 3])) << 24;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::string_view without_trailing_separators(std::string_view p) {
    while (p.size() > 1 && is_separator(p.back()) && !(p.size() == 3 && p[1] == ':')) {
        p.remove_suffix(1);
    }
    return p;
}

// "C:\..." or "\\server\share": anything else is taken relative to the executable.
bool is_absolute(std::string_view p) {
    const bool drive = p.size() >= 3 && p[1] == ':' && is_separator(p[2]);
    const bool unc = p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]);
    return drive || unc;
}

} // namespace

std::string RuntimeVersion::text() const {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
    RuntimeVersion v;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 3) == (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto n = parse_number(text.substr(0, dot));
        if (!n) {
            return std::nullopt;
        }
        v.parts[i] = *n;
        text = i < 3 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

RuntimeVersion minimum_runtime_version() {
    // The constant is four numbers by construction; a malformed edit fails the tests.
    return parse_runtime_version(QMK_MINIMUM_RUNTIME_VERSION).value_or(RuntimeVersion{});
}

bool is_below_minimum(const std::optional<RuntimeVersion>& version) {
    return version && *version < minimum_runtime_version();
}

std::optional<RuntimeVersion> version_from_version_resource(std::string_view block) {
    constexpr unsigned SIGNATURE = 0xFEEF04BD;
    // The fixed part: signature, structure version, file version (2 words), product
    // version (2 words); it sits on a 32-bit boundary of the block.
    for (std::size_t at = 0; at + 24 <= block.size(); at += 4) {
        if (read_le32(block, at) != SIGNATURE) {
            continue;
        }
        const unsigned ms = read_le32(block, at + 16);
        const unsigned ls = read_le32(block, at + 20);
        return RuntimeVersion{{ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF}};
    }
    return std::nullopt;
}

std::string SettingPlace::origin() const {
    if (kind == Kind::Environment) {
        return "环境变量 " + name;
    }
    const std::string setting(std::string_view(name).substr(POLICY_ROOT.size()));
    return "策略 " + setting + (kind == Kind::MachinePolicy ? "（本机）" : "（当前用户）");
}

std::vector<SettingPlace> places_of(RuntimeSetting setting, std::string_view exe_file_name) {
    const SettingNames n = names_of(setting);
    const std::string key = std::string(POLICY_ROOT) + n.policy;
    std::vector<SettingPlace> out{{SettingPlace::Kind::Environment, n.environment, {}}};
    for (const auto kind : {SettingPlace::Kind::MachinePolicy, SettingPlace::Kind::UserPolicy}) {
        if (!exe_file_name.empty()) {
            out.push_back({kind, key, std::string(exe_file_name)});
        }
        out.push_back({kind, key, "*"});
    }
    return out;
}

std::optional<SettingValue>
first_setting_value(const std::vector<SettingPlace>& places,
                    const std::function<std::optional<std::string>(const SettingPlace&)>& read) {
    for (const SettingPlace& p : places) {
        const std::optional<std::string> v = read(p);
        if (v && !trim_unicode_white_space(*v).empty()) {
            return SettingValue{std::string(trim_unicode_white_space(*v)), p.origin()};
        }
    }
    return std::nullopt;
}

std::string channel_client_state_key(Channel c) {
    static constexpr const char* GUIDS[] = {
        "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
        "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
    return std::string("SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") +
           GUIDS[static_cast<int>(c)];
}

std::string channel_name(Channel c) {
    static constexpr const char* NAMES[] = {"稳定版通道", "Beta 通道", "Dev 通道", "Canary 通道"};
    return NAMES[static_cast<int>(c)];
}

std::vector<Channel> channel_search_order(const std::optional<std::string>& release_channels,
                                          const std::optional<std::string>& search_kind) {
    bool wanted[4] = {true, true, true, true};
    const std::string_view list =
        release_channels ? trim_unicode_white_space(*release_channels) : std::string_view{};
    if (!list.empty()) {
        wanted[0] = wanted[1] = wanted[2] = wanted[3] = false;
        std::string_view rest = list;
        while (true) {
            const std::size_t comma = rest.find(',');
            const auto n = parse_number(trim_unicode_white_space(rest.substr(0, comma)));
            wanted[n && *n < 4 ? *n : 0] = true;
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    const bool reversed =
        search_kind && trim_unicode_white_space(*search_kind) == std::string_view("1");
    std::vector<Channel> order;
    for (int i = 0; i < 4; ++i) {
        const int c = reversed ? 3 - i : i;
        if (wanted[c]) {
            order.push_back(static_cast<Channel>(c));
        }
    }
    return order;
}

std::string joined_browser_arguments(std::string_view own, std::string_view added) {
    added = trim_unicode_white_space(added);
    if (added.empty()) {
        return std::string(own);
    }
    if (own.empty()) {
        return std::string(added);
    }
    return std::string(own) + " " + std::string(added);
}

Result<std::string> fixed_runtime_folder(std::string_view given, std::string_view exe_dir) {
    std::string_view folder = without_trailing_separators(trim_unicode_white_space(given));
    std::string path = is_absolute(folder) ? std::string(folder) : join_path(exe_dir, folder);
    std::string probe = ascii_lower(path) + "\\";
    for (char& c : probe) {
        c = c == '/' ? '\\' : c;
    }
    if (probe.find("\\edge\\application\\") != std::string::npos) {
        // ERROR_NOT_SUPPORTED, the official loader's answer to such a folder.
        return Error{"固定版本运行时文件夹不能位于 Edge 浏览器的安装目录中：" + path +
                     " (0x80070032)"};
    }
    return path;
}

std::string installed_runtime_folder(std::string_view registry_value) {
    return std::string(without_trailing_separators(trim_unicode_white_space(registry_value)));
}

std::string runtime_module_path(std::string_view folder) {
    return join_path(folder, "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

std::optional<RuntimeVersion> version_from_folder(std::string_view folder) {
    folder = without_trailing_separators(folder);
    const std::size_t sep = folder.find_last_of("\\/");
    return parse_runtime_version(sep == std::string_view::npos ? folder : folder.substr(sep + 1));
}

std::string too_old_description(const RuntimeVersion& found) {
    return "浏览器内核版本过低：已找到 " + found.text() + "，至少需要 " +
           minimum_runtime_version().text();
}

std::string runtime_log_line(const std::optional<RuntimeVersion>& version, std::string_view folder,
                             std::string_view origin) {
    return "浏览器内核 " + (version ? version->text() : std::string("版本未知")) + " " +
           std::string(folder) + "（来源：" + std::string(origin) + "）";
}

} // namespace qmk::wv2
