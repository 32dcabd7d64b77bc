#include "platform/win32/webview2/runtime_loader_win.hpp"

#include <cstring>
#include <vector>

#include "platform/process_paths.hpp"
#include "platform/text.hpp"
#include "platform/win32/co_task_string_win.hpp"
#include "platform/win32/environment_win.hpp"
#include "platform/win32/error_text_win.hpp"
#include "platform/win32/proc_address_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::wv2 {
namespace {

using win::call_failed;

// Runtime type of the internal entry point.
constexpr int INSTALLED_RUNTIME = 0;
constexpr int FIXED_RUNTIME = 1;

bool is_file(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A stored value as text: strings (expanded where the type asks for it), and a DWORD as its
// number, as policies store the search kind. The buffer ends in spare zeros, so a string
// stored without its NUL still ends.
std::optional<std::string> value_text(DWORD type, const std::vector<BYTE>& buf, DWORD bytes) {
    const auto* text = reinterpret_cast<const wchar_t*>(buf.data());
    if (type == REG_SZ) {
        return win::from_wide(text);
    }
    if (type == REG_EXPAND_SZ) {
        const DWORD n = ExpandEnvironmentStringsW(text, nullptr, 0);
        std::wstring out(n, L'\0');
        if (n == 0 || ExpandEnvironmentStringsW(text, out.data(), n) != n) {
            return std::nullopt;
        }
        return win::from_wide(out.c_str());
    }
    if (type == REG_DWORD && bytes == sizeof(DWORD)) {
        DWORD d = 0;
        std::memcpy(&d, buf.data(), sizeof d);
        return std::to_string(d);
    }
    return std::nullopt;
}

std::optional<std::string> read_value(HKEY root, const std::string& key, const std::string& name,
                                      REGSAM view) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, win::to_wide(key).c_str(), 0, KEY_QUERY_VALUE | view, &k) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring value_name = win::to_wide(name);
    DWORD type = 0;
    DWORD bytes = 0;
    std::optional<std::string> out;
    // Sizes beyond any path or argument list are not read.
    if (RegQueryValueExW(k, value_name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        bytes <= 64 * 1024) {
        std::vector<BYTE> buf(bytes + 2 * sizeof(wchar_t), 0);
        if (RegQueryValueExW(k, value_name.c_str(), nullptr, &type, buf.data(), &bytes) ==
            ERROR_SUCCESS) {
            out = value_text(type, buf, bytes);
        }
    }
    RegCloseKey(k);
    return out;
}

std::string exe_file_name() {
    const std::string path = exe_path().value_or("");
    return path.substr(path.find_last_of("\\/") + 1);
}

std::optional<std::string> read_place(const SettingPlace& p) {
    if (p.kind == SettingPlace::Kind::Environment) {
        return win::environment_text(win::to_wide(p.name).c_str());
    }
    HKEY root =
        p.kind == SettingPlace::Kind::MachinePolicy ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    return read_value(root, p.name, p.value_name, 0);
}

// The first place that holds a value for the setting (blank values count as unset).
std::optional<SettingValue> read_setting(RuntimeSetting setting) {
    return first_setting_value(places_of(setting, exe_file_name()), read_place);
}

std::optional<std::string> value_of(const std::optional<SettingValue>& s) {
    return s ? std::optional<std::string>(s->value) : std::nullopt;
}

// The product version in the module's version resource, read without running the module.
std::optional<RuntimeVersion> module_version(const std::wstring& path) {
    HMODULE m = LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!m) {
        return std::nullopt;
    }
    std::optional<RuntimeVersion> v;
    if (HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))) { // RT_VERSION
        HGLOBAL g = LoadResource(m, r);
        const void* data = g ? LockResource(g) : nullptr;
        if (data) {
            v = version_from_version_resource(
                std::string_view(static_cast<const char*>(data), SizeofResource(m, r)));
        }
    }
    FreeLibrary(m);
    return v;
}

Result<RuntimeChoice> fixed_runtime(const SettingValue& setting) {
    auto folder = fixed_runtime_folder(setting.value, exe_dir().value_or(""));
    if (!folder) {
        return Error{folder.message()};
    }
    RuntimeChoice c;
    c.folder = folder.value();
    c.module = win::to_wide(runtime_module_path(c.folder));
    c.runtime_type = FIXED_RUNTIME;
    c.origin = setting.origin;
    if (!is_file(c.module)) {
        // The administrator named this runtime; quietly starting another would hide that
        // the named one is missing.
        return Error{"固定版本运行时 " + c.folder +
                     " 中没有 EBWebView\\x64\\"
                     "EmbeddedBrowserWebView.dll（来源：" +
                     c.origin + "） (0x80070002)"};
    }
    c.version = module_version(c.module);
    return c;
}

// The channel's runtime installed under `root`, if its folder holds the module.
std::optional<RuntimeChoice> installed_in(Channel ch, HKEY root) {
    const auto value = read_value(root, channel_client_state_key(ch), "EBWebView", KEY_WOW64_32KEY);
    RuntimeChoice c;
    c.folder = installed_runtime_folder(value.value_or(""));
    c.module = win::to_wide(runtime_module_path(c.folder));
    if (c.folder.empty() || !is_file(c.module)) {
        return std::nullopt;
    }
    c.version = version_from_folder(c.folder);
    c.runtime_type = INSTALLED_RUNTIME;
    c.origin = channel_name(ch) + "，" + (root == HKEY_LOCAL_MACHINE ? "本机安装" : "当前用户安装");
    return c;
}

Result<RuntimeChoice> installed_runtime() {
    const auto channels = read_setting(RuntimeSetting::ReleaseChannels);
    const auto kind = read_setting(RuntimeSetting::ChannelSearchKind);
    for (Channel ch : channel_search_order(value_of(channels), value_of(kind))) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            if (auto c = installed_in(ch, root)) {
                // Where the search order came from, when it was configured.
                for (const auto& s : {channels, kind}) {
                    c->origin += s ? "，" + s->origin : "";
                }
                return std::move(*c);
            }
        }
    }
    return Error{"未找到 WebView2 运行时 (0x80070002)"};
}

// The runtime's modules hold the code of every object they hand us, so a module we load
// stays loaded for the life of the process; it is never freed.
HMODULE load_by_full_path(const std::wstring& path) {
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The administrator's arguments go after the client's own, so a switch given twice is the
// administrator's (the runtime keeps the last of a repeated switch).
Status add_arguments(ICoreWebView2EnvironmentOptions* options, const std::string& added) {
    if (added.empty() || !options) {
        return Status::ok();
    }
    win::CoTaskString own;
    const HRESULT got = options->get_AdditionalBrowserArguments(own.put());
    if (FAILED(got)) {
        return call_failed("get_AdditionalBrowserArguments", got);
    }
    const std::string mine = own.utf8();
    const HRESULT put = options->put_AdditionalBrowserArguments(
        win::to_wide(joined_browser_arguments(mine, added)).c_str());
    return SUCCEEDED(put) ? Status::ok()
                          : Status{call_failed("put_AdditionalBrowserArguments", put)};
}

} // namespace

Result<RuntimeChoice> choose_runtime() {
    // The user-data folder settings are deliberately not read: see runtime_choice.hpp.
    auto fixed = read_setting(RuntimeSetting::BrowserExecutableFolder);
    auto chosen = fixed ? fixed_runtime(*fixed) : installed_runtime();
    if (chosen) {
        if (auto args = read_setting(RuntimeSetting::AdditionalBrowserArguments)) {
            chosen.value().added_arguments = args->value;
        }
    }
    return chosen;
}

bool is_too_old(const RuntimeChoice& choice) {
    return is_below_minimum(choice.version);
}

Status
start_environment_creation(const std::wstring& user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    auto choice = choose_runtime();
    if (!choice) {
        return Error{choice.message()};
    }
    const RuntimeChoice& c = choice.value();
    if (is_too_old(c)) {
        return Error{too_old_description(*c.version)};
    }
    if (Status s = add_arguments(options, c.added_arguments); !s) {
        return s;
    }
    HMODULE m = load_by_full_path(c.module);
    if (!m) {
        return call_failed("加载 EmbeddedBrowserWebView.dll", HRESULT_FROM_WIN32(GetLastError()));
    }
    const auto create = win::proc_address<CreateEnvironmentInternalFn>(
        m, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!create) {
        return call_failed("查找 CreateWebViewEnvironmentWithOptionsInternal",
                           HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    }
    // checkRunningInstance: join a browser process already running on this folder rather
    // than failing, as the loader does.
    const HRESULT hr = create(true, c.runtime_type, user_data_folder.c_str(), options, handler);
    return SUCCEEDED(hr) ? Status::ok()
                         : Status{call_failed("CreateWebViewEnvironmentWithOptionsInternal", hr)};
}

} // namespace qmk::wv2
