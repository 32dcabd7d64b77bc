#include "settings/data_dir.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_name.hpp"

namespace {

struct ChoiceCase {
    const char* name;
    std::optional<std::string> exe_dir;
    bool writable;
    std::optional<std::string> appdata;
    std::optional<std::string> local_appdata;
    std::string expected;
};

const ChoiceCase CHOICE_CASES[] = {
    {"writable exe folder wins", R"(C:\App)", true, R"(C:\R)", R"(C:\L)", R"(C:\App\OrvaneClient)"},
    {"exe at a drive root", R"(C:\)", true, std::nullopt, std::nullopt, R"(C:\OrvaneClient)"},
    {"unwritable: roaming, not local", R"(C:\App)", false, R"(C:\R)", R"(C:\L)",
     R"(C:\R\OrvaneClient)"},
    {"no roaming: local", R"(C:\App)", false, std::nullopt, R"(C:\L)", R"(C:\L\OrvaneClient)"},
    {"no exe dir: roaming", std::nullopt, true, R"(C:\R\)", R"(C:\L)", R"(C:\R\OrvaneClient)"},
    {"nothing usable: relative", std::nullopt, false, std::nullopt, std::nullopt, "OrvaneClient"},
};

class DataDirChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(DataDirChoice, FallsBackInOrder) {
    const ChoiceCase& c = GetParam();
    std::vector<std::string> probed;
    qmk::DataDirInputs in{c.exe_dir,
                          [&](const std::string& p) {
                              probed.push_back(p);
                              return c.writable;
                          },
                          c.appdata, c.local_appdata};
    EXPECT_EQ(qmk::choose_data_dir_from(in), c.expected) << c.name;
    if (c.exe_dir) {
        ASSERT_EQ(probed.size(), 1u) << c.name;
        EXPECT_EQ(probed[0],
                  *c.exe_dir + (c.exe_dir->ends_with('\\') ? "" : "\\") + ".qmk_write_probe");
    } else {
        EXPECT_TRUE(probed.empty()) << "no probe without an executable folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataDirChoice, testing::ValuesIn(CHOICE_CASES),
                         qmk::test::CaseNameOf{});

} // namespace

namespace {

TEST(DataDirChoice, PosixPathsAreJoinedWithSlashes) {
    std::string probed;
    qmk::DataDirInputs in{"/opt/orvane-client",
                          [&](const std::string& p) {
                              probed = p;
                              return false;
                          },
                          "/home/u/.local/share", std::nullopt, '/'};
    EXPECT_EQ(qmk::choose_data_dir_from(in), "/home/u/.local/share/OrvaneClient");
    EXPECT_EQ(probed, "/opt/orvane-client/.qmk_write_probe");
}

} // namespace
