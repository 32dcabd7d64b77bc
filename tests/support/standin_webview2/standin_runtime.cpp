#include "standin_runtime.hpp"

#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/win32/wide.hpp"

namespace standin {
namespace {

std::string env_utf8(const wchar_t* name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n > 0 && n < 4096 ? utf8(std::wstring(buf, n)) : std::string();
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::int64_t epoch_ms() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<std::int64_t>((t.QuadPart - 116444736000000000ULL) / 10000);
}

std::multimap<ULONGLONG, std::function<void()>>& queue() {
    static std::multimap<ULONGLONG, std::function<void()>> q;
    return q;
}

std::uintmax_t g_command_offset = 0;
std::string g_command_path;
UINT_PTR g_timer = 0;

void poll_commands() {
    const std::string path = env_utf8(L"QMK_STANDIN_COMMANDS");
    if (path.empty()) {
        return;
    }
    if (path != g_command_path) {
        g_command_path = path;
        g_command_offset = 0;
    }
    std::ifstream in(std::filesystem::path(wide(path)), std::ios::binary);
    if (!in) {
        return;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    if (size <= g_command_offset) {
        return;
    }
    in.seekg(static_cast<std::streamoff>(g_command_offset));
    std::string chunk(size - g_command_offset, '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // Only complete lines count; a line still being written waits for the next poll.
    const size_t end = chunk.rfind('\n');
    if (end == std::string::npos) {
        return;
    }
    g_command_offset += end + 1;
    std::istringstream lines(chunk.substr(0, end + 1));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        journal("command", fields);
        run_command(fields);
    }
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
    const ULONGLONG now = GetTickCount64();
    // Tasks may schedule further tasks; take the due ones out first.
    std::vector<std::function<void()>> due;
    auto& q = queue();
    while (!q.empty() && q.begin()->first <= now) {
        due.push_back(std::move(q.begin()->second));
        q.erase(q.begin());
    }
    for (auto& t : due) {
        t();
    }
    poll_commands();
}

} // namespace

std::string utf8(const wchar_t* w) {
    return w ? utf8(std::wstring(w)) : std::string();
}

std::string utf8(const std::wstring& w) {
    return qmk::win::from_wide(w);
}

std::wstring wide(const std::string& s) {
    return qmk::win::to_wide(s);
}

void journal(const std::string& kind, const std::vector<std::string>& fields) {
    static std::mutex m;
    const std::string path = env_utf8(L"QMK_STANDIN_JOURNAL");
    if (path.empty()) {
        return;
    }
    std::string line = std::to_string(epoch_ms()) + "\t" + kind;
    for (const std::string& f : fields) {
        line += "\t" + escape(f);
    }
    line += "\n";
    std::lock_guard<std::mutex> lock(m);
    std::ofstream out(std::filesystem::path(wide(path)), std::ios::binary | std::ios::app);
    out << line;
}

bool mode_flag(const std::string& name) {
    const std::string mode = "," + env_utf8(L"QMK_STANDIN_MODE") + ",";
    return mode.find("," + name + ",") != std::string::npos ||
           mode.find("," + name + "=") != std::string::npos;
}

std::string mode_value(const std::string& name) {
    const std::string mode = "," + env_utf8(L"QMK_STANDIN_MODE") + ",";
    const size_t at = mode.find("," + name + "=");
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + name.size() + 2;
    return mode.substr(start, mode.find(',', start) - start);
}

void schedule(unsigned delay_ms, std::function<void()> task) {
    queue().emplace(GetTickCount64() + delay_ms, std::move(task));
}

void start_ui_thread_services() {
    if (!g_timer) {
        // A thread timer: its WM_TIMER arrives through whatever loop the UI thread runs,
        // the client's own wait loops included, just as the runtime's messages do.
        g_timer = SetTimer(nullptr, 0, 15, &on_timer);
    }
}

wchar_t* co_string(const std::wstring& s) {
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) {
        std::wmemcpy(p, s.c_str(), s.size() + 1);
    }
    return p;
}

} // namespace standin
