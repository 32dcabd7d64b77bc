#include "settings/config_files.hpp"

#include <windows.h>

#include "platform/process_paths.hpp"
#include "platform/win32/unique_handle_win.hpp"
#include "platform/win32/wide.hpp"
#include "settings/address_file.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"
#include "settings/policy_settings.hpp"

namespace qmk {

namespace {

std::optional<std::string> read_whole_file(const std::string& path) {
    const win::UniqueHandle file(CreateFileW(win::to_wide(path).c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[16384];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) && got > 0) {
        bytes.append(chunk, got);
    }
    if (!ok) {
        return std::nullopt;
    }
    return bytes;
}

class RegistryKey {
public:
    RegistryKey(HKEY root, const wchar_t* path) {
        // The 64-bit view, where Group Policy writes for a 64-bit client.
        if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key_) !=
            ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~RegistryKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

PolicyValue dword_value(HKEY key, const wchar_t* name) {
    DWORD number = 0;
    DWORD size = sizeof number;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
            ERROR_SUCCESS ||
        size != sizeof number) {
        return {PolicyValue::Kind::OtherType, {}, 0};
    }
    return {PolicyValue::Kind::Dword, {}, number};
}

// A REG_SZ need not end in a terminator, and may change size between the two calls.
PolicyValue string_value(HKEY key, const wchar_t* name) {
    std::wstring text;
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        DWORD type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ) {
            return {PolicyValue::Kind::OtherType, {}, 0};
        }
        text.assign(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = size;
        const LSTATUS read =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got);
        if (read == ERROR_MORE_DATA) {
            continue;
        }
        if (read != ERROR_SUCCESS || type != REG_SZ) {
            return {PolicyValue::Kind::OtherType, {}, 0};
        }
        text.resize(got / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        return {PolicyValue::Kind::String, win::from_wide(text), 0};
    }
    return {PolicyValue::Kind::OtherType, {}, 0};
}

PolicyValue read_policy_value(PolicyHive hive, const char* value_name) {
    const RegistryKey key(hive == PolicyHive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                          win::to_wide(POLICY_KEY).c_str());
    if (key.get() == nullptr) {
        return {};
    }
    const std::wstring name = win::to_wide(value_name);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, nullptr) !=
        ERROR_SUCCESS) {
        return {};
    }
    if (type == REG_DWORD) {
        return dword_value(key.get(), name.c_str());
    }
    if (type == REG_SZ) {
        return string_value(key.get(), name.c_str());
    }
    return {PolicyValue::Kind::OtherType, {}, 0};
}

// The debug switch is settled by the log's first line, before anything can be logged; the
// lines saying where it came from wait for the home URL's settling.
struct DebugSetting {
    bool on = false;
    std::vector<std::string> log_lines;
};

std::string settle_file_home_url() {
    const auto dir = exe_dir();
    if (!dir) {
        return DEFAULT_HOME_URL;
    }
    const std::string path = join_path(*dir, ADDRESS_FILE_NAME);
    const auto bytes = read_whole_file(path);
    if (!bytes) {
        return DEFAULT_HOME_URL;
    }
    const auto address = address_in_file(*bytes);
    if (!address) {
        return DEFAULT_HOME_URL;
    }
    diag_log("首页来自文件 " + escape_log_text(path));
    return *address;
}

// Opening the marker follows a link to what it points at, which is what decides.
bool is_existing_file(const std::string& path) {
    const win::UniqueHandle h(CreateFileW(win::to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    if (!h) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h.get(), &info) != 0;
    return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

DebugSetting settle_debug_setting() {
    PolicyChoice<bool> policy = debug_mode_from_policy(read_policy_value);
    DebugSetting setting{policy.value.value_or(false), std::move(policy.log_lines)};
    if (policy.value) {
        return setting;
    }
    const auto dir = exe_dir();
    if (dir) {
        const std::string marker = join_path(*dir, DEBUG_MARKER_NAME);
        if (is_existing_file(marker)) {
            setting.on = true;
            setting.log_lines.push_back("调试模式由文件 " + escape_log_text(marker) + " 开启");
        }
    }
    return setting;
}

const DebugSetting& debug_setting() {
    static const DebugSetting setting = settle_debug_setting();
    return setting;
}

} // namespace

// The banner asks for the home URL right after the log's first line: where both settings
// came from is written here, before the banner line that names the address.
std::string settle_home_url() {
    for (const std::string& line : debug_setting().log_lines) {
        diag_log(line);
    }
    PolicyChoice<std::string> policy = home_url_from_policy(read_policy_value);
    for (const std::string& line : policy.log_lines) {
        diag_log(line);
    }
    if (policy.value) {
        return std::move(*policy.value);
    }
    return settle_file_home_url();
}

bool settle_debug_mode() {
    return debug_setting().on;
}

} // namespace qmk
