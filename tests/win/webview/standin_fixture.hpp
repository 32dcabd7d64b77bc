#pragma once
// A hidden top-level window plus the stand-in runtime's journal and command file, for
// tests that create the real web view against the stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qmk::test {

using JournalLine = std::vector<std::string>; // [ms, kind, fields...]

inline std::string unescape(const std::string& f) {
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\\' && i + 1 < f.size()) {
            const char c = f[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += f[i];
        }
    }
    return out;
}

inline std::vector<JournalLine> read_journal(const std::filesystem::path& path) {
    std::vector<JournalLine> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        JournalLine fields;
        std::string field;
        std::istringstream s(line);
        while (std::getline(s, field, '\t')) {
            fields.push_back(unescape(field));
        }
        lines.push_back(fields);
    }
    return lines;
}

// Dispatches the thread's messages until `done` or the (generous) time-out.
inline bool pump_for(const std::function<bool()>& done, int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

class StandinFixture : public ::testing::Test {
public:
    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        dir_ =
            std::filesystem::path(tmp) / ("qmk_webview_" + std::to_string(GetCurrentProcessId()) +
                                          "_" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        journal_ = dir_ / "journal.txt";
        commands_ = dir_ / "commands.txt";
        std::ofstream(commands_).close();
        SetEnvironmentVariableW(L"QMK_STANDIN_JOURNAL", journal_.wstring().c_str());
        SetEnvironmentVariableW(L"QMK_STANDIN_COMMANDS", commands_.wstring().c_str());
        SetEnvironmentVariableW(L"QMK_STANDIN_MODE", L"");
        install_runtime();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QmkWebViewTestWindow";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"QmkWebViewTestWindow", L"test", WS_OVERLAPPEDWINDOW, 0, 0,
                                  800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (HasFailure()) {
            // The journal's end says what the stand-in saw last.
            const auto lines = journal();
            for (size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i) {
                std::string text;
                for (const auto& f : lines[i]) {
                    text += f.substr(0, 100) + " | ";
                }
                std::printf("journal: %s\n", text.c_str());
            }
        }
        if (window_) {
            DestroyWindow(window_);
        }
        remove_runtime();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The stand-in's folder beside this test as the installed stable runtime, found through
    // the registry value the client's discovery reads (32-bit view, per user).
    static constexpr const wchar_t* CLIENT_STATE =
        L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    void install_runtime() {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        const std::wstring folder =
            (std::filesystem::path(exe).parent_path() / L"standin_runtime" / L"138.0.3351.48")
                .wstring();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CLIENT_STATE, 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    void remove_runtime() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, CLIENT_STATE, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"EBWebView");
            RegCloseKey(key);
        }
    }

    void set_mode(const wchar_t* mode) { SetEnvironmentVariableW(L"QMK_STANDIN_MODE", mode); }

    void command(const std::string& line) {
        std::ofstream(commands_, std::ios::app | std::ios::binary) << line << "\n";
    }

    std::vector<JournalLine> journal() const { return read_journal(journal_); }
    const std::filesystem::path& commands_path() const { return commands_; }

    // Index of the first journal line at or after `from` whose fields start with `prefix`
    // (kind first), or -1.
    long find(const std::vector<std::string>& prefix, long from = 0) const {
        const auto lines = journal();
        for (long i = from; i < static_cast<long>(lines.size()); ++i) {
            const JournalLine& l = lines[i];
            bool match = l.size() >= prefix.size() + 1;
            for (size_t k = 0; match && k < prefix.size(); ++k) {
                match = l[k + 1] == prefix[k];
            }
            if (match) {
                return i;
            }
        }
        return -1;
    }

    bool wait_for(const std::vector<std::string>& prefix, int timeout_ms = 5000) {
        return pump_for([&] { return find(prefix) >= 0; }, timeout_ms);
    }

    inline static int counter_ = 0;
    std::filesystem::path dir_;
    std::filesystem::path journal_;
    std::filesystem::path commands_;
    HWND window_ = nullptr;
};

} // namespace qmk::test
