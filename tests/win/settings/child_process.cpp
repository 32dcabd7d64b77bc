#include "child_process.hpp"

#include <fstream>
#include <sstream>

#include "platform/text.hpp"
#include "platform/win32/wide.hpp"
#include "settings/child_environment.hpp"

namespace qmk::test {

std::wstring wide(std::string_view utf8) {
    return win::to_wide(utf8);
}
std::string narrow(std::wstring_view w) {
    return win::from_wide(w);
}
std::u16string u16(const std::wstring& w) {
    return std::u16string(w.begin(), w.end());
}

namespace {

std::u16string own_block() {
    wchar_t* env = GetEnvironmentStringsW();
    const wchar_t* end = env;
    while (*end != L'\0') {
        end += wcslen(end) + 1;
    }
    std::u16string block(reinterpret_cast<const char16_t*>(env), end - env);
    FreeEnvironmentStringsW(env);
    block += u'\0';
    return block;
}

// The quoting CommandLineToArgvW undoes: backslashes double only before a quote.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::u16string name_of(const std::u16string& entry) {
    const std::size_t eq = entry.find(u'=', 1);
    return entry.substr(0, eq);
}

bool same_name(std::u16string a, std::u16string b) {
    for (auto* s : {&a, &b}) {
        for (auto& c : *s) {
            if (c >= u'a' && c <= u'z') {
                c = static_cast<char16_t>(c - 32);
            }
        }
    }
    return a == b;
}

} // namespace

std::u16string environment_with(const EnvChanges& changes) {
    std::u16string block = own_block();
    for (const auto& [name, value] : changes) {
        std::vector<std::u16string> entries = environment_entries(block);
        std::erase_if(entries, [&](const auto& e) { return same_name(name_of(e), name); });
        block.clear();
        for (const auto& e : entries) {
            block += e;
            block += u'\0';
        }
        block += u'\0';
        if (value) {
            block = environment_block_with(block, name, *value);
        }
    }
    return block;
}

ChildResult run_child(const fs::path& exe, const std::vector<std::wstring>& args,
                      const std::u16string& environment, const fs::path& cwd) {
    ChildResult result;
    std::wstring command_line = quoted(exe.wstring()) + L" --child";
    for (const auto& a : args) {
        command_line += L" " + quoted(a);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // Large enough that a child never blocks on output nobody reads before it ends.
    if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 20)) {
        return result;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = write_end;
    startup.hStdOutput = write_end;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION started{};
    std::u16string env = environment;
    result.started = CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                    CREATE_UNICODE_ENVIRONMENT, env.data(),
                                    cwd.empty() ? nullptr : cwd.c_str(), &startup, &started) != 0;
    CloseHandle(write_end);
    if (!result.started) {
        CloseHandle(read_end);
        return result;
    }
    // Only until the child ends: a process it starts may inherit the standard handles and
    // keep the pipe open long after (under Wine it does), and that must not count as the
    // child's own time.
    WaitForSingleObject(started.hProcess, 60000);
    GetExitCodeProcess(started.hProcess, &result.exit_code);
    char chunk[4096];
    DWORD available = 0;
    DWORD got = 0;
    while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        result.standard_error.append(chunk, got);
    }
    CloseHandle(read_end);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return result;
}

fs::path fresh_folder(const std::string& name) {
    const fs::path dir = fs::current_path() / "settings_tmp" / wide(name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

fs::path copy_of_self(const fs::path& dir) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path copy = dir / L"client.exe";
    CopyFileW(self, copy.c_str(), FALSE);
    return copy;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> own_environment() {
    std::vector<std::string> out;
    for (const auto& e : environment_entries(own_block())) {
        out.push_back(utf16_to_utf8(e));
    }
    return out;
}

} // namespace qmk::test
