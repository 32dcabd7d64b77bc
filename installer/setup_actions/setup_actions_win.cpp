// The installers' own steps, as one DLL: Windows Installer custom actions for the MSI, and
// plain functions the EXE installer calls through its System plug-in. Both packages thus
// check the home address and write the address file with the same code.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <cwchar>
#include <optional>
#include <string>

#include "home_url_rule.hpp"
#include "link_safe_files_win.hpp"
#include "platform/text.hpp"
#include "runtime_search.hpp"
#include "setup_command_line.hpp"

namespace {

constexpr wchar_t CONFIG_NAME[] = L"地址配置.txt";
constexpr wchar_t DEBUG_MARKER_NAME[] = L"调试模式.txt";
// What the client leaves beside itself when it ran from the install folder: its write
// probe, its log and its data directory (normally deleted after every run).
constexpr const wchar_t* CLIENT_LEFTOVERS[] = {L".qmk_write_probe", L"客户端诊断.log",
                                               L"OrvaneClient"};
// Separates the folder from the rest in the data of the deferred actions; no Windows path
// can hold it.
constexpr wchar_t DATA_SEPARATOR = L'|';

std::u16string as_u16(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

std::wstring as_wide(const std::string& utf8) {
    std::u16string u16 = qmk::utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

std::wstring join(const std::wstring& dir, const wchar_t* name) {
    if (!dir.empty() && dir.back() != L'\\') {
        return dir + L'\\' + name;
    }
    return dir + name;
}

// The folder may be writable by users the installer runs above: the file is put in place
// as a new file, so a link planted under its name is replaced rather than written through.
DWORD write_address_file(const std::wstring& dir, const std::wstring& url) {
    if (qmk::home_url_problem(as_u16(url))) {
        return ERROR_INVALID_DATA;
    }
    return qmk::setup::replace_file(join(dir, CONFIG_NAME), qmk::address_file_bytes(as_u16(url)));
}

// --- The runtime as this machine has it ------------------------------------------------

std::wstring wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

// REG_EXPAND_SZ is expanded, as the client expands it when it reads the same value.
std::optional<std::u16string> expanded(const std::wstring& text) {
    DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::wstring out(size, L'\0');
    if (size == 0 || ExpandEnvironmentStringsW(text.c_str(), out.data(), size) != size) {
        return std::nullopt;
    }
    out.resize(size - 1);
    return as_u16(out);
}

std::optional<std::u16string> read_value(HKEY root, const std::wstring& key,
                                         const std::wstring& name, REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::u16string> value;
    // Sizes beyond any path or list of channels are not read, as the client does not.
    if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        size <= 64 * 1024) {
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD dword = 0;
        if ((type == REG_SZ || type == REG_EXPAND_SZ) &&
            RegQueryValueExW(handle, name.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
            data.resize(wcsnlen(data.c_str(), data.size()));
            value = type == REG_EXPAND_SZ ? expanded(data) : as_u16(data);
        } else if (type == REG_DWORD && size == sizeof(dword) &&
                   RegQueryValueExW(handle, name.c_str(), nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&dword), &size) == ERROR_SUCCESS) {
            value = as_u16(std::to_wstring(dword));
        }
    }
    RegCloseKey(handle);
    return value;
}

class MachineRuntimeFacts final : public qmk::RuntimeFacts {
public:
    std::optional<std::u16string> policy(qmk::Scope scope, std::u16string_view key,
                                         std::u16string_view value_name) override {
        return read_value(root(scope), wide(key), wide(value_name), 0);
    }
    std::optional<std::u16string> environment(std::u16string_view name) override {
        std::wstring key = wide(name);
        DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
        if (size == 0) {
            return std::nullopt;
        }
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(key.c_str(), value.data(), size));
        return as_u16(value);
    }
    std::optional<std::u16string> installed_folder(qmk::Scope scope,
                                                   std::u16string_view key) override {
        // The runtime's updater registers in the 32-bit view on 64-bit Windows.
        return read_value(root(scope), wide(key), L"EBWebView", KEY_WOW64_32KEY);
    }
    bool file_exists(std::u16string_view path) override {
        DWORD attributes = GetFileAttributesW(wide(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    std::optional<std::u16string> file_version(std::u16string_view path) override {
        std::wstring file = wide(path);
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        if (size == 0) {
            return std::nullopt;
        }
        std::string block(size, '\0');
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()) ||
            !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
            length < sizeof(*info)) {
            return std::nullopt;
        }
        std::wstring version = std::to_wstring(HIWORD(info->dwProductVersionMS)) + L'.' +
                               std::to_wstring(LOWORD(info->dwProductVersionMS)) + L'.' +
                               std::to_wstring(HIWORD(info->dwProductVersionLS)) + L'.' +
                               std::to_wstring(LOWORD(info->dwProductVersionLS));
        return as_u16(version);
    }

private:
    static HKEY root(qmk::Scope scope) {
        return scope == qmk::Scope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    }
};

// --- Windows Installer side -------------------------------------------------------------

std::wstring property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t empty[1] = L"";
    UINT rc = MsiGetPropertyW(install, name, empty, &size);
    if (rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) {
        return {};
    }
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    value.resize(size);
    return value;
}

// A line in the installation log, or, for an error, the message an interactive
// installation shows and a silent one logs before it fails.
void report(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text) {
    PMSIHANDLE record = MsiCreateRecord(1);
    if (!record) {
        return;
    }
    // Field 0 is a template the installer formats: the text goes into field 1 so that
    // brackets in an address are shown as they are.
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, text.c_str());
    MsiProcessMessage(install, kind, record);
}

void report_error(MSIHANDLE install, const std::wstring& text) {
    report(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), text);
}

// The /HOMEURL= value of the EXE installer's own command line: read here from the whole
// command line, which the installer itself would cut at its string length.
std::optional<std::wstring> home_url_of_command_line() {
    const auto value = qmk::home_url_option(as_u16(GetCommandLineW()));
    return value ? std::optional(std::wstring(value->begin(), value->end())) : std::nullopt;
}

void copy_out(const std::wstring& text, wchar_t* out, int capacity) {
    if (out && capacity > 0) {
        lstrcpynW(out, text.c_str(), capacity);
    }
}

} // namespace

extern "C" {

// Immediate, before anything is changed: a refused HOMEURL ends the installation with
// 1603 while nothing is installed yet. An accepted one is handed to WriteAddressFile.
__declspec(dllexport) UINT __stdcall ValidateHomeUrl(MSIHANDLE install) {
    std::wstring url = property(install, L"HOMEURL");
    if (auto problem = qmk::home_url_problem(as_u16(url))) {
        report_error(install, L"HOMEURL 的值无效（" + as_wide(*problem) + L"）：" + url +
                                  L"\r\n安装已取消，未做任何更改。");
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring data = property(install, L"INSTALLDIR") + DATA_SEPARATOR + url;
    if (MsiSetPropertyW(install, L"WriteAddressFile", data.c_str()) != ERROR_SUCCESS) {
        return ERROR_INSTALL_FAILURE;
    }
    report(install, INSTALLMESSAGE_INFO, L"HOMEURL 有效：" + url);
    return ERROR_SUCCESS;
}

// Deferred, after the files: writes the address file into the install folder.
__declspec(dllexport) UINT __stdcall WriteAddressFile(MSIHANDLE install) {
    std::wstring data = property(install, L"CustomActionData");
    std::size_t cut = data.find(DATA_SEPARATOR);
    if (cut == std::wstring::npos) {
        report_error(install, L"写入地址配置文件失败：安装数据不完整。");
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring dir = data.substr(0, cut);
    DWORD error = write_address_file(dir, data.substr(cut + 1));
    if (error != ERROR_SUCCESS) {
        report_error(install, L"无法写入地址配置文件 " + join(dir, CONFIG_NAME) + L"（错误 " +
                                  std::to_wstring(error) + L"）。");
        return ERROR_INSTALL_FAILURE;
    }
    report(install, INSTALLMESSAGE_INFO, L"已写入 " + join(dir, CONFIG_NAME));
    return ERROR_SUCCESS;
}

// Immediate, before anything is changed: an upgrade or reinstallation while the client runs
// from the folder would leave its exe in use until a restart (3010) while the entry already
// names the new version, so it ends with 1603 and changes nothing. Windows keeps a running
// program's file open: it cannot be opened for writing without sharing.
__declspec(dllexport) UINT __stdcall RefuseWhileClientRuns(MSIHANDLE install) {
    const std::wstring exe = join(property(install, L"INSTALLDIR"), L"OrvaneClient.exe");
    HANDLE file = CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return ERROR_SUCCESS;
    }
    // Only a sharing violation says it runs: access denied is what a user without the right
    // to write there meets too, and refusing that would refuse every such installation.
    if (GetLastError() != ERROR_SHARING_VIOLATION) {
        return ERROR_SUCCESS;
    }
    report_error(install, L"客户端正在运行（" + exe +
                              L"），无法替换它。\r\n请关闭所有客户端窗口后重新安装；安装已取消，"
                              L"未做任何更改。");
    return ERROR_INSTALL_FAILURE;
}

// Immediate, on removal: hands the folder and the REMOVECONFIG choice to RemoveLeftovers.
__declspec(dllexport) UINT __stdcall PrepareRemoveLeftovers(MSIHANDLE install) {
    std::wstring data = property(install, L"INSTALLDIR") + DATA_SEPARATOR +
                        (property(install, L"REMOVECONFIG") == L"1" ? L"1" : L"0");
    return MsiSetPropertyW(install, L"RemoveLeftovers", data.c_str()) == ERROR_SUCCESS
               ? ERROR_SUCCESS
               : ERROR_INSTALL_FAILURE;
}

// Deferred, before the installer removes its files: what the client left in the folder,
// and with REMOVECONFIG=1 the administrator's configuration files, so that the folder can
// go too. Failing to remove one of them never stops the removal of the product.
__declspec(dllexport) UINT __stdcall RemoveLeftovers(MSIHANDLE install) {
    std::wstring data = property(install, L"CustomActionData");
    std::size_t cut = data.find(DATA_SEPARATOR);
    if (cut == std::wstring::npos || cut == 0) {
        return ERROR_SUCCESS;
    }
    std::wstring dir = data.substr(0, cut);
    for (const wchar_t* name : CLIENT_LEFTOVERS) {
        if (!qmk::setup::remove_tree(join(dir, name))) {
            report(install, INSTALLMESSAGE_INFO, L"未能删除 " + join(dir, name));
        }
    }
    if (data.substr(cut + 1) == L"1") {
        for (const wchar_t* name : {CONFIG_NAME, DEBUG_MARKER_NAME}) {
            if (qmk::setup::remove_tree(join(dir, name))) {
                report(install, INSTALLMESSAGE_INFO, L"已删除配置文件 " + join(dir, name));
            }
        }
    }
    return ERROR_SUCCESS;
}

// For the EXE installer: the runtime check's one-line result in `text` (at most `capacity`
// characters with the terminating zero) for the client about to go into `install_dir`;
// 1 when the client can start, else 0 (no runtime, or one older than the client accepts).
__declspec(dllexport) int __stdcall qmk_describe_runtime(const wchar_t* install_dir, wchar_t* text,
                                                         int capacity) {
    MachineRuntimeFacts facts;
    const qmk::ClientLocation client{as_u16(install_dir ? install_dir : L""), u"OrvaneClient.exe"};
    qmk::RuntimeChoice choice = qmk::find_runtime(facts, client);
    copy_out(as_wide(qmk::describe_runtime(choice)), text, capacity);
    return qmk::client_can_start(choice) ? 1 : 0;
}

// For the EXE's uninstaller: removes `path` (a file, or a folder with all it holds) without
// ever following a link; 0 when it is gone, else 1.
__declspec(dllexport) int __stdcall qmk_remove_tree(const wchar_t* path) {
    return path && *path && qmk::setup::remove_tree(path) ? 0 : 1;
}

// For the EXE installer: its switches, as a mask (1 /NODESKTOP, 2 /CURRENTUSER, 4 /ALLUSERS,
// 8 the usage asked for), and in `unknown` the first option it does not know (empty if none).
__declspec(dllexport) int __stdcall qmk_setup_switches(wchar_t* unknown, int capacity) {
    const qmk::SetupSwitches s = qmk::parse_setup_switches(as_u16(GetCommandLineW()));
    copy_out(std::wstring(s.unknown.begin(), s.unknown.end()), unknown, capacity);
    return (s.no_desktop ? 1 : 0) | (s.current_user ? 2 : 0) | (s.all_users ? 4 : 0) |
           (s.usage ? 8 : 0);
}

// For the EXE's uninstaller: 1 when /REMOVECONFIG is given, else 0; in `unknown` the first
// option it does not know (empty if none).
__declspec(dllexport) int __stdcall qmk_uninstall_switches(wchar_t* unknown, int capacity) {
    const qmk::UninstallSwitches s = qmk::parse_uninstall_switches(as_u16(GetCommandLineW()));
    copy_out(std::wstring(s.unknown.begin(), s.unknown.end()), unknown, capacity);
    return s.remove_config ? 1 : 0;
}

// For the EXE installer: its /HOMEURL= option checked by the rule the MSI applies. 0: no
// option (or an empty value); 1: accepted; 2: refused, with the reason in `reason`. The
// value goes to `value` for the messages, shortened to `value_capacity` if need be.
__declspec(dllexport) int __stdcall qmk_home_url_option(wchar_t* value, int value_capacity,
                                                        wchar_t* reason, int reason_capacity) {
    const auto url = home_url_of_command_line();
    copy_out(url.value_or(L""), value, value_capacity);
    copy_out(L"", reason, reason_capacity);
    if (!url) {
        return 0;
    }
    if (auto problem = qmk::home_url_problem(as_u16(*url))) {
        copy_out(as_wide(*problem), reason, reason_capacity);
        return 2;
    }
    return 1;
}

// For the EXE installer: writes the address file for its /HOMEURL= option into `dir`; 0 or
// the Windows error (ERROR_INVALID_DATA when there is no acceptable address).
__declspec(dllexport) int __stdcall qmk_write_home_url(const wchar_t* dir) {
    const auto url = home_url_of_command_line();
    return url ? static_cast<int>(write_address_file(dir ? dir : L"", *url))
               : static_cast<int>(ERROR_INVALID_DATA);
}

} // extern "C"
