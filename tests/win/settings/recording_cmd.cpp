// A stand-in for cmd.exe in the cleanup tests' private Wine prefix. It writes to the file
// named by QMK_CMD_RECORD how it was started (its own path, the command line, whether it has
// a console and a console window, the environment) and then carries out the command the
// way Windows' cmd does for "/C" (and "/S /C", which drops the outer pair of quotes): every
// %NAME% expanded exactly once (an undefined one stays as written), commands split at "&"
// outside double quotes, and the three forms the client uses: "PATH\PING.EXE -n N ... >nul"
// (a delay of N-1 seconds; the program as written is recorded as "ping="), "if exist PATH
// COMMAND" and "rd /s /q PATH". Anything else is recorded as unsupported and fails.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.hpp"

namespace {

std::string utf8(std::wstring_view w) {
    return qmk::utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::optional<std::wstring> variable(const std::wstring& name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    if (n == 0 || n >= 32768) {
        return std::nullopt;
    }
    return std::wstring(buffer, n);
}

std::wstring expand_once(const std::wstring& text) {
    std::wstring out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find(L'%', i);
        if (open == std::wstring::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        const std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            out += text.substr(open);
            break;
        }
        const auto value = variable(text.substr(open + 1, close - open - 1));
        if (value && close > open + 1) {
            out += *value;
            i = close + 1;
        } else {
            out += text.substr(open, close - open);
            i = close;
        }
    }
    return out;
}

std::vector<std::wstring> split_commands(const std::wstring& line) {
    std::vector<std::wstring> parts(1);
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"') {
            quoted = !quoted;
        }
        if (c == L'&' && !quoted) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::wstring trimmed(std::wstring s) {
    while (!s.empty() && s.front() == L' ') {
        s.erase(s.begin());
    }
    while (!s.empty() && s.back() == L' ') {
        s.pop_back();
    }
    return s;
}

// One path argument, quoted or not; `rest` gets what follows it.
std::wstring take_path(const std::wstring& s, std::wstring& rest) {
    std::size_t end;
    std::wstring path;
    if (!s.empty() && s.front() == L'"') {
        end = s.find(L'"', 1);
        path = s.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
        end = end == std::wstring::npos ? s.size() : end + 1;
    } else {
        end = std::min(s.find(L' '), s.size());
        path = s.substr(0, end);
    }
    rest = trimmed(s.substr(end));
    return path;
}

bool is_ping(const std::wstring& program) {
    const std::size_t slash = program.find_last_of(L"\\/");
    std::wstring name = program.substr(slash == std::wstring::npos ? 0 : slash + 1);
    CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name == L"ping" || name == L"ping.exe";
}

bool run(const std::wstring& command, std::string& log) {
    const std::wstring c = trimmed(command);
    std::wstring rest;
    if (const std::wstring program = take_path(c, rest); is_ping(program)) {
        log += "ping=" + utf8(program) + "\n";
        if (!rest.starts_with(L"-n ")) {
            log += "unsupported ping: " + utf8(rest) + "\n";
            return false;
        }
        Sleep((std::stoul(rest.substr(3)) - 1) * 1000);
        return true;
    }
    if (c.starts_with(L"if exist ")) {
        const std::wstring path = take_path(c.substr(9), rest);
        const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        log += "if exist " + utf8(path) + (exists ? " -> yes\n" : " -> no\n");
        return !exists || run(rest, log);
    }
    if (c.starts_with(L"rd /s /q ")) {
        const std::wstring path = take_path(c.substr(9), rest);
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path), ec);
        log += "rd " + utf8(path) + (ec ? " failed\n" : "\n");
        return !ec && rest.empty();
    }
    log += "unsupported: " + utf8(c) + "\n";
    return false;
}

bool has_console() {
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    const bool ok = GetConsoleMode(out, &mode) != 0;
    CloseHandle(out);
    return ok;
}

} // namespace

int main() {
    const auto record = variable(L"QMK_CMD_RECORD");
    if (!record) {
        return 1;
    }
    std::string text;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command_line = GetCommandLineW();
    text += "module=" + utf8(self) + "\n";
    text += "command=" + utf8(command_line) + "\n";
    wchar_t cwd[MAX_PATH];
    const DWORD cwd_n = GetCurrentDirectoryW(MAX_PATH, cwd);
    text += "cwd=" + utf8(std::wstring_view(cwd, cwd_n < MAX_PATH ? cwd_n : 0)) + "\n";
    text += std::string("console=") + (has_console() ? "1" : "0") + "\n";
    text += std::string("window=") + (GetConsoleWindow() != nullptr ? "1" : "0") + "\n";
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* e = env; *e != L'\0'; e += wcslen(e) + 1) {
        text += "env=" + utf8(e) + "\n";
    }
    FreeEnvironmentStringsW(env);

    bool ok = false;
    const std::size_t slash_c = command_line.find(L" /C ");
    if (slash_c != std::wstring::npos) {
        ok = true;
        std::wstring line = command_line.substr(slash_c + 4);
        if (command_line.substr(0, slash_c).ends_with(L" /S") && line.size() >= 2 &&
            line.front() == L'"' && line.back() == L'"') {
            line = line.substr(1, line.size() - 2);
        }
        for (const auto& part : split_commands(expand_once(line))) {
            ok = run(part, text) && ok;
        }
    }
    text += std::string("result=") + (ok ? "0" : "1") + "\n";
    const std::wstring partial = *record + L".partial";
    std::ofstream(std::filesystem::path(partial), std::ios::binary) << text;
    MoveFileExW(partial.c_str(), record->c_str(), MOVEFILE_REPLACE_EXISTING);
    return ok ? 0 : 1;
}
