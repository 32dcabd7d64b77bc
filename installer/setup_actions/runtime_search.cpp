#include "runtime_search.hpp"

#include "platform/text.hpp"

namespace qmk {
namespace {

using wv2::Channel;
using wv2::RuntimeSetting;
using wv2::SettingPlace;

// The installer's words for the channels, as its log and pages have always written them.
std::string channel_word(Channel c) {
    static constexpr const char* WORDS[] = {"稳定版", "Beta 版", "Dev 版", "Canary 版"};
    return WORDS[static_cast<int>(c)];
}

std::string place_word(const SettingPlace& place) {
    if (place.kind == SettingPlace::Kind::Environment) {
        return "环境变量 " + place.name;
    }
    const std::string setting = place.name.substr(place.name.find_last_of('\\') + 1);
    return (place.kind == SettingPlace::Kind::MachinePolicy ? "计算机策略 " : "用户策略 ") +
           setting;
}

std::optional<std::string> read_place(RuntimeFacts& facts, const SettingPlace& place) {
    std::optional<std::u16string> value;
    if (place.kind == SettingPlace::Kind::Environment) {
        value = facts.environment(utf8_to_utf16(place.name));
    } else {
        const Scope scope =
            place.kind == SettingPlace::Kind::MachinePolicy ? Scope::machine : Scope::user;
        value = facts.policy(scope, utf8_to_utf16(place.name), utf8_to_utf16(place.value_name));
    }
    return value ? std::optional(utf16_to_utf8(*value)) : std::nullopt;
}

// The setting as the client reads it, with the installer's name for where it was set.
std::optional<wv2::SettingValue> setting(RuntimeFacts& facts, const ClientLocation& client,
                                         RuntimeSetting which) {
    std::string word; // of the last place read, which is the one that decided
    auto value = wv2::first_setting_value(wv2::places_of(which, utf16_to_utf8(client.file_name)),
                                          [&](const SettingPlace& place) {
                                              word = place_word(place);
                                              return read_place(facts, place);
                                          });
    if (value) {
        value->origin = word;
    }
    return value;
}

std::optional<std::string> value_of(const std::optional<wv2::SettingValue>& s) {
    return s ? std::optional(s->value) : std::nullopt;
}

void take_version(RuntimeChoice& choice, std::optional<wv2::RuntimeVersion> version) {
    choice.version = version;
    choice.too_old = wv2::is_below_minimum(version);
}

// A named fixed runtime is used as named: the client never falls back to an installed one.
RuntimeChoice fixed_runtime(RuntimeFacts& facts, const ClientLocation& client,
                            const wv2::SettingValue& named) {
    RuntimeChoice choice;
    choice.source = named.origin + "（固定版本）";
    auto folder = wv2::fixed_runtime_folder(named.value, utf16_to_utf8(client.folder));
    if (!folder) {
        choice.folder = utf8_to_utf16(named.value);
        choice.refusal = folder.message();
        return choice;
    }
    choice.folder = utf8_to_utf16(folder.value());
    const std::u16string dll = utf8_to_utf16(wv2::runtime_module_path(folder.value()));
    choice.found = facts.file_exists(dll);
    if (choice.found) {
        const auto text = facts.file_version(dll);
        take_version(choice,
                     text ? wv2::parse_runtime_version(utf16_to_utf8(*text)) : std::nullopt);
    }
    return choice;
}

std::optional<RuntimeChoice> installed_in(RuntimeFacts& facts, Channel channel, Scope scope) {
    const auto value =
        facts.installed_folder(scope, utf8_to_utf16(wv2::channel_client_state_key(channel)));
    const std::string folder = wv2::installed_runtime_folder(utf16_to_utf8(value.value_or(u"")));
    if (folder.empty() || !facts.file_exists(utf8_to_utf16(wv2::runtime_module_path(folder)))) {
        return std::nullopt;
    }
    RuntimeChoice choice;
    choice.found = true;
    choice.folder = utf8_to_utf16(folder);
    take_version(choice, wv2::version_from_folder(folder));
    choice.source =
        (scope == Scope::machine ? "本机安装，" : "当前用户安装，") + channel_word(channel);
    return choice;
}

RuntimeChoice installed_runtime(RuntimeFacts& facts, const ClientLocation& client) {
    const auto order = wv2::channel_search_order(
        value_of(setting(facts, client, RuntimeSetting::ReleaseChannels)),
        value_of(setting(facts, client, RuntimeSetting::ChannelSearchKind)));
    for (Channel channel : order) {
        for (Scope scope : {Scope::machine, Scope::user}) {
            if (auto choice = installed_in(facts, channel, scope)) {
                return *choice;
            }
        }
    }
    return {};
}

std::string version_text(const RuntimeChoice& choice) {
    return choice.version ? choice.version->text() : std::string("版本未知");
}

} // namespace

RuntimeChoice find_runtime(RuntimeFacts& facts, const ClientLocation& client) {
    if (auto fixed = setting(facts, client, RuntimeSetting::BrowserExecutableFolder)) {
        return fixed_runtime(facts, client, *fixed);
    }
    return installed_runtime(facts, client);
}

bool client_can_start(const RuntimeChoice& choice) {
    return choice.found && !choice.too_old;
}

std::string describe_runtime(const RuntimeChoice& choice) {
    const std::string folder = utf16_to_utf8(choice.folder);
    if (choice.found && choice.too_old) {
        return "已检测到 Microsoft Edge WebView2 Runtime " + version_text(choice) + "（" +
               choice.source + "）：" + folder + "，但版本过低，客户端不会使用它（至少需要 " +
               wv2::minimum_runtime_version().text() + "），客户端现在不能启动。";
    }
    if (choice.found) {
        return "已检测到 Microsoft Edge WebView2 Runtime " + version_text(choice) + "（" +
               choice.source + "）：" + folder;
    }
    if (!choice.refusal.empty()) {
        return "未检测到 Microsoft Edge WebView2 Runtime：" + choice.source +
               "指定的文件夹不能使用（" + choice.refusal + "），客户端现在不能启动。";
    }
    if (!choice.folder.empty()) {
        return "未检测到 Microsoft Edge WebView2 Runtime：" + choice.source + "指定的文件夹 " +
               folder +
               " 中没有 EBWebView\\x64\\EmbeddedBrowserWebView.dll，"
               "客户端现在不能启动。";
    }
    return "未检测到 Microsoft Edge WebView2 Runtime，客户端需要它才能运行。";
}

} // namespace qmk
