#include "runtime_search.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/text.hpp"

namespace qmk {
namespace {

// The keys the runtime's updater writes, spelled out so that a wrong key is caught.
const std::u16string CLIENT_STATE = u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
const std::u16string STABLE = CLIENT_STATE + u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::u16string BETA = CLIENT_STATE + u"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::u16string CANARY = CLIENT_STATE + u"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
const std::u16string POLICIES = u"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
const std::u16string DLL = u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
const ClientLocation CLIENT{u"C:\\Program Files\\Orvane", u"OrvaneClient.exe"};

// A machine described by tables: what is set where, which files exist.
class FakeMachine final : public RuntimeFacts {
public:
    std::map<std::pair<Scope, std::u16string>, std::u16string> policies; // (scope, key|name)
    std::map<std::u16string, std::u16string> variables;
    std::map<std::pair<Scope, std::u16string>, std::u16string> installed;
    std::set<std::u16string> files;
    std::map<std::u16string, std::u16string> versions;

    // A runtime registered for the channel whose DLL is on disk.
    void install(Scope scope, const std::u16string& channel, const std::u16string& folder) {
        installed[{scope, channel}] = folder;
        files.insert(folder + DLL);
    }

    // A policy value below the WebView2 policy key, as "<setting>|<value name>".
    void set_policy(Scope scope, const std::u16string& setting_and_name,
                    const std::u16string& value) {
        policies[{scope, POLICIES + setting_and_name}] = value;
    }

    std::optional<std::u16string> policy(Scope scope, std::u16string_view key,
                                         std::u16string_view name) override {
        return find(policies, std::pair{scope, std::u16string(key) + u"|" + std::u16string(name)});
    }
    std::optional<std::u16string> environment(std::u16string_view name) override {
        return find(variables, std::u16string(name));
    }
    std::optional<std::u16string> installed_folder(Scope scope, std::u16string_view key) override {
        return find(installed, std::pair{scope, std::u16string(key)});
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
             m.set_policy(Scope::machine, u"ReleaseChannels|OrvaneClient.exe", u"1,3");
         },
         U_BETA, "当前用户安装，Beta 版"},
        // Before the search was shared, the installer took every digit in the list as a
        // channel ("12": Beta and Dev); the client reads numbers, and one that names no
        // channel counts as the stable one.
        {"a release channel number that names no channel means stable",
         [](FakeMachine& m) {
             m.install(Scope::machine, STABLE, M_STABLE);
             m.install(Scope::user, BETA, U_BETA);
             m.variables[u"WEBVIEW2_RELEASE_CHANNELS"] = u"12";
         },
         M_STABLE, "本机安装，稳定版"},
        {"the user's policy counts when the machine sets none; blanks around values are ignored",
         [](FakeMachine& m) {
             m.install(Scope::machine, STABLE, M_STABLE);
             m.install(Scope::machine, CANARY, M_CANARY);
             m.set_policy(Scope::user, u"ChannelSearchKind|*", u" 1 ");
             m.set_policy(Scope::user, u"ReleaseChannels|*", u" 0 , 3 ");
         },
         M_CANARY, "本机安装，Canary 版"},
        {"a blank environment value does not hide the policy",
         [](FakeMachine& m) {
             m.install(Scope::machine, STABLE, M_STABLE);
             m.install(Scope::user, BETA, U_BETA);
             m.variables[u"WEBVIEW2_RELEASE_CHANNELS"] = u"  ";
             m.set_policy(Scope::machine, u"ReleaseChannels|*", u"1");
         },
         U_BETA, "当前用户安装，Beta 版"},
        {"a trailing backslash is not part of the version",
         [](FakeMachine& m) {
             m.installed[{Scope::machine, STABLE}] = M_STABLE + u"\\ ";
             m.files.insert(M_STABLE + DLL);
         },
         M_STABLE, "本机安装，稳定版"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        c.arrange(machine);
        RuntimeChoice choice = find_runtime(machine, CLIENT);
        EXPECT_EQ(choice.found, !c.folder.empty());
        EXPECT_EQ(client_can_start(choice), !c.folder.empty());
        EXPECT_EQ(choice.folder, c.folder);
        EXPECT_EQ(choice.source, c.source);
        if (choice.found) {
            ASSERT_TRUE(choice.version);
            EXPECT_EQ(utf8_to_utf16(choice.version->text()),
                      c.folder.substr(c.folder.rfind(u'\\') + 1));
        }
    }
}

TEST(RuntimeSearch, FixedFolderComesFromEnvironmentThenMachineThenUserPolicy) {
    const std::u16string env = u"D:\\env-runtime";
    const std::u16string machine_policy = u"D:\\machine-runtime";
    const std::u16string user_policy = u"D:\\user-runtime";
    FakeMachine m;
    m.install(Scope::machine, STABLE, M_STABLE); // never used while a fixed folder is named
    m.set_policy(Scope::user, u"BrowserExecutableFolder|*", user_policy);
    m.files.insert(user_policy + DLL);
    m.versions[user_policy + DLL] = u"118.0.1.1";
    RuntimeChoice choice = find_runtime(m, CLIENT);
    EXPECT_EQ(choice.folder, user_policy);
    ASSERT_TRUE(choice.version);
    EXPECT_EQ(choice.version->text(), "118.0.1.1");
    EXPECT_EQ(choice.source, "用户策略 BrowserExecutableFolder（固定版本）");

    m.set_policy(Scope::machine, u"BrowserExecutableFolder|OrvaneClient.exe", machine_policy);
    m.files.insert(machine_policy + DLL);
    EXPECT_EQ(find_runtime(m, CLIENT).folder, machine_policy);

    // Named, but without the runtime's DLL: not found, and no fallback to the installed one.
    m.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = env + u"\\";
    choice = find_runtime(m, CLIENT);
    EXPECT_FALSE(choice.found);
    EXPECT_EQ(choice.folder, env);
    std::string text = describe_runtime(choice);
    EXPECT_NE(text.find("环境变量 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::string::npos) << text;
    EXPECT_NE(text.find("D:\\env-runtime"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("未检测到 Microsoft Edge WebView2 Runtime")) << text;
}

TEST(RuntimeSearch, FixedFolderIsTakenAsTheClientTakesIt) {
    struct Case {
        const char* what;
        std::u16string named;
        std::u16string folder; // where the DLL is looked for, or the refused folder
        bool found;
        std::string said; // part of the description
    };
    const Case cases[] = {
        {"relative to the client's folder", u"Runtime\\", u"C:\\Program Files\\Orvane\\Runtime",
         true,
         "已检测到 Microsoft Edge WebView2 Runtime 版本未知（环境变量 "
         "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER（固定版本））"},
        {"blanks around the value", u" D:\\rt ", u"D:\\rt", true, "：D:\\rt"},
        {"a drive's root keeps its separator", u"E:\\", u"E:\\", true, "：E:\\"},
        {"inside an Edge browser's installation",
         u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.1.1",
         u"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.1.1", false,
         "指定的文件夹不能使用（固定版本运行时文件夹不能位于 Edge 浏览器的安装目录中"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m;
        m.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = c.named;
        const std::u16string root_free =
            c.folder.ends_with(u'\\') ? c.folder.substr(0, c.folder.size() - 1) : c.folder;
        m.files.insert(root_free + DLL); // no version block: the version is not known
        RuntimeChoice choice = find_runtime(m, CLIENT);
        EXPECT_EQ(choice.found, c.found);
        EXPECT_EQ(client_can_start(choice), c.found);
        EXPECT_FALSE(choice.version);
        EXPECT_EQ(choice.folder, c.folder);
        const std::string text = describe_runtime(choice);
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// The client refuses a runtime older than its minimum, so the installer must not promise
// that it will start on one.
TEST(RuntimeSearch, RuntimeOlderThanTheClientsMinimumIsReportedAsRefused) {
    const std::u16string minimum = utf8_to_utf16(QMK_MINIMUM_RUNTIME_VERSION);
    const std::u16string old_folder = u"C:\\Runtimes\\90.0.818.66";
    const std::u16string minimum_folder = u"C:\\Runtimes\\" + minimum;
    struct Case {
        const char* what;
        void (*arrange)(FakeMachine&, const std::u16string& old_folder,
                        const std::u16string& minimum_folder);
        bool too_old;
    };
    const Case cases[] = {
        {"installed, older",
         [](FakeMachine& m, const std::u16string& old, const std::u16string&) {
             m.install(Scope::machine, STABLE, old);
         },
         true},
        {"installed, exactly the minimum",
         [](FakeMachine& m, const std::u16string&, const std::u16string& min) {
             m.install(Scope::user, STABLE, min);
         },
         false},
        {"fixed, older by its DLL's version",
         [](FakeMachine& m, const std::u16string&, const std::u16string&) {
             m.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"D:\\rt";
             m.files.insert(u"D:\\rt" + DLL);
             m.versions[u"D:\\rt" + DLL] = u"93.0.961.52";
         },
         true},
        {"fixed, exactly the minimum by its DLL's version",
         [](FakeMachine& m, const std::u16string&, const std::u16string&) {
             m.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"D:\\rt";
             m.files.insert(u"D:\\rt" + DLL);
             m.versions[u"D:\\rt" + DLL] = utf8_to_utf16(QMK_MINIMUM_RUNTIME_VERSION);
         },
         false},
        {"fixed, one build below the minimum",
         [](FakeMachine& m, const std::u16string&, const std::u16string&) {
             m.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"D:\\rt";
             m.files.insert(u"D:\\rt" + DLL);
             m.versions[u"D:\\rt" + DLL] = u"94.0.992.30";
         },
         true},
        {"installed, newer",
         [](FakeMachine& m, const std::u16string&, const std::u16string&) {
             m.install(Scope::machine, STABLE, M_STABLE);
         },
         false},
        // The first channel found is the one the client takes, old or not: a newer one
        // further down the order does not rescue it.
        {"older in the first channel, newer in a later one",
         [](FakeMachine& m, const std::u16string& old, const std::u16string&) {
             m.install(Scope::machine, STABLE, old);
             m.install(Scope::user, BETA, U_BETA);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m;
        c.arrange(m, old_folder, minimum_folder);
        RuntimeChoice choice = find_runtime(m, CLIENT);
        EXPECT_TRUE(choice.found);
        EXPECT_EQ(choice.too_old, c.too_old);
        EXPECT_EQ(client_can_start(choice), !c.too_old);
        const std::string text = describe_runtime(choice);
        EXPECT_EQ(text.find("版本过低") != std::string::npos, c.too_old) << text;
    }
    FakeMachine m;
    m.install(Scope::machine, STABLE, old_folder);
    EXPECT_EQ(describe_runtime(find_runtime(m, CLIENT)),
              "已检测到 Microsoft Edge WebView2 Runtime 90.0.818.66（本机安装，稳定版）："
              "C:\\Runtimes\\90.0.818.66，但版本过低，客户端不会使用它（至少需要 " +
                  std::string(QMK_MINIMUM_RUNTIME_VERSION) + "），客户端现在不能启动。");
}

TEST(RuntimeSearch, DescriptionNamesVersionSourceAndFolder) {
    FakeMachine m;
    m.install(Scope::machine, STABLE, M_STABLE);
    EXPECT_EQ(describe_runtime(find_runtime(m, CLIENT)),
              "已检测到 Microsoft Edge WebView2 Runtime 120.0.2210.91（本机安装，稳定版）："
              "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91");
    EXPECT_EQ(describe_runtime(RuntimeChoice{}),
              "未检测到 Microsoft Edge WebView2 Runtime，客户端需要它才能运行。");
}

} // namespace
} // namespace qmk
