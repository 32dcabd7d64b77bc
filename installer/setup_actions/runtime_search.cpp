#include "runtime_search.hpp"

#include <vector>

#include "platform/text.hpp"

namespace qmk {
namespace {

struct Channel {
    const char16_t* id;
    const char* name;
};

// Release channels by their number in ReleaseChannels: 0 stable runtime, 1 Beta, 2 Dev,
// 3 Canary.
constexpr Channel CHANNELS[] = {
    {u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "稳定版"},
    {u"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "Beta 版"},
    {u"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "Dev 版"},
    {u"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "Canary 版"},
};
constexpr char16_t DLL_PATH[] = u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

std::u16string without_trailing_separators(std::u16string folder) {
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) {
        folder.pop_back();
    }
    return folder;
}

// A setting from the environment, else machine policy, else user policy; a policy value
// named after the program wins over the "*" one.
std::optional<std::pair<std::u16string, std::string>> setting(RuntimeFacts& facts,
                                                              std::u16string_view exe_name,
                                                              std::u16string_view policy,
                                                              std::u16string_view variable) {
    if (auto value = facts.environment(variable); value && !value->empty()) {
        return std::pair{*value, "环境变量 " + utf16_to_utf8(variable)};
    }
    for (Scope scope : {Scope::machine, Scope::user}) {
        for (std::u16string_view name : {exe_name, std::u16string_view(u"*")}) {
            if (auto value = facts.policy(scope, policy, name); value && !value->empty()) {
                std::string where = scope == Scope::machine ? "计算机策略 " : "用户策略 ";
                return std::pair{*value, where + utf16_to_utf8(policy)};
            }
        }
    }
    return std::nullopt;
}

// The channels to search, in order: ReleaseChannels lists which (default all), and
// ChannelSearchKind 1 searches the least stable first.
std::vector<int> channel_order(RuntimeFacts& facts, std::u16string_view exe_name) {
    std::vector<int> order;
    auto listed = setting(facts, exe_name, u"ReleaseChannels", u"WEBVIEW2_RELEASE_CHANNELS");
    for (int i = 0; i < 4; ++i) {
        bool wanted = !listed;
        if (listed) {
            for (char16_t c : listed->first) {
                wanted = wanted || c == char16_t(u'0' + i);
            }
        }
        if (wanted) {
            order.push_back(i);
        }
    }
    auto kind = setting(facts, exe_name, u"ChannelSearchKind", u"WEBVIEW2_CHANNEL_SEARCH_KIND");
    if (kind && kind->first == u"1") {
        std::vector<int> reversed(order.rbegin(), order.rend());
        return reversed;
    }
    return order;
}

std::u16string last_component(std::u16string_view folder) {
    std::size_t cut = folder.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? folder : folder.substr(cut + 1));
}

} // namespace

RuntimeChoice find_runtime(RuntimeFacts& facts, std::u16string_view exe_name) {
    RuntimeChoice choice;
    if (auto fixed = setting(facts, exe_name, u"BrowserExecutableFolder",
                             u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) {
        // A fixed runtime is used as named, with no fallback to an installed one.
        choice.folder = without_trailing_separators(fixed->first);
        choice.source = fixed->second + "（固定版本）";
        std::u16string dll = choice.folder + DLL_PATH;
        choice.found = facts.file_exists(dll);
        if (choice.found) {
            choice.version = facts.file_version(dll).value_or(u"");
        }
        return choice;
    }
    for (int channel : channel_order(facts, exe_name)) {
        for (Scope scope : {Scope::machine, Scope::user}) {
            auto folder = facts.installed_folder(scope, CHANNELS[channel].id);
            if (!folder || folder->empty()) {
                continue;
            }
            std::u16string clean = without_trailing_separators(*folder);
            if (!facts.file_exists(clean + DLL_PATH)) {
                continue;
            }
            choice.found = true;
            choice.folder = clean;
            choice.version = last_component(clean);
            choice.source = std::string(scope == Scope::machine ? "本机安装，" : "当前用户安装，") +
                            CHANNELS[channel].name;
            return choice;
        }
    }
    return choice;
}

std::string describe_runtime(const RuntimeChoice& choice) {
    if (choice.found) {
        return "已检测到 Microsoft Edge WebView2 Runtime " + utf16_to_utf8(choice.version) + "（" +
               choice.source + "）：" + utf16_to_utf8(choice.folder);
    }
    if (!choice.folder.empty()) {
        return "未检测到 Microsoft Edge WebView2 Runtime：" + choice.source + "指定的文件夹 " +
               utf16_to_utf8(choice.folder) +
               " 中没有 EBWebView\\x64\\EmbeddedBrowserWebView.dll，"
               "客户端现在不能启动。";
    }
    return "未检测到 Microsoft Edge WebView2 Runtime，客户端需要它才能运行。";
}

} // namespace qmk
