#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "child_process.hpp"
#include "platform/text.hpp"

namespace {

using namespace qmk::test;
using namespace std::chrono_literals;

const std::string EXPECTED_COMMAND =
    R"(cmd.exe /C C:\windows\system32\PING.EXE -n 4 127.0.0.1 >nul & if exist )"
    R"("%QMK_CLEANUP_DIR%" rd /s /q "%QMK_CLEANUP_DIR%")";

struct CleanupCase {
    const char* name;
    const wchar_t* folder;                                             // holds the data directory
    std::optional<std::pair<std::u16string, std::u16string>> variable; // set for the client
    const wchar_t* decoy; // what a second expansion would name
};

const CleanupCase CLEANUP_CASES[] = {
    {"spaces", L"带 空格 的 目录", std::nullopt, nullptr},
    {"user_profile", L"%USERPROFILE%", std::pair{u"USERPROFILE", u"decoy_profile"},
     L"decoy_profile"},
    {"path", L"x%PATH%y", std::pair{u"PATH", u"decoy_path"}, L"xdecoy_pathy"},
};

std::optional<std::string> wait_for(const fs::path& file, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(file)) {
            return read_file(file);
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

std::vector<std::string> prefixed(const std::vector<std::string>& lines, const std::string& p) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.starts_with(p)) {
            out.push_back(l.substr(p.size()));
        }
    }
    return out;
}

class CleanupCommand : public testing::TestWithParam<CleanupCase> {
protected:
    void SetUp() override {
        if (std::getenv("QMK_RECORDING_CMD") == nullptr) {
            GTEST_SKIP() << "needs the prefix whose cmd.exe records (with_recording_cmd.sh)";
        }
    }
};

TEST_P(CleanupCommand, StartsSystemCmdHiddenWithTheDirectoryInItsEnvironment) {
    const CleanupCase& c = GetParam();
    const fs::path root = fresh_folder(std::string("Cleanup.") + c.name);
    const fs::path client = copy_of_self(root);
    const fs::path data = root / c.folder / L"OrvaneClient";
    fs::create_directories(data / L"EBWebView");
    write_file(data / L"EBWebView" / L"Cookies", "c");
    std::optional<fs::path> decoy;
    if (c.decoy != nullptr) {
        decoy = root / c.decoy / L"OrvaneClient";
        fs::create_directories(*decoy);
        write_file(*decoy / L"keep.txt", "keep");
    }
    const fs::path record = root / L"record.txt";
    const fs::path client_env = root / L"client_env.txt";
    EnvChanges env{{u"QMK_CMD_RECORD", u16(record.wstring())}};
    if (c.variable) {
        env[c.variable->first] = c.variable->second;
    }

    const auto run = run_child(client, {L"cleanup", data.wstring(), client_env.wstring()},
                               environment_with(env));
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(fs::exists(record)) << "the client returned before the command's delay ended";

    const auto recorded = wait_for(record, 60s);
    ASSERT_TRUE(recorded) << "the command never ran";
    const auto lines = split_lines(*recorded);
    const std::string module = prefixed(lines, "module=").at(0);
    EXPECT_EQ(qmk::ascii_lower(module), R"(c:\windows\system32\cmd.exe)");
    EXPECT_EQ(prefixed(lines, "command=").at(0), EXPECTED_COMMAND);
    EXPECT_EQ(qmk::ascii_lower(prefixed(lines, "ping=").at(0)), R"(c:\windows\system32\ping.exe)");
    EXPECT_EQ(qmk::ascii_lower(prefixed(lines, "cwd=").at(0)), R"(c:\windows\system32)");
    EXPECT_EQ(prefixed(lines, "console=").at(0), "1") << "a console of its own";
    EXPECT_EQ(prefixed(lines, "window=").at(0), "0") << "but no console window";

    auto expected_env = split_lines(read_file(client_env));
    expected_env.push_back("QMK_CLEANUP_DIR=" + narrow(data.wstring()));
    expected_env.push_back("NoDefaultCurrentDirectoryInExePath=1");
    auto got_env = prefixed(lines, "env=");
    std::sort(expected_env.begin(), expected_env.end());
    std::sort(got_env.begin(), got_env.end());
    EXPECT_EQ(got_env, expected_env);

    EXPECT_EQ(prefixed(lines, "result=").at(0), "0") << *recorded;
    EXPECT_FALSE(fs::exists(data)) << *recorded;
    EXPECT_TRUE(fs::is_directory(root / c.folder));
    if (decoy) {
        EXPECT_EQ(read_file(*decoy / L"keep.txt"), "keep") << *recorded;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CleanupCommand, testing::ValuesIn(CLEANUP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CleanupCommandNothing, NoDirectoryTextStartsNoCommand) {
    if (std::getenv("QMK_RECORDING_CMD") == nullptr) {
        GTEST_SKIP() << "needs the prefix whose cmd.exe records (with_recording_cmd.sh)";
    }
    const fs::path root = fresh_folder("Cleanup.nothing");
    const fs::path client = copy_of_self(root);
    const fs::path record = root / L"record.txt";
    const auto run = run_child(client, {L"cleanup", L"\"\"", (root / L"env.txt").wstring()},
                               environment_with({{u"QMK_CMD_RECORD", u16(record.wstring())}}));
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(wait_for(record, 6s)) << "a command ran for an empty directory text";
}

// With the prefix's own cmd.exe, which looks in the current folder first for a program named
// without a path, as the reproduction of the planted ping.bat showed. Wine 8's cmd removes
// nothing given a quoted path, so the removal itself is shown by the recording cmd above;
// here the question is only which ping runs.
struct PlantCase {
    const char* name;
    const wchar_t* file;
};

const PlantCase PLANT_CASES[] = {{"bat", L"ping.bat"}, {"exe", L"ping.exe"}};

void plant(const fs::path& folder, const PlantCase& c) {
    const fs::path marker = folder / (std::wstring(c.file) + L".ran");
    if (std::wstring_view(c.file) == L"ping.bat") {
        write_file(folder / c.file,
                   "@echo off\r\necho ran> \"" + narrow(marker.wstring()) + "\"\r\n");
    } else {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        fs::copy_file(fs::path(std::wstring(self, n)), folder / c.file);
    }
}

// Runs the prefix's cmd.exe with `command` in `cwd` and waits for it.
bool run_system_cmd(const std::wstring& command, const fs::path& cwd) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system, n) + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /C " + command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, cwd.c_str(), &startup, &started)) {
        return false;
    }
    WaitForSingleObject(started.hProcess, 30000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

// The named event lives as long as some process holds a handle: first the client, then the
// command that inherited it.
bool event_alive(const std::wstring& name) {
    HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (h == nullptr) {
        return false;
    }
    CloseHandle(h);
    return true;
}

class PlantedPing : public testing::TestWithParam<PlantCase> {
protected:
    void SetUp() override {
        if (std::getenv("QMK_RECORDING_CMD") != nullptr) {
            GTEST_SKIP() << "needs the prefix's own cmd.exe";
        }
    }
};

TEST_P(PlantedPing, ProgramInTheClientsCurrentFolderIsNotRun) {
    const PlantCase& c = GetParam();
    const fs::path root = fresh_folder(std::string("Planted.") + c.name);
    const fs::path client = copy_of_self(root);
    const fs::path downloads = root / L"Downloads";
    fs::create_directories(downloads);
    plant(downloads, c);
    const fs::path marker = downloads / (std::wstring(c.file) + L".ran");

    // The fault this guards against: a bare "ping" from this folder runs the planted file.
    ASSERT_TRUE(run_system_cmd(L"ping -n 1 127.0.0.1 >nul", downloads));
    ASSERT_TRUE(fs::exists(marker)) << "the prefix's cmd did not run the planted " << c.name
                                    << "; this test could not tell anything";
    fs::remove(marker);

    const fs::path data = root / L"OrvaneClient";
    fs::create_directories(data);
    const std::wstring event =
        L"Local\\qmk-cleanup-test-" + wide(c.name) + std::to_wstring(GetCurrentProcessId());
    const auto run =
        run_child(client, {L"cleanup", data.wstring(), (root / L"env.txt").wstring(), event},
                  environment_with({}), downloads);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(event_alive(event)) << "the command does not hold the handed-over handle";
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (event_alive(event) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(event_alive(event)) << "the command never ended";
    EXPECT_FALSE(fs::exists(marker)) << "the cleanup ran the planted " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedPing, testing::ValuesIn(PLANT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
