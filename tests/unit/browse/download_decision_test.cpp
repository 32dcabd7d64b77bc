#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "browse/download_folder.hpp"
#include "browse/download_handler.hpp"
#include "browse/download_name.hpp"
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
    EXPECT_EQ(log_lines(), Lines{"下载另存为 C:\\Users\\u\\Downloads\\报价(1).xlsx"});
}

TEST_F(DownloadHandler, PathIsLoggedOnlyOnceTheCoreHasTakenIt) {
    struct Case {
        const char* what;
        qmk::Status core_says;
        std::optional<std::string> result;
        Lines log;
    };
    const Case cases[] = {
        {"accepted", qmk::Status::ok(), "C:\\d\\a.pdf", Lines{"下载另存为 C:\\d\\a.pdf"}},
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
