#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browse/download_folder.hpp"
#include "browse/download_handler.hpp"
#include "browse/download_name.hpp"
#include "platform/text.hpp"
#include "support/fake_settings.hpp"

namespace {

using qmk::test::log_lines;
using Lines = std::vector<std::string>;

TEST(SuggestedFileName, FollowsTheNamingRules) {
    const struct {
        const char* url;
        const char* proposed;
        const char* name;
    } cases[] = {
        {"https://www.orvane.cn/files/%E6%8A%A5%E4%BB%B7%20%E5%8D%95.xlsx?id=7&v=2#top",
         "C:\\Users\\u\\Downloads\\ignored.xlsx", "报价 单.xlsx"},
        {"https://www.orvane.cn/f/a%2eB%2Ec", "", "a.B.c"}, // escapes in either case
        {"https://www.orvane.cn/a.pdf#p=2", "", "a.pdf"},
        {"https://www.orvane.cn/x.pdf/?a.b", "", "download.bin"}, // "?" cuts before "/"
        // No dot in the last piece: the proposed path's name, then the fallback.
        {"https://www.orvane.cn/export?type=a.xlsx", "C:\\Users\\u\\Downloads\\export.xlsx",
         "export.xlsx"},
        {"https://www.orvane.cn/reports/", "C:/Users/u/Downloads/r.csv", "r.csv"},
        {"https://www.orvane.cn/export", "export.zip", "export.zip"},
        {"https://www.orvane.cn/export", "C:\\Users\\u\\Downloads\\", "download.bin"},
        {"https://www.orvane.cn/export", "", "download.bin"},
        {"", "", "download.bin"},
        // No path: the host is the last piece.
        {"https://files.orvane.cn", "", "files.orvane.cn"},
        {"https://files.orvane.cn?x=1", "", "files.orvane.cn"},
        // A "%" without two hex digits stays as it is; bad UTF-8 becomes U+FFFD.
        {"https://h/100%.txt", "", "100%.txt"},
        {"https://h/a%zz%4.txt", "", "a%zz%4.txt"},
        {"https://h/a.txt%", "", "a.txt%"},
        {"https://h/a.txt%4", "", "a.txt%4"},
        {"https://h/%FF%E6%8A.txt", "", "\uFFFD\uFFFD.txt"},
        {"https://h/%C0%AF.txt", "", "\uFFFD\uFFFD.txt"}, // overlong "/" is no separator
        // The dot rule looks at the trimmed piece; the name itself stays untrimmed.
        {"https://h/%20%20", "p.bin", "p.bin"},
        {"https://h/%20a.txt", "", " a.txt"},
        {"https://h/%E3%80%80", "", "download.bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::suggested_file_name(c.url, c.proposed), c.name)
            << c.url << " | " << c.proposed;
    }
}

TEST(SuggestedFileName, NeverLetsAPageChooseTheFolder) {
    const struct {
        const char* url;
        const char* proposed;
        const char* name;
    } cases[] = {
        {"https://h/..%5C..%5CStart%20Menu%5CPrograms%5CStartup%5Cx.bat", "",
         ".._.._Start Menu_Programs_Startup_x.bat"},
        {"https://h/C:%5Cx.exe", "", "C__x.exe"},
        {"https://h/C%3A%5Cx.exe", "", "C__x.exe"},
        {"https://h/a%2Fb.txt", "", "a_b.txt"},
        {"https://h/%5C%5Cserver%5Cshare%5Cx.txt", "", "__server_share_x.txt"},
        {"https://h/x.txt...", "", "x.txt"},
        {"https://h/x.txt.%20.%20", "", "x.txt"},
        {"https://h/con%0A.txt", "", "con_.txt"},
        {"https://h/a%00b%1F%7F.txt", "", "a_b__.txt"},
        {"https://h/%3C%3E%22%7C%3F%2A.txt", "", "______.txt"},
        // Nothing left after cleaning: the next rule's name, cleaned the same way.
        {"https://h/...", "C:\\Users\\u\\Downloads\\r|1.csv", "r_1.csv"},
        {"https://h/.%20.", "C:\\Users\\u\\Downloads\\...", "download.bin"},
        {"https://h/export", "C:\\Users\\u\\Downloads\\a:b.txt ", "a_b.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::suggested_file_name(c.url, c.proposed), c.name)
            << c.url << " | " << c.proposed;
    }
}

TEST(SuggestedFileName, CannotDisguiseWhatTheFileIs) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        // Direction controls would show "invoiceexe.pdf".
        {"https://h/invoice%E2%80%AEfdp.exe", "invoice_fdp.exe"},
        {"https://h/a%E2%80%AAb%E2%80%ABc%E2%80%ACd%E2%80%ADe.txt", "a_b_c_d_e.txt"},
        {"https://h/a%E2%81%A6b%E2%81%A7c%E2%81%A8d%E2%81%A9e.txt", "a_b_c_d_e.txt"},
        {"https://h/%E2%80%8Ex%E2%80%8F%D8%9C.txt", "_x__.txt"},
        // Other invisible format characters: zero-width space, joiners, word joiner, BOM,
        // soft hyphen, a tag character from beyond the basic plane.
        {"https://h/a%E2%80%8Bb%E2%80%8Cc%E2%80%8Dd%E2%81%A0e.txt", "a_b_c_d_e.txt"},
        {"https://h/%EF%BB%BFreport%C2%ADx.pdf", "_report_x.pdf"},
        {"https://h/x%F3%A0%80%81.exe", "x_.exe"},
        // C1 controls are as invisible as C0 ones.
        {"https://h/a%C2%85b%C2%9Fc.txt", "a_b_c.txt"},
        // Visible non-ASCII stays.
        {"https://h/%E6%8A%A5%E4%BB%B7%F0%9F%98%80%C3%A9.xlsx", "报价😀é.xlsx"},
        // A run of spaces keeps its first one only, so the real extension stays in sight.
        {"https://h/x.pdf%20%20%20%20%20%20%20%20%20%20%20%20.exe", "x.pdf .exe"},
        {"https://h/a%20%E3%80%80%C2%A0%E3%80%80b.txt", "a b.txt"},
        {"https://h/%E3%80%80%E3%80%80a.txt", "\u3000a.txt"},
        {"https://h/a%20b%20c.txt", "a b c.txt"},
        // Device names, with or without extension, in any case, get "_" in front.
        {"https://h/CON", "download.bin"}, // no dot: the proposed name decides (below)
        {"https://h/con.txt", "_con.txt"},
        {"https://h/Nul.tar.gz", "_Nul.tar.gz"},
        {"https://h/aux%20.txt", "_aux .txt"},
        {"https://h/PRN.", "_PRN"}, // the trailing dot goes first
        {"https://h/com1.log", "_com1.log"},
        {"https://h/COM0.x", "_COM0.x"},
        {"https://h/lpt9.x", "_lpt9.x"},
        {"https://h/LPT%C2%B9.x", "_LPT\u00b9.x"},
        {"https://h/com%C2%B2.x", "_com\u00b2.x"},
        {"https://h/com%C2%B3.x", "_com\u00b3.x"},
        {"https://h/conin$.x", "_conin$.x"},
        {"https://h/CONOUT$.txt", "_CONOUT$.txt"},
        // Near misses are ordinary names.
        {"https://h/console.txt", "console.txt"},
        {"https://h/com10.txt", "com10.txt"},
        {"https://h/com%C2%B9%C2%B9.txt", "com\u00b9\u00b9.txt"},
        {"https://h/lpt.txt", "lpt.txt"},
        {"https://h/a.con", "a.con"},
        {"https://h/_con.txt", "_con.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::suggested_file_name(c.url, ""), c.name) << c.url;
    }
    // Device names from the proposed path are treated alike.
    EXPECT_EQ(qmk::suggested_file_name("https://h/export", "C:\\D\\CON"), "_CON");
    EXPECT_EQ(qmk::suggested_file_name("https://h/export", "C:\\D\\nul.zip"), "_nul.zip");
}

TEST(SafeFileName, CutsLongNamesToTheWindowsLimitKeepingTheExtension) {
    const auto units = [](const std::string& s) { return qmk::utf8_to_utf16(s).size(); };
    const std::string long_a(300, 'a');
    std::string emoji; // 2 UTF-16 units each: the cut never splits one
    for (int i = 0; i < 200; ++i) {
        emoji += "😀";
    }
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {long_a + ".pdf", std::string(251, 'a') + ".pdf"},
        {std::string(251, 'a') + ".pdf", std::string(251, 'a') + ".pdf"}, // exactly 255
        {std::string(252, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
        {std::string(255, 'b'), std::string(255, 'b')},
        {long_a, std::string(255, 'a')},
        {emoji + ".exe", emoji.substr(0, 4 * 125) + ".exe"},             // 250 units + 4
        {"x" + emoji + ".exe", "x" + emoji.substr(0, 4 * 125) + ".exe"}, // 251 + 4
        {"报" + std::string(254, 'c') + ".docx", "报" + std::string(249, 'c') + ".docx"},
        // An "extension" as long as the limit is no extension: the name is cut at 255.
        {"a." + std::string(300, 'e'), "a." + std::string(253, 'e')},
        {std::string(254, 'a') + " ." + std::string(300, 'z'), std::string(254, 'a')},
        // The cut that keeps the extension must not leave a device's name in front of it.
        {"conAAAA." + std::string(251, 'x'), "_co." + std::string(251, 'x')},
        {"Nul ." + std::string(300, 'x'), "_Nul ." + std::string(249, 'x')},
    };
    for (const auto& c : cases) {
        const std::string safe = qmk::safe_file_name(c.name, qmk::WINDOWS_FILE_NAMES);
        EXPECT_EQ(safe, c.expected) << c.name.size();
        EXPECT_LE(units(safe), 255u);
        EXPECT_TRUE(qmk::is_valid_utf8(safe));
    }
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

// The same names under each edition's limits: on Linux 244 bytes (the file systems' 255
// less the engine's ".wkdownload" while it downloads), which a Chinese name reaches at 81
// characters, far below Windows' 255 UTF-16 units; and GTK's chooser would read a leading
// "~" as a home folder.
TEST(SafeFileName, FollowsEachEditionsLimits) {
    ASSERT_EQ(qmk::LINUX_NAME_BYTES, 244u);
    const std::string han = "报";    // 3 bytes, 1 unit
    const std::string emoji = "😀";   // 4 bytes, 2 units
    const std::string e_acute = "é"; // 2 bytes, 1 unit
    const struct {
        std::string name;
        std::string on_windows;
        std::string on_linux;
    } cases[] = {
        // 204 characters, 612 bytes: whole characters up to 239 bytes, then the extension.
        {repeat(han, 204) + ".xlsx", repeat(han, 204) + ".xlsx", repeat(han, 79) + ".xlsx"},
        // Exactly 244 bytes stays; one byte more cuts a whole character, never part of one.
        {"ab" + repeat(han, 79) + ".docx", "ab" + repeat(han, 79) + ".docx",
         "ab" + repeat(han, 79) + ".docx"},
        {"abc" + repeat(han, 79) + ".docx", "abc" + repeat(han, 79) + ".docx",
         "abc" + repeat(han, 78) + ".docx"},
        {repeat(emoji, 70) + ".exe", repeat(emoji, 70) + ".exe", repeat(emoji, 60) + ".exe"},
        {repeat(e_acute, 200) + ".txt", repeat(e_acute, 200) + ".txt",
         repeat(e_acute, 120) + ".txt"},
        // No extension: the name itself is cut.
        {repeat(han, 100), repeat(han, 100), repeat(han, 81)},
        // An extension that leaves no room is none: the whole name is cut.
        {"报告." + repeat(han, 100), "报告." + repeat(han, 100), "报告." + repeat(han, 79)},
        {"a." + std::string(300, 'e'), "a." + std::string(253, 'e'), "a." + std::string(242, 'e')},
        // Over both limits: the tighter one decides.
        {repeat(han, 300) + ".pdf", repeat(han, 251) + ".pdf", repeat(han, 80) + ".pdf"},
        // A leading "~" only.
        {"~", "~", "_"},
        {"~root.txt", "~root.txt", "_root.txt"},
        {"~~x", "~~x", "_~x"},
        {"a~b.txt", "a~b.txt", "a~b.txt"},
        {"~" + repeat(han, 100) + ".zip", "~" + repeat(han, 100) + ".zip",
         "_" + repeat(han, 79) + ".zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::safe_file_name(c.name, qmk::WINDOWS_FILE_NAMES), c.on_windows)
            << c.name.size();
        const std::string linux_name = qmk::safe_file_name(c.name, qmk::LINUX_FILE_NAMES);
        EXPECT_EQ(linux_name, c.on_linux) << c.name.size();
        EXPECT_LE(linux_name.size(), 244u);
        EXPECT_TRUE(qmk::is_valid_utf8(linux_name));
    }
    // The suggestion applies them to the page's name and to the proposed one alike.
    const auto linux_suggestion = [](const char* url, const char* proposed) {
        return qmk::suggested_file_name(url, proposed, qmk::LINUX_FILE_NAMES);
    };
    EXPECT_EQ(linux_suggestion("https://h/%7E%2F.bashrc", ""), "__.bashrc");
    EXPECT_EQ(linux_suggestion("https://h/export", "/tmp/~x.csv"), "_x.csv");
    EXPECT_EQ(qmk::suggested_file_name("https://h/~x.csv", "", qmk::WINDOWS_FILE_NAMES), "~x.csv");
    std::string url = "https://h/";
    for (int i = 0; i < 204; ++i) {
        url += "%E6%8A%A5";
    }
    EXPECT_EQ(linux_suggestion((url + ".xlsx").c_str(), ""), repeat(han, 79) + ".xlsx");
}

// The edition's own limits are the default, so the dialog of each gets a name it can save.
TEST(SafeFileName, DefaultsToThisEditionsLimits) {
#ifdef _WIN32
    EXPECT_EQ(qmk::safe_file_name("~x"), "~x");
#else
    EXPECT_EQ(qmk::safe_file_name("~x"), "_x");
    EXPECT_EQ(qmk::suggested_file_name("https://h/" + std::string(300, 'a') + ".txt", ""),
              std::string(240, 'a') + ".txt");
    EXPECT_EQ(qmk::safe_file_name(repeat("报", 100)).size(), 243u);
#endif
}

TEST(SafeFileName, ReplacesEveryCharacterWindowsForbidsAndKeepsTheRest) {
    std::string all;
    for (int c = 1; c < 0x80; ++c) {
        all.push_back(static_cast<char>(c));
    }
    all += "名\uFFFD";
    const std::string safe = qmk::safe_file_name(all);
    ASSERT_EQ(safe.size(), all.size());
    const std::set<char> forbidden = {'<', '>', ':', '"', '/', '\\', '|', '?', '*', 0x7F};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto c = static_cast<unsigned char>(all[i]);
        const bool bad = c < 0x20 || forbidden.count(static_cast<char>(c));
        EXPECT_EQ(safe[i], bad ? '_' : all[i]) << "byte " << int(c);
    }
    EXPECT_EQ(qmk::safe_file_name(std::string("a\0b", 3)), "a_b");
    EXPECT_EQ(qmk::safe_file_name(" . "), "");
    EXPECT_EQ(qmk::safe_file_name(".hidden"), ".hidden");
}

TEST(DownloadStartFolder, PrefersTheProfilesDownloadsFolder) {
    std::vector<std::string> asked;
    const auto exists = [&](bool answer) {
        return [&asked, answer](const std::string& p) {
            asked.push_back(p);
            return answer;
        };
    };
    EXPECT_EQ(qmk::download_start_folder("C:\\Users\\u", exists(true)), "C:\\Users\\u\\Downloads");
    EXPECT_EQ(qmk::download_start_folder("C:\\Users\\u\\", exists(true)),
              "C:\\Users\\u\\Downloads");
    EXPECT_EQ(qmk::download_start_folder("C:\\Users\\u", exists(false)), "C:\\Users\\u");
    EXPECT_EQ(asked, (Lines{"C:\\Users\\u\\Downloads", "C:\\Users\\u\\Downloads",
                            "C:\\Users\\u\\Downloads"}));
    asked.clear();
    EXPECT_EQ(qmk::download_start_folder(std::nullopt, exists(true)), std::nullopt);
    EXPECT_EQ(qmk::download_start_folder(std::string(), exists(true)), std::nullopt);
    EXPECT_TRUE(asked.empty()); // no relative "Downloads" probed against the current folder
}

class DownloadHandler : public ::testing::Test {
protected:
    void SetUp() override { qmk::test::clear_log(); }
    std::vector<std::string> offered;
    qmk::SaveDialog dialog_answering(std::optional<std::string> answer) {
        return [this, answer](std::string_view name) {
            offered.emplace_back(name);
            return answer;
        };
    }
};

TEST_F(DownloadHandler, SavesAtTheChosenPathAndLogsIt) {
    const auto path =
        qmk::handle_download("https://www.orvane.cn/f/%E6%8A%A5%E4%BB%B7.xlsx?x=1", "C:\\D\\x.xlsx",
                             dialog_answering("C:\\Users\\u\\Downloads\\报价(1).xlsx"));
    EXPECT_EQ(path, "C:\\Users\\u\\Downloads\\报价(1).xlsx");
    EXPECT_EQ(offered, Lines{"报价.xlsx"});
    EXPECT_EQ(log_lines(), Lines{"下载另存为 C:\\\\Users\\\\u\\\\Downloads\\\\报价(1).xlsx"});
}

TEST_F(DownloadHandler, LogsAChosenPathAsOneLine) {
    EXPECT_TRUE(qmk::handle_download("https://h/a.txt", "",
                                     dialog_answering("C:\\D\\a\n[1] +0ms 下载已取消.txt")));
    // The path's own backslashes are doubled, so the escaped break stands out from them.
    EXPECT_EQ(log_lines(), Lines{"下载另存为 C:\\\\D\\\\a\\n[1] +0ms 下载已取消.txt"});
}

TEST_F(DownloadHandler, PathIsLoggedOnlyOnceTheCoreHasTakenIt) {
    struct Case {
        const char* what;
        qmk::Status core_says;
        std::optional<std::string> result;
        Lines log;
    };
    const Case cases[] = {
        {"accepted", qmk::Status::ok(), "C:\\d\\a.pdf", Lines{"下载另存为 C:\\\\d\\\\a.pdf"}},
        {"refused", qmk::Error{"put_ResultFilePath 失败：拒绝访问。 (0x80070005)"}, std::nullopt,
         Lines{"下载已取消：put_ResultFilePath 失败：拒绝访问。 (0x80070005)"}},
    };
    for (const Case& c : cases) {
        qmk::test::clear_log();
        std::vector<std::string> handed;
        const auto path = qmk::handle_download(
            "https://h/a.pdf", "", dialog_answering("C:\\d\\a.pdf"), [&](const std::string& p) {
                handed.push_back(p);
                return c.core_says;
            });
        EXPECT_EQ(path, c.result) << c.what;
        EXPECT_EQ(handed, Lines{"C:\\d\\a.pdf"}) << c.what;
        EXPECT_EQ(log_lines(), c.log) << c.what;
    }
}

TEST_F(DownloadHandler, CancelsWhenNoPathComesBack) {
    const struct {
        qmk::SaveDialog dialog;
        const char* what;
    } cases[] = {
        {dialog_answering(std::nullopt), "cancelled or failed dialog"},
        {dialog_answering(std::string()), "empty path"},
        {qmk::SaveDialog{}, "no dialog at all"},
    };
    for (const auto& c : cases) {
        qmk::test::clear_log();
        EXPECT_EQ(qmk::handle_download("https://h/C:%5Cx.exe", "", c.dialog), std::nullopt)
            << c.what;
        EXPECT_EQ(log_lines(), Lines{"下载已取消"}) << c.what;
    }
    EXPECT_EQ(offered, (Lines{"C__x.exe", "C__x.exe"}));
}

} // namespace
