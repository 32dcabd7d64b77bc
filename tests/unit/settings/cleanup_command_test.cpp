#include "settings/cleanup_command.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CleanupCommand, TextNamesTheDirectoryTwiceInQuotes) {
    EXPECT_EQ(qmk::cleanup_command_text(R"(C:\Program Files\App\OrvaneClient)"),
              R"(ping -n 4 127.0.0.1 >nul & if exist "C:\Program Files\App\OrvaneClient")"
              R"( rd /s /q "C:\Program Files\App\OrvaneClient")");
}

// The directory never reaches the command line: a name holding % or cmd's special
// characters must not change what the command does.
TEST(CleanupCommand, DirectoryTravelsInTheVariable) {
    const struct {
        const char* data_dir;
        const char* directory;
    } cases[] = {
        {R"(C:\Users\张 三\AppData\Roaming\OrvaneClient)",
         R"(C:\Users\张 三\AppData\Roaming\OrvaneClient)"},
        {R"(D:\x%PATH%y\OrvaneClient)", R"(D:\x%PATH%y\OrvaneClient)"},
        {R"(D:\a & b ^ (c) !d!\OrvaneClient)", R"(D:\a & b ^ (c) !d!\OrvaneClient)"},
        {R"(D:\"quoted"\Orvane"Client)", R"(D:\quoted\OrvaneClient)"},
        {"OrvaneClient", "OrvaneClient"},
    };
    const std::string expected_line =
        R"(cmd.exe /C ping -n 4 127.0.0.1 >nul & if exist "%QMK_CLEANUP_DIR%")"
        R"( rd /s /q "%QMK_CLEANUP_DIR%")";
    for (const auto& c : cases) {
        const auto command = qmk::cleanup_command(c.data_dir);
        ASSERT_TRUE(command) << c.data_dir;
        EXPECT_EQ(command->command_line, expected_line);
        EXPECT_EQ(command->directory, c.directory);
    }
}

TEST(CleanupCommand, NothingToStartWithoutADirectory) {
    for (const char* dir : {"", "\"", "\"\"\""}) {
        EXPECT_FALSE(qmk::cleanup_command(dir)) << dir;
    }
}

} // namespace
