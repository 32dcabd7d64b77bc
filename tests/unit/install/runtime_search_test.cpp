#include "runtime_search.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace qmk {
namespace {

const std::u16string STABLE = u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::u16string BETA = u"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::u16string CANARY = u"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
const std::u16string DLL = u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// A machine described by tables: what is set where, which files exist.
class FakeMachine final : public RuntimeFacts {
public:
    std::map<std::pair<Scope, std::u16string>, std::u16string> policies; // (scope, policy|name)
    std::map<std::u16string, std::u16string> variables;
    std::map<std::pair<Scope, std::u16string>, std::u16string> installed;
    std::set<std::u16string> files;
    std::map<std::u16string, std::u16string> versions;

    // A runtime registered for the channel whose DLL is on disk.
    void install(Scope scope, const std::u16string& channel, const std::u16string& folder) {
        installed[{scope, channel}] = folder;
        files.insert(folder + DLL);
    }

    std::optional<std::u16string> policy(Scope scope, std::u16string_view policy,
                                         std::u16string_view name) override {
        return find(policies,
                    std::pair{scope, std::u16string(policy) + u"|" + std::u16string(name)});
    }
    std::optional<std::u16string> environment(std::u16string_view name) override {
        return find(variables, std::u16string(name));
    }
    std::optional<std::u16string> installed_folder(Scope scope,
                                                   std::u16string_view channel) override {
        return find(installed, std::pair{scope, std::u16string(channel)});
    }
    bool file_exists(std::u16string_view path) override {
        return files.count(std::u16string(path)) > 0;
    }
    std::optional<std::u16string> file_version(std::u16string_view path) override {
        return find(versions, std::u16string(path));
    }

private:
    template <class Map, class Key>
    static std::optional<std::u16string> find(const Map& map, const Key& key) {
        auto it = map.find(key);
        return it == map.end() ? std::nullopt : std::optional(it->second);
    }
};

const std::u16string M_STABLE =
    u"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const std::u16string U_STABLE =
    u"C:\\Users\\a\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\119.0.1.2";
const std::u16string U_BETA =
    u"C:\\Users\\a\\AppData\\Local\\Microsoft\\Edge Beta\\Application\\121.0.3.4";
const std::u16string M_CANARY =
    u"C:\\Program Files (x86)\\Microsoft\\Edge SxS\\Application\\123.0.5.6";

TEST(RuntimeSearch, InstalledChannelsInOrderMachineBeforeUserOnlyWithTheDll) {
    struct Case {
        const char* what;
        void (*arrange)(FakeMachine&);
        std::u16string folder; // empty: nothing found
        std::string source;
    };
    const Case cases[] = {
        {"nothing registered", [](FakeMachine&) {}, u"", ""},
        {"machine wins over user",
         [](FakeMachine& m) {
             m.install(Scope::machine, STABLE, M_STABLE);
             m.install(Scope::user, STABLE, U_STABLE);
         },
         M_STABLE, "本机安装，稳定版"},
        {"registered without its DLL does not count",
         [](FakeMachine& m) {
             m.installed[{Scope::machine, STABLE}] = M_STABLE;
             m.install(Scope::user, STABLE, U_STABLE);
         },
         U_STABLE, "当前用户安装，稳定版"},
        {"an empty value does not count",
         [](FakeMachine& m) {
             m.installed[{Scope::machine, STABLE}] = u"";
         },
         u"", ""},
        {"stable before beta before canary",
         [](FakeMachine& m) {
             m.install(Scope::user, BETA, U_BETA);
             m.install(Scope::machine, CANARY, M_CANARY);
         },
         U_BETA, "当前用户安装，Beta 版"},
        {"search kind 1 reverses the order",
         [](FakeMachine& m) {
             m.install(Scope::machine, STABLE, M_STABLE);
             m.install(Scope::machine, CANARY, M_CANARY);
             m.variables[u"WEBVIEW2_CHANNEL_SEARCH_KIND"] = u"1";
         },
         M_CANARY, "本机安装，Canary 版"},
        {"release channels limit the search (policy named after the exe)",
         [](FakeMachine& m) {
             m.install(Scope::machine, STABLE, M_STABLE);
             m.install(Scope::user, BETA, U_BETA);
             m.policies[{Scope::machine, u"ReleaseChannels|OrvaneClient.exe"}] = u"1,3";
         },
         U_BETA, "当前用户安装，Beta 版"},
        {"a trailing backslash is not part of the version",
         [](FakeMachine& m) {
             m.installed[{Scope::machine, STABLE}] = M_STABLE + u"\\";
             m.files.insert(M_STABLE + DLL);
         },
         M_STABLE, "本机安装，稳定版"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        c.arrange(machine);
        RuntimeChoice choice = find_runtime(machine, u"OrvaneClient.exe");
        EXPECT_EQ(choice.found, !c.folder.empty());
        EXPECT_EQ(choice.folder, c.folder);
        EXPECT_EQ(choice.source, c.source);
        if (choice.found) {
            EXPECT_EQ(choice.version, c.folder.substr(c.folder.rfind(u'\\') + 1));
        }
    }
}

TEST(RuntimeSearch, FixedFolderComesFromEnvironmentThenMachineThenUserPolicy) {
    const std::u16string env = u"D:\\env-runtime";
    const std::u16string machine_policy = u"D:\\machine-runtime";
    const std::u16string user_policy = u"D:\\user-runtime";
    FakeMachine m;
    m.install(Scope::machine, STABLE, M_STABLE); // never used while a fixed folder is named
    m.policies[{Scope::user, u"BrowserExecutableFolder|*"}] = user_policy;
    m.files.insert(user_policy + DLL);
    m.versions[user_policy + DLL] = u"118.0.1.1";
    RuntimeChoice choice = find_runtime(m, u"OrvaneClient.exe");
    EXPECT_EQ(choice.folder, user_policy);
    EXPECT_EQ(choice.version, u"118.0.1.1");
    EXPECT_EQ(choice.source, "用户策略 BrowserExecutableFolder（固定版本）");

    m.policies[{Scope::machine, u"BrowserExecutableFolder|OrvaneClient.exe"}] = machine_policy;
    m.files.insert(machine_policy + DLL);
    EXPECT_EQ(find_runtime(m, u"OrvaneClient.exe").folder, machine_policy);

    // Named, but without the runtime's DLL: not found, and no fallback to the installed one.
    m.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = env + u"\\";
    choice = find_runtime(m, u"OrvaneClient.exe");
    EXPECT_FALSE(choice.found);
    EXPECT_EQ(choice.folder, env);
    std::string text = describe_runtime(choice);
    EXPECT_NE(text.find("环境变量 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::string::npos) << text;
    EXPECT_NE(text.find("D:\\env-runtime"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("未检测到 Microsoft Edge WebView2 Runtime")) << text;
}

TEST(RuntimeSearch, DescriptionNamesVersionSourceAndFolder) {
    FakeMachine m;
    m.install(Scope::machine, STABLE, M_STABLE);
    EXPECT_EQ(describe_runtime(find_runtime(m, u"OrvaneClient.exe")),
              "已检测到 Microsoft Edge WebView2 Runtime 120.0.2210.91（本机安装，稳定版）："
              "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91");
    EXPECT_EQ(describe_runtime(RuntimeChoice{}),
              "未检测到 Microsoft Edge WebView2 Runtime，客户端需要它才能运行。");
}

} // namespace
} // namespace qmk
