#include "settings/policy_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

using qmk::PolicyHive;
using qmk::PolicyValue;
using Kind = PolicyValue::Kind;

PolicyValue text(std::string t) {
    return {Kind::String, std::move(t), 0};
}
PolicyValue dword(std::uint32_t n) {
    return {Kind::Dword, {}, n};
}
PolicyValue other() {
    return {Kind::OtherType, {}, 0};
}

using Registry = std::map<std::pair<PolicyHive, std::string>, PolicyValue>;

qmk::PolicyReader reader(const Registry& registry) {
    return [&registry](PolicyHive hive, const char* name) {
        const auto it = registry.find({hive, name});
        return it == registry.end() ? PolicyValue{} : it->second;
    };
}

const std::string MACHINE_URL = "HKLM\\Software\\Policies\\QuillmarkNet\\OrvaneClient\\HomeUrl";
const std::string USER_URL = "HKCU\\Software\\Policies\\QuillmarkNet\\OrvaneClient\\HomeUrl";

struct HomeCase {
    const char* name;
    Registry registry;
    std::optional<std::string> url;
    std::vector<std::string> log;
};

TEST(HomeUrlFromPolicy, MachineFirstThenUserAndInvalidValuesArePassedOver) {
    const HomeCase cases[] = {
        {"no policy: the files decide", {}, std::nullopt, {}},
        {"machine wins over user",
         {{{PolicyHive::Machine, "HomeUrl"}, text("https://10.1.1.1/")},
          {{PolicyHive::User, "HomeUrl"}, text("https://10.2.2.2/")}},
         "https://10.1.1.1/",
         {"首页来自策略 " + MACHINE_URL}},
        {"user alone",
         {{{PolicyHive::User, "HomeUrl"}, text("http://10.2.2.2/a b")}},
         "http://10.2.2.2/a b",
         {"首页来自策略 " + USER_URL}},
        {"the address file's rule: blanks and a mark around the address",
         {{{PolicyHive::Machine, "HomeUrl"}, text(" \t\xEF\xBB\xBFhttps://10.1.1.1/ ")}},
         "https://10.1.1.1/",
         {"首页来自策略 " + MACHINE_URL}},
        {"another scheme in the machine's value falls through to the user's",
         {{{PolicyHive::Machine, "HomeUrl"}, text("ftp://10.1.1.1/")},
          {{PolicyHive::User, "HomeUrl"}, text("https://10.2.2.2/")}},
         "https://10.2.2.2/",
         {"策略 " + MACHINE_URL + " 不是 http:// 或 https:// 开头的地址，已忽略",
          "首页来自策略 " + USER_URL}},
        {"capitals, an empty string and a wrong type are all passed over",
         {{{PolicyHive::Machine, "HomeUrl"}, text("HTTPS://10.1.1.1/")},
          {{PolicyHive::User, "HomeUrl"}, other()}},
         std::nullopt,
         {"策略 " + MACHINE_URL + " 不是 http:// 或 https:// 开头的地址，已忽略",
          "策略 " + USER_URL + " 不是字符串值，已忽略"}},
        {"a DWORD where a string belongs",
         {{{PolicyHive::Machine, "HomeUrl"}, dword(1)}},
         std::nullopt,
         {"策略 " + MACHINE_URL + " 不是字符串值，已忽略"}},
    };
    for (const auto& c : cases) {
        const auto choice = qmk::home_url_from_policy(reader(c.registry));
        EXPECT_EQ(choice.value, c.url) << c.name;
        EXPECT_EQ(choice.log_lines, c.log) << c.name;
    }
}

struct DebugCase {
    const char* name;
    Registry registry;
    std::optional<bool> on;
    std::size_t log_lines;
};

TEST(DebugModeFromPolicy, ZeroAndOneDecideOtherValuesArePassedOver) {
    const DebugCase cases[] = {
        {"no policy", {}, std::nullopt, 0},
        {"machine 1", {{{PolicyHive::Machine, "DebugMode"}, dword(1)}}, true, 1},
        // Switched off by policy: the marker file beside the executable no longer counts.
        {"machine 0 wins over user 1",
         {{{PolicyHive::Machine, "DebugMode"}, dword(0)},
          {{PolicyHive::User, "DebugMode"}, dword(1)}},
         false,
         0},
        {"machine 2 is passed over, user 1 applies",
         {{{PolicyHive::Machine, "DebugMode"}, dword(2)},
          {{PolicyHive::User, "DebugMode"}, dword(1)}},
         true,
         2},
        {"a string \"1\" is not a DWORD",
         {{{PolicyHive::User, "DebugMode"}, text("1")}},
         std::nullopt,
         1},
    };
    for (const auto& c : cases) {
        const auto choice = qmk::debug_mode_from_policy(reader(c.registry));
        EXPECT_EQ(choice.value, c.on) << c.name;
        EXPECT_EQ(choice.log_lines.size(), c.log_lines) << c.name;
    }
    const Registry on{{{PolicyHive::User, "DebugMode"}, dword(1)}};
    EXPECT_EQ(
        qmk::debug_mode_from_policy(reader(on)).log_lines,
        std::vector<std::string>{
            "调试模式由策略 HKCU\\Software\\Policies\\QuillmarkNet\\OrvaneClient\\DebugMode 开启"});
}

} // namespace
