#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "child_process.hpp"
#include "settings/log_line.hpp"

namespace {

using namespace qmk::test;

const std::regex STAMPED(R"(^\[(\d+)\] \+(\d+)ms (.*)$)");

std::uint64_t unix_now() {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return qmk::unix_seconds_from_filetime((std::uint64_t(ft.dwHighDateTime) << 32) |
                                           ft.dwLowDateTime);
}

// A folder holding a copy of the client, optionally with the debug marker beside it.
class ClientFolder : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fresh_folder(std::string("ClientFolder.") + info->name()) / L"客户端 目录";
        fs::create_directories(dir_);
        client_ = copy_of_self(dir_);
        log_ = dir_ / L"客户端诊断.log";
    }
    void debug_on() { write_file(dir_ / L"调试模式.txt", ""); }
    ChildResult run(std::vector<std::wstring> args) {
        auto r = run_child(client_, args, environment_with({}));
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, 0u);
        return r;
    }
    std::vector<std::string> log_lines() { return split_lines(read_file(log_)); }

    fs::path dir_, client_, log_;
};

TEST_F(ClientFolder, EachRunAppendsItsBanner) {
    debug_on();
    const std::uint64_t before = unix_now();
    run({L"banner", L"D:\\数据 目录\\OrvaneClient"});
    run({L"banner", L"D:\\数据 目录\\OrvaneClient"});
    const std::uint64_t after = unix_now();

    const std::string text = read_file(log_);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_TRUE(text.ends_with('\n'));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 8u) << text;
    // The switch's source is written when the home URL is settled, before the line naming it.
    const std::string expected[] = {
        "========== 新启动 ==========",
        "日志文件 " + narrow(log_.wstring()),
        "调试模式由文件 " + qmk::escape_log_text(narrow((dir_ / L"调试模式.txt").wstring())) +
            " 开启",
        // The banner's values pass the log escaper, which doubles a backslash.
        "首页=https://www.orvane.cn/ 数据目录=D:\\\\数据 目录\\\\OrvaneClient exe=" +
            qmk::escape_log_text(narrow(client_.wstring())),
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, STAMPED)) << lines[i];
        const std::uint64_t secs = std::stoull(m[1]);
        EXPECT_GE(secs + 2, before) << "seconds are UTC: " << lines[i];
        EXPECT_LE(secs, after + 2) << "seconds are UTC: " << lines[i];
        EXPECT_EQ(m[3].str(), expected[i % 4]);
        if (i % 4 == 0) {
            EXPECT_LT(std::stoull(m[2]), 1000u) << "a run's first line starts the clock";
        }
    }
}

TEST_F(ClientFolder, FileHeldOpenByAViewerStillReceivesLines) {
    debug_on();
    write_file(log_, "");
    HANDLE viewer = CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    run({L"banner", L"C:\\d"});
    char buffer[4096];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(viewer, buffer, sizeof buffer, &got, nullptr));
    CloseHandle(viewer);
    EXPECT_EQ(split_lines(std::string(buffer, got)).size(), 4u);
}

TEST_F(ClientFolder, DeletedFileIsCreatedAgainByTheNextLine) {
    debug_on();
    run({L"log-then-delete"});
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("ms 第二行")) << lines[0];
}

TEST_F(ClientFolder, TwoThreadsNeverMixInsideALine) {
    debug_on();
    run({L"two-writers", L"1000"});
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2000u);
    const std::regex line_shape(R"(^\[\d+\] \+\d+ms ([AB]) (\d+) x{300}$)");
    int next[2] = {0, 0};
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_shape)) << line;
        const int writer = m[1] == "A" ? 0 : 1;
        EXPECT_EQ(std::stoi(m[2]), next[writer]++) << "each writer's lines in its own order";
    }
}

TEST_F(ClientFolder, WithoutMarkerNothingIsWrittenButTheFileExists) {
    for (const bool marker_is_folder : {false, true}) {
        if (marker_is_folder) {
            fs::remove(log_);
            fs::create_directory(dir_ / L"调试模式.txt");
        }
        run({L"banner", L"C:\\d"});
        ASSERT_TRUE(fs::exists(log_)) << "marker is a folder: " << marker_is_folder;
        EXPECT_EQ(fs::file_size(log_), 0u) << "marker is a folder: " << marker_is_folder;
    }
}

struct ConfigCase {
    const char* name;
    std::optional<std::string> address_file;
    bool marker;
    std::string url;
    bool ignored_logged = false;
};

std::string utf16le(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST_F(ClientFolder, ConfigurationIsReadFromBesideTheExecutable) {
    const ConfigCase cases[] = {
        {"no files", std::nullopt, false, "https://www.orvane.cn/"},
        {"comment then address, empty marker", "\xEF\xBB\xBF# 测试\r\nhttps://10.1.2.3/app/\r\n",
         true, "https://10.1.2.3/app/"},
        {"legacy code page file", "# \xB2\xE2\xCA\xD4\nhttps://10.1.2.3/\n", true,
         "https://www.orvane.cn/", true},
        {"legacy code page file, debug mode off", "# \xB2\xE2\xCA\xD4\nhttps://10.1.2.3/\n", false,
         "https://www.orvane.cn/"},
        // Notepad's "Unicode": UTF-16 little endian behind its mark.
        {"UTF-16 file", utf16le(u"# 测试\r\nhttps://10.1.2.3/app/\r\n"), true,
         "https://10.1.2.3/app/"},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / L"地址配置.txt");
        fs::remove(dir_ / L"调试模式.txt");
        fs::remove(log_);
        if (c.address_file) {
            write_file(dir_ / L"地址配置.txt", *c.address_file);
        }
        if (c.marker) {
            debug_on();
        }
        const fs::path out = dir_ / L"config.txt";
        run({L"config", out.wstring()});
        EXPECT_EQ(read_file(out), c.url + "\n" + (c.marker ? "on" : "off")) << c.name;
        const auto lines = log_lines();
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.ends_with("ms 地址配置.txt 不是 UTF-8 或 UTF-16 编码，已忽略");
        });
        EXPECT_EQ(logged, c.ignored_logged) << c.name;
    }
}

} // namespace
