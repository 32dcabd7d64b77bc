#include <windows.h>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "settings/data_dir.hpp"

namespace {

using namespace qmk::test;

std::string test_name() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

std::optional<fs::path> fixture_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return fs::path(wide(value));
}

void make_read_only(const fs::path& p) {
    SetFileAttributesW(p.c_str(), GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_READONLY);
}

TEST(ChooseDataDir, WritableFolderIsChosenAndTheProbeIsGone) {
    for (const bool old_probe : {false, true}) {
        const fs::path root = fresh_folder(test_name() + (old_probe ? "_old" : "_none"));
        const fs::path exe_dir = root / L"程序 目录";
        fs::create_directories(exe_dir);
        const fs::path client = copy_of_self(exe_dir);
        if (old_probe) {
            write_file(exe_dir / L".qmk_write_probe", "left by a crashed run");
        }
        const fs::path out = root / L"out.txt";
        const auto run = run_child(client, {L"choose", out.wstring()}, environment_with({}));
        ASSERT_TRUE(run.started);
        EXPECT_EQ(read_file(out), narrow((exe_dir / L"OrvaneClient").wstring()));
        EXPECT_FALSE(fs::exists(exe_dir / L".qmk_write_probe")) << "old probe: " << old_probe;
    }
}

// The executable's folder is made immutable by the test's wrapper script (root writes
// everywhere else), so these cases run the fallbacks for real.
struct FallbackCase {
    const char* name;
    std::optional<std::u16string> appdata;
    std::optional<std::u16string> local_appdata;
    const char* expected_base; // "roaming", "local" or "" for the current directory
};

const std::u16string NOT_UNICODE = std::u16string(u"C:\\broken") + char16_t(0xDC01);

const FallbackCase FALLBACK_CASES[] = {
    {"roaming_before_local", u"roaming", u"local", "roaming"},
    {"roaming_unset", std::nullopt, u"local", "local"},
    {"roaming_not_unicode", NOT_UNICODE, u"local", "local"},
    {"both_unset", std::nullopt, std::nullopt, ""},
    {"both_not_unicode", NOT_UNICODE, NOT_UNICODE, ""},
};

class UnwritableExeFolder : public testing::TestWithParam<FallbackCase> {};

TEST_P(UnwritableExeFolder, FallsBackAndStartsUp) {
    const auto locked = fixture_from_environment("QMK_TEST_LOCKED_DIR");
    if (!locked) {
        GTEST_SKIP() << "no immutable folder (needs the wrapper script and chattr +i)";
    }
    const FallbackCase& c = GetParam();
    const fs::path root = fresh_folder(test_name());
    const fs::path cwd = root / L"cwd";
    fs::create_directories(cwd);
    auto absolute = [&](const std::optional<std::u16string>& v) -> std::optional<std::u16string> {
        if (!v || *v == NOT_UNICODE) {
            return v;
        }
        return u16((root / std::wstring(v->begin(), v->end())).wstring());
    };
    const fs::path out = root / L"out.txt";
    const auto run = run_child(*locked / L"client.exe", {L"startup", out.wstring()},
                               environment_with({{u"APPDATA", absolute(c.appdata)},
                                                 {u"LOCALAPPDATA", absolute(c.local_appdata)}}),
                               cwd);
    ASSERT_TRUE(run.started);
    const std::string chosen = read_file(out);
    const fs::path base = *c.expected_base ? root / wide(c.expected_base) : fs::path{};
    EXPECT_EQ(chosen, base.empty() ? "OrvaneClient" : narrow((base / L"OrvaneClient").wstring()));
    // Start-up re-created the directory; a relative choice lands in the current directory.
    const fs::path made = base.empty() ? cwd / L"OrvaneClient" : base / L"OrvaneClient";
    EXPECT_TRUE(fs::is_directory(made)) << made.string();
    EXPECT_FALSE(fs::exists(*locked / L".qmk_write_probe"));
    EXPECT_FALSE(fs::exists(*locked / L"客户端诊断.log"));
    // The log cannot live beside the executable, so it follows APPDATA into the data
    // directory, which start-up has just created.
    const std::string log = read_file(root / L"roaming" / L"OrvaneClient" / L"客户端诊断.log");
    if (std::string(c.expected_base) == "roaming") {
        EXPECT_NE(log.find("========== 新启动 =========="), std::string::npos);
        // The banner's values pass the log escaper, which doubles a backslash.
        std::string logged;
        for (const char ch : chosen) {
            logged += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        }
        EXPECT_NE(log.find(" 数据目录=" + logged + " exe="), std::string::npos) << log;
    } else {
        EXPECT_EQ(log, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableExeFolder, testing::ValuesIn(FALLBACK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResetDataDir, LeavesAnEmptyDirectory) {
    const fs::path root = fresh_folder(test_name());
    // A first run: the directory and its parents do not exist yet.
    const fs::path fresh = root / L"a b" / L"深" / L"OrvaneClient";
    qmk::reset_data_dir(narrow(fresh.wstring()));
    EXPECT_TRUE(fs::is_directory(fresh));

    // A later run: whatever the browser core left behind goes, read-only entries included.
    const fs::path dir = root / L"OrvaneClient";
    fs::create_directories(dir / L"EBWebView" / L"Default" / L"Cache");
    write_file(dir / L"EBWebView" / L"Default" / L"Cache" / L"data_0", "cache");
    write_file(dir / L"EBWebView" / L"Local State", "{}");
    write_file(dir / L"只读.txt", "ro");
    make_read_only(dir / L"只读.txt");
    fs::create_directories(dir / L"ro_folder");
    write_file(dir / L"ro_folder" / L"inner.txt", "ro");
    make_read_only(dir / L"ro_folder" / L"inner.txt");
    make_read_only(dir / L"ro_folder");
    qmk::reset_data_dir(narrow(dir.wstring()) + "\\");
    ASSERT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ResetDataDir, NeverFollowsALinkInside) {
    const auto fixture = fixture_from_environment("QMK_TEST_LINK_FIXTURE");
    if (!fixture) {
        GTEST_SKIP() << "no link fixture (needs the wrapper script)";
    }
    // The wrapper made data\link -> ..\target as a Linux symbolic link, which Wine reports as
    // a directory reparse point: the same thing a junction or directory link is on Windows.
    const fs::path data = *fixture / L"data";
    const fs::path target = *fixture / L"target";
    ASSERT_NE(GetFileAttributesW((data / L"link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    write_file(data / L"readonly.txt", "ro");
    make_read_only(data / L"readonly.txt");
    fs::create_directories(data / L"sub" / L"deeper");
    write_file(data / L"sub" / L"deeper" / L"f.txt", "f");

    qmk::reset_data_dir(narrow(data.wstring()));

    EXPECT_EQ(read_file(target / L"file.txt"), "keep\n");
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_FALSE(fs::exists(data / L"readonly.txt"));
    EXPECT_FALSE(fs::exists(data / L"sub"));
    // Wine 8 cannot remove a Linux symbolic link to a folder through any Win32 call
    // (measured: RemoveDirectoryW, DeleteFileW and a delete disposition all fail), so
    // whether the link itself went is not checked here.
}

TEST(ResetDataDir, CreationFailureIsReportedOnStandardErrorAndStartUpGoesOn) {
    const fs::path root = fresh_folder(test_name());
    const fs::path client = copy_of_self(root);
    write_file(root / L"a file", "not a folder");
    const auto run = run_child(client, {L"reset", (root / L"a file" / L"OrvaneClient").wstring()},
                               environment_with({}));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u);
    const std::string prefix = "数据目录创建失败：";
    const std::string& err = run.standard_error;
    ASSERT_TRUE(err.starts_with(prefix)) << err;
    ASSERT_TRUE(err.ends_with("\ncontinued\n")) << err;
    const std::string reason = err.substr(prefix.size(), err.size() - prefix.size() - 11);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
}

} // namespace
