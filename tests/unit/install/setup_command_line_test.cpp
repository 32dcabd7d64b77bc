#include "setup_command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace qmk {
namespace {

std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.begin() + std::min<std::size_t>(80, text.size()));
}

TEST(SetupCommandLine, HomeUrlValueIsReadFromTheWholeCommandLineAsWindowsToolsQuoteIt) {
    const struct {
        std::u16string line;
        std::optional<std::u16string> value;
    } cases[] = {
        {u"\"C:\\setup.exe\" /S /HOMEURL=https://cg.example.com/app/ /NODESKTOP",
         u"https://cg.example.com/app/"},
        {u"setup.exe /homeurl=http://a/", u"http://a/"},
        {u"setup.exe /HomeUrl=\"https://a/x y\" /S", u"https://a/x y"},
        {u"setup.exe \"/HOMEURL=https://a/x y\" /S", u"https://a/x y"},
        {u"setup.exe /S /HOMEURL=https://a/\"x /D=C:\\x", u"https://a/\"x"},
        {u"setup.exe /HOMEURL=\"https://a/unterminated", u"https://a/unterminated"},
        // Nothing an address needs is cut: slashes, equals signs, more than NSIS holds.
        {u"s /HOMEURL=https://a/b?c=/d", u"https://a/b?c=/d"},
        {u"s /HOMEURL=https://a/" + std::u16string(3000, u'x'),
         u"https://a/" + std::u16string(3000, u'x')},
        // The first of two is taken.
        {u"s /HOMEURL=https://one/ /HOMEURL=https://two/", u"https://one/"},
        // Absent, or empty, which means the same for both installers.
        {u"setup.exe /S", std::nullopt},
        {u"setup.exe /HOMEURL= /S", std::nullopt},
        {u"setup.exe /HOMEURL=", std::nullopt},
        {u"setup.exe /HOMEURL=\"\"", std::nullopt},
        // Only the option itself, not a value that happens to contain its name.
        {u"setup.exe /D=C:\\a /HOMEURL=https://a/", std::nullopt},
        {u"setup.exe/HOMEURL=https://a/", std::nullopt},
        {u"setup.exe /XHOMEURL=https://a/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.line.begin(), c.line.begin() + std::min<std::size_t>(80, c.line.size())));
        EXPECT_EQ(home_url_option(c.line), c.value);
    }
}

TEST(SetupCommandLine, SwitchesMatchWholeAndAnythingElseIsNamed) {
    const struct {
        std::u16string line;
        SetupSwitches expected;
    } cases[] = {
        {u"setup.exe", {}},
        {u"\"C:\\a b\\setup.exe\" /S /NODESKTOP /CURRENTUSER",
         {false, true, true, true, false, u""}},
        {u"setup.exe /nodesktop /AllUsers", {false, false, true, false, true, u""}},
        {u"setup.exe /S /HOMEURL=https://a/x?y=/NODESKTOP /NCRC",
         {false, true, false, false, false, u""}},
        {u"setup.exe /HOMEURL=\"https://a/ /NODESKTOP\"", {}},
        {u"setup.exe /D=C:\\Program Files\\X /NODESKTOPX", {}}, // the folder's own words
        // A switch that only begins like a known one is not that one.
        {u"setup.exe /NODESKTOPX", {false, false, false, false, false, u"/NODESKTOPX"}},
        {u"setup.exe /NODESKTOP=1", {false, false, false, false, false, u"/NODESKTOP=1"}},
        {u"setup.exe /S /CURRENTUSERS", {false, true, false, false, false, u"/CURRENTUSERS"}},
        {u"setup.exe HOMEURL=https://a/",
         {false, false, false, false, false, u"HOMEURL=https://a/"}},
        // The framework reads only these spellings of its own switches.
        {u"setup.exe /s", {false, false, false, false, false, u"/s"}},
        {u"setup.exe /d=C:\\x", {false, false, false, false, false, u"/d=C:\\x"}},
        // Usage wins over silence: nothing is installed.
        {u"setup.exe /S /?", {true, true, false, false, false, u""}},
        {u"setup.exe -?", {true, false, false, false, false, u""}},
        {u"setup.exe /HELP", {true, false, false, false, false, u""}},
        {u"setup.exe /x /y", {false, false, false, false, false, u"/x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.line));
        const SetupSwitches s = parse_setup_switches(c.line);
        EXPECT_EQ(s.usage, c.expected.usage);
        EXPECT_EQ(s.silent, c.expected.silent);
        EXPECT_EQ(s.no_desktop, c.expected.no_desktop);
        EXPECT_EQ(s.current_user, c.expected.current_user);
        EXPECT_EQ(s.all_users, c.expected.all_users);
        EXPECT_EQ(narrow(s.unknown), narrow(c.expected.unknown));
    }
}

TEST(SetupCommandLine, UninstallOptionsMatchWholeAndTheFolderTakesTheRest) {
    const struct {
        std::u16string line;
        UninstallSwitches expected;
    } cases[] = {
        {u"\"C:\\P F\\uninstall.exe\" /S _?=C:\\P F", {true, false, u""}},
        {u"uninstall.exe /S /removeconfig _?=C:\\P F", {true, true, u""}},
        // After _?= everything is the folder's name (the uninstaller then refuses it).
        {u"uninstall.exe /S _?=C:\\P F /REMOVECONFIGX", {true, false, u""}},
        {u"uninstall.exe /S /REMOVECONFIGX _?=C:\\P F", {true, false, u"/REMOVECONFIGX"}},
        {u"uninstall.exe /HOMEURL=https://a/", {false, false, u"/HOMEURL=https://a/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.line));
        const UninstallSwitches s = parse_uninstall_switches(c.line);
        EXPECT_EQ(s.silent, c.expected.silent);
        EXPECT_EQ(s.remove_config, c.expected.remove_config);
        EXPECT_EQ(narrow(s.unknown), narrow(c.expected.unknown));
    }
}

} // namespace
} // namespace qmk
