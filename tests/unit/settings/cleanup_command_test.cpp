#include "settings/cleanup_command.hpp"

#include <gtest/gtest.h>

namespace {

const char* const SYSTEM_DIR = R"(C:\Windows\system32)";

TEST(CleanupCommand, TextNamesTheDirectoryTwiceInQuotes) {
    EXPECT_EQ(
        qmk::cleanup_command_text(R"(C:\Windows\system32\PING.EXE)",
                                  R"(C:\Program Files\App\OrvaneClient)"),
        R"(C:\Windows\system32\PING.EXE -n 4 127.0.0.1 >nul & if exist )"
        R"("C:\Program Files\App\OrvaneClient" rd /s /q "C:\Program Files\App\OrvaneClient")");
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
        R"(cmd.exe /C C:\Windows\system32\PING.EXE -n 4 127.0.0.1 >nul & if exist )"
        R"("%QMK_CLEANUP_DIR%" rd /s /q "%QMK_CLEANUP_DIR%")";
    for (const auto& c : cases) {
        const auto command = qmk::cleanup_command(c.data_dir, SYSTEM_DIR);
        ASSERT_TRUE(command) << c.data_dir;
        EXPECT_EQ(command->command_line, expected_line);
        using Vars = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(command->variables, (Vars{{"QMK_CLEANUP_DIR", c.directory},
                                            {"NoDefaultCurrentDirectoryInExePath", "1"}}));
    }
}

// The delay program is named by its full path and the child runs in the system directory,
// so neither the client's current folder nor PATH can supply a "ping".
TEST(CleanupCommand, PingComesFromTheSystemDirectory) {
    const struct {
        const char* system_dir;
        const char* command_line;
        const char* current_directory;
    } cases[] = {
        {R"(C:\WINDOWS\System32)",
         R"(cmd.exe /C C:\WINDOWS\System32\PING.EXE -n 4 127.0.0.1 >nul & if exist )"
         R"("%QMK_CLEANUP_DIR%" rd /s /q "%QMK_CLEANUP_DIR%")",
         R"(C:\WINDOWS\System32)"},
        {R"(C:\Windows\system32\)",
         R"(cmd.exe /C C:\Windows\system32\PING.EXE -n 4 127.0.0.1 >nul & if exist )"
         R"("%QMK_CLEANUP_DIR%" rd /s /q "%QMK_CLEANUP_DIR%")",
         R"(C:\Windows\system32)"},
        // A system folder that needs quotes: /S keeps the inner quotes as written.
        {R"(D:\Win Dir (x86)\system32)",
         R"(cmd.exe /S /C ""D:\Win Dir (x86)\system32\PING.EXE" -n 4 127.0.0.1 >nul & )"
         R"(if exist "%QMK_CLEANUP_DIR%" rd /s /q "%QMK_CLEANUP_DIR%"")",
         R"(D:\Win Dir (x86)\system32)"},
    };
    for (const auto& c : cases) {
        const auto command = qmk::cleanup_command(R"(C:\App\OrvaneClient)", c.system_dir);
        ASSERT_TRUE(command) << c.system_dir;
        EXPECT_EQ(command->command_line, c.command_line);
        EXPECT_EQ(command->current_directory, c.current_directory);
    }
}

TEST(CleanupCommand, NothingToStartWithoutADirectoryOrASafeSystemFolder) {
    for (const char* dir : {"", "\"", "\"\"\""}) {
        EXPECT_FALSE(qmk::cleanup_command(dir, SYSTEM_DIR)) << dir;
    }
    for (const char* system : {"", "\\", R"(C:\%WINDIR%\system32)", R"(C:\"x"\system32)"}) {
        EXPECT_FALSE(qmk::cleanup_command(R"(C:\App\OrvaneClient)", system)) << system;
    }
}

} // namespace
