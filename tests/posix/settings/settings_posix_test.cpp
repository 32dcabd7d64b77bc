// The POSIX settings layer on real files: each case places a copy of the child program as
// the client and reads what it settled on, or runs reset_data_dir on a fixture tree.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>

#include "posix/support/posix_fixture.hpp"
#include "settings/data_dir.hpp"
#include "settings/data_dir_posix.hpp"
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
            options.env = {"HOME=" + home, "XDG_DATA_HOME=" + data_home,
                           "XDG_STATE_HOME=" + state_home};
        }
        options.env.push_back("QMK_TEST_SYSTEM_DIR=" + system_dir);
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
    std::string state_home = scratch / "state home";
    std::string state_log = state_home + "/orvane-client/" + LOG_NAME;
    // The machine-wide folder of this case: the real /etc is never looked at.
    std::string system_dir = scratch / "etc 系统";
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
        ChildRun r = qmk::test::run_child(
            started, {"report"}, {{"HOME=" + home, "QMK_TEST_SYSTEM_DIR=" + system_dir}, {}});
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

TEST_F(PlacedClient, WritableFolderKeepsDataBesideTheExecutableAndTheLogInTheStateHome) {
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto values = parse_report(r.out);
    EXPECT_EQ(values["data_dir"], app_dir + "/OrvaneClient");
    EXPECT_EQ(values["private"], "1");
    EXPECT_EQ(values["log"], state_log) << "the log outlives the data directory";
    EXPECT_EQ(qmk::test::list_dir(app_dir),
              (std::vector<std::string>{"OrvaneClient", "orvane-client", MARKER}))
        << "the write probe is gone again, and no log is made beside the executable";
    struct stat st {};
    ASSERT_EQ(stat(state_log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((state_home + "/orvane-client").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The three banner lines in the log's format, paths as they are.
    const auto lines = qmk::test::split_lines(qmk::test::read_file(state_log).value_or(""));
    ASSERT_EQ(lines.size(), 3u);
    const std::regex stamp(R"(^\[\d{10,}\] \+\d+ms (.*)$)");
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
        texts.push_back(m[1]);
    }
    EXPECT_EQ(texts[0], "========== 新启动 ==========");
    EXPECT_EQ(texts[1], "日志文件 " + state_log);
    EXPECT_EQ(texts[2],
              "首页=" + DEFAULT_URL + " 数据目录=" + app_dir + "/OrvaneClient exe=" + client);
}

TEST_F(PlacedClient, AnOwnLogAlreadyBesideTheExecutableIsKeptOn) {
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    qmk::test::write_file(app_dir + "/" + LOG_NAME, "older line\n");
    chmod((app_dir + "/" + LOG_NAME).c_str(), 0644); // as earlier versions made it
    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(parse_report(r.out)["log"], app_dir + "/" + LOG_NAME);
    const auto lines =
        qmk::test::split_lines(qmk::test::read_file(app_dir + "/" + LOG_NAME).value_or(""));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "older line");
    EXPECT_FALSE(qmk::test::exists_no_follow(state_log));
}

TEST_F(PlacedClient, WithoutMarkerTheLogIsAnEmptyFile) {
    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(qmk::test::read_file(state_log), "");
}

// A full log is moved aside whole before the next line; the older copy is replaced the
// next time, so the two files never grow past twice the limit.
TEST_F(PlacedClient, FullLogIsMovedAsideBeforeTheNextLine) {
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    qmk::test::make_dirs(state_home + "/orvane-client");
    const std::string old_log = state_home + "/orvane-client/客户端诊断.old.log";
    qmk::test::write_file(old_log, "oldest\n");
    const std::string full(1024 * 1024, 'x');
    qmk::test::write_file(state_log, full);
    chmod(state_log.c_str(), 0600);

    ChildRun r = run({"log", "1", "2", "A"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(qmk::test::read_file(old_log), full) << "the full log, whole";
    const auto lines = qmk::test::split_lines(qmk::test::read_file(state_log).value_or(""));
    ASSERT_EQ(lines.size(), 2u) << "both lines in the new file";
    EXPECT_NE(lines[0].find("A 0 0"), std::string::npos);

    qmk::test::write_file(state_log, "short\n");
    ASSERT_EQ(run({"log", "1", "1", "B"}).exit_code, 0);
    EXPECT_EQ(qmk::test::read_file(old_log), full) << "a log below the limit stays where it is";
    EXPECT_EQ(qmk::test::split_lines(qmk::test::read_file(state_log).value_or("")).size(), 2u);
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
    EXPECT_EQ(values["log"], c.home_set ? home + "/.local/state/orvane-client/" + LOG_NAME : "-");
    EXPECT_FALSE(qmk::test::exists_no_follow(app_dir + "/" + LOG_NAME));
}

const FallbackCase FALLBACK_CASES[] = {
    {"XDG_DATA_HOME", true, true, "xdg"},
    {"relative XDG_DATA_HOME: HOME's default", false, true, "home"},
    {"nothing usable", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableFolder, testing::ValuesIn(FALLBACK_CASES),
                         qmk::test::CaseNameOf{});

TEST_F(PlacedClient, StartInUnwritableFolderMakesTheDataHomeFolder) {
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    ChildRun r = run(
        {"start"},
        {{"HOME=" + home, "XDG_DATA_HOME=" + data_home, "XDG_STATE_HOME=" + state_home}, app_dir});
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((data_home + "/OrvaneClient").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "user data is private";
    EXPECT_TRUE(qmk::test::list_dir(data_home + "/OrvaneClient").empty())
        << "the log is no longer kept in the folder deleted after the run";
    const auto log = qmk::test::read_file(state_log);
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

    const auto lines = qmk::test::split_lines(qmk::test::read_file(state_log).value_or(""));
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

// A table row's name as a test name: letters and digits, the rest as "_".
template <typename Case> std::string row_name(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// The machine-wide folder: its ASCII names first, the names used beside the executable
// still read; the package's file of comments gives way to an older address file there.
struct SystemCase {
    const char* name;
    std::map<std::string, std::string> system_files;
    std::map<std::string, std::string> beside_files;
    std::string home_url;
    bool debug;
};

const std::string SHIPPED_CONF =
    "# 客户端首页地址（每台电脑的所有用户）\n# https://www.orvane.cn/\n";

const SystemCase SYSTEM_CASES[] = {
    {"nothing anywhere", {}, {}, DEFAULT_URL, false},
    {"the package's file of comments", {{"home-url.conf", SHIPPED_CONF}}, {}, DEFAULT_URL, false},
    {"ASCII names",
     {{"home-url.conf", "http://127.0.0.1:81/\n"}, {"debug", ""}},
     {},
     "http://127.0.0.1:81/",
     true},
    {"older names still work beside the shipped file",
     {{"home-url.conf", SHIPPED_CONF}, {ADDRESS, "http://127.0.0.1:82/\n"}, {MARKER, ""}},
     {},
     "http://127.0.0.1:82/",
     true},
    {"ASCII name before the older one",
     {{"home-url.conf", "http://127.0.0.1:83/\n"}, {ADDRESS, "http://127.0.0.1:84/\n"}},
     {},
     "http://127.0.0.1:83/",
     false},
    {"beside the executable wins, even without an address",
     {{"home-url.conf", "http://127.0.0.1:85/\n"}},
     {{ADDRESS, "# 空\n"}},
     DEFAULT_URL,
     false},
};

class SystemFolder : public PlacedClient, public testing::WithParamInterface<SystemCase> {};

TEST_P(SystemFolder, IsReadAfterTheExecutablesFolder) {
    const SystemCase& c = GetParam();
    qmk::test::make_dirs(system_dir);
    for (const auto& [name, bytes] : c.system_files) {
        qmk::test::write_file(system_dir + "/" + name, bytes);
    }
    for (const auto& [name, bytes] : c.beside_files) {
        qmk::test::write_file(app_dir + "/" + name, bytes);
    }
    auto values = report();
    EXPECT_EQ(values["home_url"], c.home_url);
    EXPECT_EQ(values["debug"], c.debug ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemFolder, testing::ValuesIn(SYSTEM_CASES),
                         row_name<SystemCase>);

// Another local user plants files beside a copy of the client in a folder everyone may
// write. The test is root playing the victim; the planted files belong to OTHER_UID.
class PlantedBesideTheClient : public PlacedClient {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to make files of another user";
        }
        PlacedClient::SetUp();
        chmod(app_dir.c_str(), 0777);
        qmk::test::make_dirs(home);
        qmk::test::write_file(victim, "victim's own\n");
    }

    void plant(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
        const std::string path = app_dir + "/" + name;
        qmk::test::write_file(path, bytes);
        chmod(path.c_str(), mode);
        qmk::test::give_to_other_user(path);
    }

    std::string victim = home + "/.bashrc";
};

TEST_F(PlantedBesideTheClient, MarkerAddressAndLogLinkOfAnotherUserAreNotUsed) {
    plant(MARKER, "");
    plant(ADDRESS, "http://127.0.0.2/$(touch /tmp/pwned)\n");
    ASSERT_EQ(symlink(victim.c_str(), (app_dir + "/" + LOG_NAME).c_str()), 0);
    qmk::test::give_to_other_user(app_dir + "/" + LOG_NAME);
    // The victim's own marker, in the folder of the machine, keeps the log on: the log's
    // lines must not go through the planted link either.
    qmk::test::make_dirs(system_dir);
    qmk::test::write_file(system_dir + "/debug", "");

    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto values = parse_report(r.out);
    EXPECT_EQ(values["home_url"], DEFAULT_URL) << "the planted address is not the home";
    EXPECT_EQ(values["log"], state_log);
    EXPECT_EQ(qmk::test::read_file(victim), "victim's own\n") << "the link was not written through";
    EXPECT_EQ(qmk::test::split_lines(qmk::test::read_file(state_log).value_or("")).size(), 3u);
}

TEST_F(PlantedBesideTheClient, PlantedMarkerAloneSwitchesNothingOn) {
    plant(MARKER, "");
    EXPECT_EQ(report()["debug"], "0");
}

// Without links: files others own or may write, and a data directory of another user.
struct PlantedCase {
    const char* name;
    std::string file;
    mode_t mode;
    bool other_owner;
};

class PlantedFile : public PlantedBesideTheClient,
                    public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFile, IsTreatedAsAbsent) {
    const PlantedCase& c = GetParam();
    const std::string path = app_dir + "/" + c.file;
    const std::string bytes = c.file == LOG_NAME ? "other's log\n" : "http://127.0.0.2/\n";
    qmk::test::write_file(path, bytes);
    chmod(path.c_str(), c.mode);
    if (c.other_owner) {
        qmk::test::give_to_other_user(path);
    }
    qmk::test::make_dirs(system_dir);
    qmk::test::write_file(system_dir + "/debug", "");

    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto values = parse_report(r.out);
    EXPECT_EQ(values["home_url"], DEFAULT_URL);
    EXPECT_EQ(values["log"], state_log);
    EXPECT_EQ(qmk::test::read_file(path), bytes) << "nothing appended";
}

const PlantedCase PLANTED_CASES[] = {
    {"address file of another user", ADDRESS, 0644, true},
    {"address file anyone may write", ADDRESS, 0666, false},
    {"address file the group may write", ADDRESS, 0664, false},
    {"log of another user, writable by all", LOG_NAME, 0666, true},
    {"own log anyone may write", LOG_NAME, 0666, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlantedFile, testing::ValuesIn(PLANTED_CASES),
                         row_name<PlantedCase>);

TEST_F(PlantedBesideTheClient, DataDirectoryOfAnotherUserIsLeftToThem) {
    const std::string theirs = app_dir + "/OrvaneClient";
    qmk::test::make_dirs(theirs + "/Cache");
    qmk::test::write_file(theirs + "/Cache/planted", "x");
    chmod(theirs.c_str(), 0777);
    chmod((theirs + "/Cache").c_str(), 0777);
    for (const std::string& p : {theirs, theirs + "/Cache", theirs + "/Cache/planted"}) {
        qmk::test::give_to_other_user(p);
    }
    ChildRun r = run({"start"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto values = parse_report(r.out);
    EXPECT_EQ(values["data_dir"], data_home + "/OrvaneClient");
    EXPECT_EQ(values["private"], "1");
    EXPECT_EQ(qmk::test::read_file(theirs + "/Cache/planted"), "x") << "theirs, untouched";
}

// Without anything planted: in a folder others may write, they could swap the data
// directory under the running client, unless the sticky bit keeps them to their own entries.
TEST_F(PlantedBesideTheClient, DataDirectoryStaysBesideOnlyWhereOthersCannotSwapIt) {
    const struct {
        mode_t mode;
        bool beside;
    } cases[] = {{0777, false}, {0775, false}, {01777, true}, {0755, true}};
    for (const auto& c : cases) {
        chmod(app_dir.c_str(), c.mode);
        EXPECT_EQ(report()["data_dir"], (c.beside ? app_dir : data_home) + "/OrvaneClient")
            << std::oct << c.mode;
    }
}

TEST_F(PlantedBesideTheClient, FolderOfAnotherUserThatTheResetCannotRemoveIsRefused) {
    // Played the other way round: the victim is OTHER_UID, and root stands for the user who
    // made the folder (between the choice and the reset) with something inside it that the
    // victim cannot delete.
    chmod(scratch.path().c_str(), 0755);
    const std::string data = scratch / "raced/OrvaneClient";
    qmk::test::make_dirs(data + "/sub");
    qmk::test::write_file(data + "/sub/f", "x");
    chmod((scratch / "raced").c_str(), 0777);
    chmod(data.c_str(), 0777);

    ChildRun r = run({"reset", data}, {{"HOME=" + home}, {}, true});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(parse_report(r.out)["private"], "0");
    EXPECT_EQ(qmk::test::read_file(data + "/sub/f"), "x");
}

// A user who is not root takes configuration an administrator (root) made beside an
// installed copy, and its own state home.
TEST_F(PlantedBesideTheClient, ConfigurationOfRootIsTakenByAnotherUser) {
    chmod(scratch.path().c_str(), 0755);
    chmod(app_dir.c_str(), 0755);
    qmk::test::write_file(app_dir + "/" + ADDRESS, "http://127.0.0.1:86/\n");
    qmk::test::write_file(app_dir + "/" + MARKER, "");
    const std::string user_home = scratch / "user home";
    qmk::test::make_dirs(user_home);
    qmk::test::give_to_other_user(user_home);

    ChildRun r = run({"report"}, {{"HOME=" + user_home}, {}, true});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto values = parse_report(r.out);
    EXPECT_EQ(values["home_url"], "http://127.0.0.1:86/");
    EXPECT_EQ(values["debug"], "1");
    EXPECT_EQ(values["log"], user_home + "/.local/state/orvane-client/" + LOG_NAME);
    EXPECT_EQ(values["data_dir"], user_home + "/.local/share/OrvaneClient")
        << "root's folder is not this user's to write";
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
    ChildRun r = qmk::test::run_child(QMK_SETTINGS_CHILD, {"reset", file + "/OrvaneClient"},
                                      {{"QMK_TEST_SYSTEM_DIR=" + (scratch / "etc")}, {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "数据目录创建失败：Not a directory\n");
}

} // namespace
