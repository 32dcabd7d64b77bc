// The POSIX settings layer on real files: each case places a copy of the child program as
// the client and reads what it settled on, or runs reset_data_dir on a fixture tree.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "posix/support/posix_fixture.hpp"
#include "settings/data_dir.hpp"
#include "support/case_name.hpp"

namespace {

using qmk::test::ChildOptions;
using qmk::test::ChildRun;
using qmk::test::ScratchDir;

const std::string DEFAULT_URL = "https://www.orvane.cn/";
const std::string LOG_NAME = "客户端诊断.log";

std::map<std::string, std::string> parse_report(const std::string& out) {
    std::map<std::string, std::string> values;
    for (const std::string& line : qmk::test::split_lines(out)) {
        if (const auto eq = line.find('='); eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

// A scratch folder with the child program placed in "app 程序/" as "orvane-client".
class PlacedClient : public testing::Test {
protected:
    void SetUp() override {
        qmk::test::make_dirs(app_dir);
        qmk::test::copy_file(QMK_SETTINGS_CHILD, client);
    }

    ChildRun run(const std::vector<std::string>& args, ChildOptions options = {}) {
        if (options.env.empty()) {
            options.env = {"HOME=" + home, "XDG_DATA_HOME=" + data_home};
        }
        ChildRun r = qmk::test::run_child(client, args, options);
        if (r.exit_code == qmk::test::NO_MOUNT_NAMESPACE) {
            skipped = true;
        }
        return r;
    }

    std::map<std::string, std::string> report(ChildOptions options = {}) {
        ChildRun r = run({"report"}, std::move(options));
        EXPECT_TRUE(skipped || r.exit_code == 0) << r.err;
        return parse_report(r.out);
    }

    ScratchDir scratch;
    std::string app_dir = scratch / "app 程序";
    std::string client = app_dir + "/orvane-client";
    std::string home = scratch / "home";
    std::string data_home = scratch / "data home";
    bool skipped = false;
};

#define SKIP_WITHOUT_MOUNT_NAMESPACE()                                                             \
    if (skipped) {                                                                                 \
        GTEST_SKIP() << "no private mount namespace for a read-only folder (needs root)";          \
    }

TEST_F(PlacedClient, ExecutablePathIsTheRealFileEvenThroughALink) {
    const std::string link_dir = scratch / "bin";
    qmk::test::make_dirs(link_dir);
    ASSERT_EQ(symlink(client.c_str(), (link_dir + "/client").c_str()), 0);

    for (const std::string& started : {client, link_dir + "/client"}) {
        ChildRun r = qmk::test::run_child(started, {"report"}, {{"HOME=" + home}, {}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto values = parse_report(r.out);
        EXPECT_EQ(values["exe_path"], client) << started;
        EXPECT_EQ(values["exe_dir"], app_dir) << "configuration is read beside the real file";
    }
}

struct ConfigCase {
    const char* name;
    std::map<std::string, std::string> files; // name beside the executable -> bytes
    std::string home_url;
    bool debug;
};

const std::string ADDRESS = "地址配置.txt";
const std::string MARKER = "调试模式.txt";

class ConfigFiles : public PlacedClient, public testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFiles, AreReadBesideTheExecutable) {
    const ConfigCase& c = GetParam();
    for (const auto& [name, bytes] : c.files) {
        qmk::test::write_file(app_dir + "/" + name, bytes);
    }
    auto values = report();
    EXPECT_EQ(values["home_url"], c.home_url);
    EXPECT_EQ(values["debug"], c.debug ? "1" : "0");
}

const ConfigCase CONFIG_CASES[] = {
    {"nothing", {}, DEFAULT_URL, false},
    {"address after a comment",
     {{ADDRESS, "# 测试服务器\n  http://127.0.0.1:8080/a  \n"}},
     "http://127.0.0.1:8080/a",
     false},
    {"UTF-16 as Windows tools write it",
     {{ADDRESS, std::string("\xFF\xFEh\0t\0t\0p\0:\0/\0/\0h\0/\0", 20)}},
     "http://h/",
     false},
    {"foreign encoding", {{ADDRESS, "http://\xE9t\xE9.cn/\n"}, {MARKER, ""}}, DEFAULT_URL, true},
    {"empty marker", {{MARKER, ""}}, DEFAULT_URL, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigFiles, testing::ValuesIn(CONFIG_CASES),
                         qmk::test::CaseNameOf{});

TEST_F(PlacedClient, MarkerThatIsAFolderIsNoMarkerButALinkToAFileIs) {
    qmk::test::make_dirs(app_dir + "/" + MARKER);
    EXPECT_EQ(report()["debug"], "0");

    rmdir((app_dir + "/" + MARKER).c_str());
    qmk::test::write_file(scratch / "shared marker", "");
    ASSERT_EQ(symlink((scratch / "shared marker").c_str(), (app_dir + "/" + MARKER).c_str()), 0);
    EXPECT_EQ(report()["debug"], "1");
}

TEST_F(PlacedClient, WritableFolderKeepsDataAndLogBesideTheExecutable) {
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto values = parse_report(r.out);
    EXPECT_EQ(values["data_dir"], app_dir + "/OrvaneClient");
    EXPECT_EQ(values["log"], app_dir + "/" + LOG_NAME);
    EXPECT_EQ(qmk::test::list_dir(app_dir),
              (std::vector<std::string>{"OrvaneClient", "orvane-client", LOG_NAME, MARKER}))
        << "the write probe is gone again";

    // The three banner lines in the log's format, paths as they are.
    const auto lines = qmk::test::split_lines(qmk::test::read_file(values["log"]).value_or(""));
    ASSERT_EQ(lines.size(), 3u);
    const std::regex stamp(R"(^\[\d{10,}\] \+\d+ms (.*)$)");
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
        texts.push_back(m[1]);
    }
    EXPECT_EQ(texts[0], "========== 新启动 ==========");
    EXPECT_EQ(texts[1], "日志文件 " + app_dir + "/" + LOG_NAME);
    EXPECT_EQ(texts[2],
              "首页=" + DEFAULT_URL + " 数据目录=" + app_dir + "/OrvaneClient exe=" + client);
}

TEST_F(PlacedClient, WithoutMarkerTheLogIsAnEmptyFile) {
    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(qmk::test::read_file(app_dir + "/" + LOG_NAME), "");
}

struct FallbackCase {
    const char* name;
    bool xdg_set;
    bool home_set;
    std::string expected_parent; // "" for the relative name
};

class UnwritableFolder : public PlacedClient, public testing::WithParamInterface<FallbackCase> {};

TEST_P(UnwritableFolder, SendsDataAndLogToTheDataHome) {
    const FallbackCase& c = GetParam();
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    ChildOptions options{{"PATH=/usr/bin"}, app_dir};
    if (c.xdg_set) {
        options.env.push_back("XDG_DATA_HOME=" + data_home);
    } else {
        options.env.push_back("XDG_DATA_HOME=relative/data");
    }
    if (c.home_set) {
        options.env.push_back("HOME=" + home);
    }
    // "report" only: a relative data folder would otherwise land in the test's own folder.
    auto values = report(options);
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    const std::string parent = c.expected_parent == "xdg"    ? data_home
                               : c.expected_parent == "home" ? home + "/.local/share"
                                                             : "";
    EXPECT_EQ(values["data_dir"], parent.empty() ? "OrvaneClient" : parent + "/OrvaneClient");
    EXPECT_EQ(values["log"], parent.empty() ? "-" : parent + "/OrvaneClient/" + LOG_NAME);
    EXPECT_FALSE(qmk::test::exists_no_follow(app_dir + "/" + LOG_NAME));
}

const FallbackCase FALLBACK_CASES[] = {
    {"XDG_DATA_HOME", true, true, "xdg"},
    {"relative XDG_DATA_HOME: HOME's default", false, true, "home"},
    {"nothing usable", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableFolder, testing::ValuesIn(FALLBACK_CASES),
                         qmk::test::CaseNameOf{});

TEST_F(PlacedClient, StartInUnwritableFolderMakesTheDataHomeFolderAndLogsThere) {
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    ChildRun r = run({"start"}, {{"HOME=" + home, "XDG_DATA_HOME=" + data_home}, app_dir});
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((data_home + "/OrvaneClient").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "user data is private";
    const auto log = qmk::test::read_file(data_home + "/OrvaneClient/" + LOG_NAME);
    ASSERT_TRUE(log);
    EXPECT_EQ(qmk::test::split_lines(*log).size(), 3u);
}

TEST_F(PlacedClient, LinkPlantedAsTheWriteProbeIsNeitherFollowedNorTrusted) {
    const std::string target = scratch / "elsewhere";
    ASSERT_EQ(symlink(target.c_str(), (app_dir + "/.qmk_write_probe").c_str()), 0);
    auto values = report();
    EXPECT_EQ(values["data_dir"], data_home + "/OrvaneClient");
    EXPECT_FALSE(qmk::test::exists_no_follow(target));
}

// Two processes with four threads each: every line arrives whole, none is lost.
TEST_F(PlacedClient, ConcurrentWritersKeepEveryLineWhole) {
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    constexpr int THREADS = 4;
    constexpr int LINES = 500;
    const pid_t other = fork();
    if (other == 0) {
        ChildRun r = run({"log", std::to_string(THREADS), std::to_string(LINES), "B"});
        _exit(r.exit_code);
    }
    ChildRun mine = run({"log", std::to_string(THREADS), std::to_string(LINES), "A"});
    int status = 0;
    waitpid(other, &status, 0);
    ASSERT_EQ(mine.exit_code, 0) << mine.err;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto lines =
        qmk::test::split_lines(qmk::test::read_file(app_dir + "/" + LOG_NAME).value_or(""));
    const std::regex shape(R"(^\[\d+\] \+\d+ms ([AB] \d \d+)$)");
    std::set<std::string> seen;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line;
        seen.insert(m[1]);
    }
    EXPECT_EQ(lines.size(), 2u * THREADS * LINES);
    EXPECT_EQ(seen.size(), lines.size()) << "no line twice";
}

// reset_data_dir on a tree with links into a folder outside it, a folder its owner cannot
// write, and odd entries: everything inside goes, nothing outside is touched.
class ResetDataDir : public testing::Test {
protected:
    void SetUp() override {
        qmk::test::make_dirs(outside + "/sub");
        qmk::test::write_file(outside + "/keep.txt", "keep");
        qmk::test::write_file(outside + "/sub/x", "x");
        qmk::test::make_dirs(data + "/a/b");
        qmk::test::write_file(data + "/a/b/c.txt", "c");
        qmk::test::make_dirs(data + "/locked");
        qmk::test::write_file(data + "/locked/f", "f");
        chmod((data + "/locked").c_str(), 0500);
        symlink(outside.c_str(), (data + "/link to dir").c_str());
        symlink((outside + "/keep.txt").c_str(), (data + "/a/link to file").c_str());
        symlink("/nonexistent/target", (data + "/dangling").c_str());
        mkfifo((data + "/fifo").c_str(), 0600);
    }

    void expect_outside_intact() {
        EXPECT_EQ(qmk::test::read_file(outside + "/keep.txt"), "keep");
        EXPECT_EQ(qmk::test::read_file(outside + "/sub/x"), "x");
        EXPECT_EQ(qmk::test::list_dir(outside), (std::vector<std::string>{"keep.txt", "sub"}));
    }

    void expect_empty_private_folder(const std::string& dir) {
        struct stat st {};
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_TRUE(qmk::test::list_dir(dir).empty());
    }

    ScratchDir scratch;
    std::string outside = scratch / "outside";
    std::string data = scratch / "OrvaneClient";
};

TEST_F(ResetDataDir, EmptiesTheTreeWithoutFollowingLinks) {
    qmk::reset_data_dir(data + "/");
    expect_empty_private_folder(data);
    expect_outside_intact();
}

TEST_F(ResetDataDir, LinkInPlaceOfTheFolderIsRemovedAsALink) {
    const std::string link = scratch / "linked data";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    qmk::reset_data_dir(link);
    expect_empty_private_folder(link);
    expect_outside_intact();
}

TEST_F(ResetDataDir, MissingParentsAreCreatedPrivate) {
    const std::string deep = scratch / "x/y/OrvaneClient";
    qmk::reset_data_dir(deep);
    expect_empty_private_folder(deep);
    struct stat st {};
    ASSERT_EQ(stat((scratch / "x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ResetDataDir, FailureToCreateIsReportedOnStandardError) {
    const std::string file = scratch / "a file";
    qmk::test::write_file(file, "");
    ChildRun r = qmk::test::run_child(QMK_SETTINGS_CHILD, {"reset", file + "/OrvaneClient"}, {});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "数据目录创建失败：Not a directory\n");
}

} // namespace
