#include "settings/xdg_folders.hpp"

#include <gtest/gtest.h>

namespace {

struct DataHomeCase {
    const char* name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::optional<std::string> expected;
};

const DataHomeCase DATA_HOME_CASES[] = {
    {"set and absolute: taken", "/data/u", "/home/u", "/data/u"},
    {"unset: the default under HOME", std::nullopt, "/home/u", "/home/u/.local/share"},
    {"empty counts as unset", "", "/home/u", "/home/u/.local/share"},
    {"relative is ignored", "data", "/home/u", "/home/u/.local/share"},
    {"HOME with a trailing slash", std::nullopt, "/home/u/", "/home/u/.local/share"},
    {"HOME is the root", std::nullopt, "/", "/.local/share"},
    {"relative HOME is ignored", std::nullopt, "home/u", std::nullopt},
    {"neither", std::nullopt, std::nullopt, std::nullopt},
};

TEST(XdgDataHome, FollowsTheBaseDirectoryRules) {
    for (const DataHomeCase& c : DATA_HOME_CASES) {
        EXPECT_EQ(qmk::xdg_data_home(c.xdg_data_home, c.home), c.expected) << c.name;
    }
}

TEST(XdgStateHome, SameRuleWithItsOwnDefault) {
    EXPECT_EQ(qmk::xdg_state_home("/state/u", "/home/u"), "/state/u");
    EXPECT_EQ(qmk::xdg_state_home(std::nullopt, "/home/u/"), "/home/u/.local/state");
    EXPECT_EQ(qmk::xdg_state_home("state", "/home/u"), "/home/u/.local/state");
    EXPECT_EQ(qmk::xdg_state_home("", std::nullopt), std::nullopt);
}

TEST(ConfigPlaces, BesideTheExecutableBeforeTheSystemFolderAndItsAsciiName) {
    const auto places = qmk::config_places("/opt/orvane-client", "/etc/orvane-client",
                                           "地址配置.txt", "home-url.conf");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].dir, "/opt/orvane-client");
    EXPECT_EQ(places[0].names, (std::vector<std::string>{"地址配置.txt"}));
    EXPECT_TRUE(places[0].file_without_address_decides);
    EXPECT_EQ(places[1].dir, "/etc/orvane-client");
    EXPECT_EQ(places[1].names, (std::vector<std::string>{"home-url.conf", "地址配置.txt"}));
    EXPECT_FALSE(places[1].file_without_address_decides)
        << "the package's file of comments must not hide the older name";

    for (const std::optional<std::string>& exe :
         {std::optional<std::string>(), std::optional<std::string>("/etc/orvane-client")}) {
        const auto only = qmk::config_places(exe, "/etc/orvane-client", "a", "b");
        ASSERT_EQ(only.size(), 1u) << exe.value_or("no executable folder");
        EXPECT_EQ(only[0].dir, "/etc/orvane-client");
    }
}

} // namespace
