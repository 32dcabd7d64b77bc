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

TEST(ConfigDirs, BesideTheExecutableBeforeTheSystemFolder) {
    using Dirs = std::vector<std::string>;
    EXPECT_EQ(qmk::config_dirs("/opt/orvane-client"),
              (Dirs{"/opt/orvane-client", "/etc/orvane-client"}));
    EXPECT_EQ(qmk::config_dirs(std::nullopt), (Dirs{"/etc/orvane-client"}));
    EXPECT_EQ(qmk::config_dirs("/etc/orvane-client"), (Dirs{"/etc/orvane-client"}));
}

} // namespace
