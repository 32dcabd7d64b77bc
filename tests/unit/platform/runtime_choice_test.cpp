#include "platform/runtime_choice.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using qmk::wv2::Channel;
using qmk::wv2::RuntimeSetting;
using qmk::wv2::RuntimeVersion;
using qmk::wv2::SettingPlace;

RuntimeVersion v(unsigned a, unsigned b, unsigned c, unsigned d) {
    return RuntimeVersion{{a, b, c, d}};
}

struct VersionCase {
    const char* text;
    std::optional<RuntimeVersion> expected;
};

const VersionCase VERSION_CASES[] = {
    {"94.0.992.31", v(94, 0, 992, 31)},
    {"138.0.3351.48", v(138, 0, 3351, 48)},
    {"4294967295.0.0.0", v(4294967295u, 0, 0, 0)},
    {"", std::nullopt},
    {"94.0.992", std::nullopt},
    {"94.0.992.31.1", std::nullopt},
    {"94.0.992.31 beta", std::nullopt},
    {" 94.0.992.31", std::nullopt},
    {"94..992.31", std::nullopt},
    {"94.0.992.", std::nullopt},
    {"-94.0.992.31", std::nullopt},
    {"4294967296.0.0.0", std::nullopt},
    {"Application", std::nullopt},
};

TEST(RuntimeVersion, ParsesExactlyFourNumbers) {
    for (const VersionCase& c : VERSION_CASES) {
        EXPECT_EQ(qmk::wv2::parse_runtime_version(c.text), c.expected) << c.text;
    }
}

TEST(RuntimeVersion, ComparesNumbersNotText) {
    EXPECT_LT(v(99, 9, 9, 9), v(100, 0, 0, 0));
    EXPECT_LT(v(94, 0, 992, 30), v(94, 0, 992, 31));
    EXPECT_LT(v(94, 0, 992, 31), v(94, 0, 1000, 0));
    EXPECT_EQ(v(138, 0, 3351, 48).text(), "138.0.3351.48");
}

TEST(RuntimeVersion, MinimumIsTheOldestWithEveryRequiredInterface) {
    // The header's literal must stay parseable: the client and the installer both read it.
    const auto parsed = qmk::wv2::parse_runtime_version(QMK_MINIMUM_RUNTIME_VERSION);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(qmk::wv2::minimum_runtime_version(), *parsed);
    EXPECT_EQ(qmk::wv2::minimum_runtime_version(), v(94, 0, 992, 31));
    EXPECT_EQ(qmk::wv2::too_old_description(v(90, 0, 818, 66)),
              "浏览器内核版本过低：已找到 90.0.818.66，至少需要 94.0.992.31");
}

TEST(RuntimeVersion, OnlyAKnownVersionBelowTheMinimumIsTooOld) {
    const struct {
        std::optional<qmk::wv2::RuntimeVersion> version;
        bool below;
    } cases[] = {
        {v(94, 0, 992, 31), false}, // exactly the minimum is supported
        {v(94, 0, 992, 30), true},  {v(94, 0, 991, 99), true}, {v(93, 9, 9999, 99), true},
        {v(94, 0, 992, 32), false}, {v(94, 1, 0, 0), false},   {v(138, 0, 3351, 48), false},
        {std::nullopt, false}, // a runtime that does not tell is tried
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::wv2::is_below_minimum(c.version), c.below)
            << (c.version ? c.version->text() : "unknown");
    }
}

// A version block as a resource compiler lays it out: header words and the key, padding to
// a 32-bit boundary, then the fixed part.
std::string version_block(uint32_t ms, uint32_t ls, std::size_t offset) {
    std::string b(offset, '\x01');
    auto put = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
        }
    };
    put(0xFEEF04BD); // signature
    put(0x00010000); // structure version
    put(0x00010000); // file version: not the one wanted
    put(0x00000001);
    put(ms); // product version
    put(ls);
    b.append(28, '\0'); // the rest of the fixed part
    return b;
}

TEST(VersionResource, ReadsTheProductVersionOfTheFixedPart) {
    EXPECT_EQ(qmk::wv2::version_from_version_resource(version_block(0x008A0000, 0x0D170030, 40)),
              v(138, 0, 3351, 48));
    // A signature off the 32-bit grid is text that happens to match, not the fixed part.
    EXPECT_EQ(qmk::wv2::version_from_version_resource(version_block(0x008A0000, 0x0D170030, 41)),
              std::nullopt);
    EXPECT_EQ(qmk::wv2::version_from_version_resource(
                  version_block(0x008A0000, 0x0D170030, 40).substr(0, 60)),
              std::nullopt);
    EXPECT_EQ(qmk::wv2::version_from_version_resource(""), std::nullopt);
}

struct OrderCase {
    const char* name;
    std::optional<std::string> channels;
    std::optional<std::string> kind;
    std::vector<Channel> expected;
};

const auto S = Channel::Stable;
const auto B = Channel::Beta;
const auto D = Channel::Dev;
const auto C = Channel::Canary;

const OrderCase ORDER_CASES[] = {
    {"nothing configured: most stable first", {}, {}, {S, B, D, C}},
    {"empty list means all", "", {}, {S, B, D, C}},
    {"a list limits the search", "0,2", {}, {S, D}},
    {"the list's own order does not count", "2,0", {}, {S, D}},
    {"least stable first", {}, "1", {C, D, B, S}},
    {"a list, least stable first", "3,1", "1", {C, B}},
    {"blanks around entries", " 1 , 3 ", {}, {B, C}},
    {"an entry used twice counts once", "2,2", {}, {D}},
    {"an invalid entry counts as stable", "x,3", {}, {S, C}},
    {"an entry out of range counts as stable", "7", {}, {S}},
    {"a search kind other than 1 keeps the order", "1,2", "0", {B, D}},
    {"a search kind of 2 keeps the order too", {}, "2", {S, B, D, C}},
};

TEST(ChannelOrder, FollowsTheListAndTheSearchKind) {
    for (const OrderCase& c : ORDER_CASES) {
        EXPECT_EQ(qmk::wv2::channel_search_order(c.channels, c.kind), c.expected) << c.name;
    }
}

TEST(ChannelOrder, EveryChannelHasItsOwnKey) {
    EXPECT_EQ(
        qmk::wv2::channel_client_state_key(S),
        "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
    EXPECT_NE(qmk::wv2::channel_client_state_key(B), qmk::wv2::channel_client_state_key(D));
    EXPECT_NE(qmk::wv2::channel_client_state_key(D), qmk::wv2::channel_client_state_key(C));
    EXPECT_NE(qmk::wv2::channel_client_state_key(B), qmk::wv2::channel_client_state_key(S));
}

TEST(SettingPlaces, EnvironmentThenMachineThenUserEachByExeNameBeforeTheCatchAll) {
    const auto places =
        qmk::wv2::places_of(RuntimeSetting::BrowserExecutableFolder, "OrvaneClient.exe");
    const std::string key =
        "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
    using K = SettingPlace::Kind;
    const std::vector<std::tuple<K, std::string, std::string>> expected = {
        {K::Environment, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", ""},
        {K::MachinePolicy, key, "OrvaneClient.exe"},
        {K::MachinePolicy, key, "*"},
        {K::UserPolicy, key, "OrvaneClient.exe"},
        {K::UserPolicy, key, "*"},
    };
    ASSERT_EQ(places.size(), expected.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(
            std::tie(places[i].kind, places[i].name, places[i].value_name),
            std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i])))
            << i;
    }
    EXPECT_EQ(places[0].origin(), "环境变量 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    EXPECT_EQ(places[1].origin(), "策略 BrowserExecutableFolder（本机）");
    EXPECT_EQ(places[4].origin(), "策略 BrowserExecutableFolder（当前用户）");
}

TEST(SettingPlaces, EachSettingHasItsVariableAndPolicyKey) {
    const std::pair<RuntimeSetting, const char*> cases[] = {
        {RuntimeSetting::ReleaseChannels, "ReleaseChannels"},
        {RuntimeSetting::ChannelSearchKind, "ChannelSearchKind"},
        {RuntimeSetting::AdditionalBrowserArguments, "AdditionalBrowserArguments"},
    };
    const char* variables[] = {"WEBVIEW2_RELEASE_CHANNELS", "WEBVIEW2_CHANNEL_SEARCH_KIND",
                               "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto places = qmk::wv2::places_of(cases[i].first, "");
        ASSERT_EQ(places.size(), 3u) << "without an exe name only the catch-all is read";
        EXPECT_EQ(places[0].name, variables[i]);
        EXPECT_EQ(places[1].name,
                  std::string("Software\\Policies\\Microsoft\\Edge\\WebView2\\") + cases[i].second);
        EXPECT_EQ(places[1].value_name, "*");
    }
}

TEST(BrowserArguments, AdministratorsComeAfterTheClientsOwn) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"--a --b", "--proxy-server=p:8080", "--a --b --proxy-server=p:8080"},
        {"--a", "  --x  ", "--a --x"},
        {"--a", "", "--a"},
        {"--a", " \t", "--a"},
        {"", "--x", "--x"},
    };
    for (const auto& [own, added, expected] : cases) {
        EXPECT_EQ(qmk::wv2::joined_browser_arguments(own, added), expected) << added;
    }
}

struct FolderCase {
    const char* given;
    std::optional<std::string> expected; // nothing: refused
};

const FolderCase FOLDER_CASES[] = {
    {"D:\\Runtimes\\Fixed138", "D:\\Runtimes\\Fixed138"},
    {"D:\\Runtimes\\Fixed138\\\\", "D:\\Runtimes\\Fixed138"},
    {"  D:/Runtimes/Fixed138/ ", "D:/Runtimes/Fixed138"},
    {"\\\\server\\share\\wv2", "\\\\server\\share\\wv2"},
    {"runtime\\138", "C:\\App\\runtime\\138"},
    {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\138.0.3351.48",
     "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\138.0.3351.48"},
    {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\138.0.3351.48", std::nullopt},
    {"c:/program files/microsoft/EDGE/application/138.0.3351.48", std::nullopt},
    {"C:\\Users\\u\\AppData\\Local\\Microsoft\\Edge SxS\\Application\\140.0.1.0",
     "C:\\Users\\u\\AppData\\Local\\Microsoft\\Edge SxS\\Application\\140.0.1.0"},
    {"C:\\x\\Edge\\Application", std::nullopt},
};

TEST(FixedFolder, AbsoluteOrBesideTheExecutableAndNeverInsideEdge) {
    for (const FolderCase& c : FOLDER_CASES) {
        const auto got = qmk::wv2::fixed_runtime_folder(c.given, "C:\\App");
        if (c.expected) {
            ASSERT_TRUE(got) << c.given << ": " << got.message();
            EXPECT_EQ(got.value(), *c.expected);
        } else {
            ASSERT_FALSE(got) << c.given;
            EXPECT_NE(got.message().find("(0x80070032)"), std::string::npos) << got.message();
        }
    }
    EXPECT_EQ(qmk::wv2::runtime_module_path("D:\\Fixed"),
              "D:\\Fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(InstalledFolder, TrimsWhatTheRegistryValueCarriesAround) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\EdgeWebView\\Application\\138.0.3351.48",
         "C:\\EdgeWebView\\Application\\138.0.3351.48"},
        {" C:\\W\\138.0.3351.48\\ ", "C:\\W\\138.0.3351.48"},
        {"C:\\W\\138.0.3351.48//", "C:\\W\\138.0.3351.48"},
        {"C:\\", "C:\\"},
        {"  ", ""},
        {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(qmk::wv2::installed_runtime_folder(value), expected) << value;
    }
}

TEST(RuntimeLog, NamesVersionFolderAndOrigin) {
    EXPECT_EQ(qmk::wv2::version_from_folder("C:\\EdgeWebView\\Application\\138.0.3351.48\\"),
              v(138, 0, 3351, 48));
    EXPECT_EQ(qmk::wv2::version_from_folder("C:\\EdgeWebView\\Application"), std::nullopt);
    EXPECT_EQ(qmk::wv2::runtime_log_line(v(138, 0, 3351, 48), "D:\\W", "Beta 通道，本机安装"),
              "浏览器内核 138.0.3351.48 D:\\W（来源：Beta 通道，本机安装）");
    EXPECT_EQ(qmk::wv2::runtime_log_line(std::nullopt, "D:\\W", "x"),
              "浏览器内核 版本未知 D:\\W（来源：x）");
}

} // namespace
