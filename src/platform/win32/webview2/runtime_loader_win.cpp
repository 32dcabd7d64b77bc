#include "platform/win32/webview2/runtime_loader_win.hpp"

#include <vector>

#include "platform/text.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::wv2 {
namespace {

constexpr const wchar_t* STABLE_CLIENT_STATE =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Runtime type of the internal entry point: 0 = the evergreen runtime.
constexpr int EVERGREEN_RUNTIME = 0;

Error failed(const char* what, HRESULT hr) {
    return Error{std::string(what) + " 失败：" + win::error_text(static_cast<unsigned long>(hr))};
}

bool is_file(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring read_ebwebview(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, STABLE_CLIENT_STATE, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring value;
    if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ && bytes >= sizeof(wchar_t)) {
        std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                             &bytes) == ERROR_SUCCESS) {
            value = buf.data(); // the stored text need not end in a NUL
        }
    }
    RegCloseKey(key);
    return value;
}

// The runtime's modules hold the code of every object they hand us, so a module we load
// stays loaded for the life of the process; it is never freed.
HMODULE load_by_full_path(const std::wstring& path) {
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace

std::wstring installed_runtime_module() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        std::wstring folder = read_ebwebview(root);
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
            folder.pop_back();
        }
        if (folder.empty()) {
            continue;
        }
        std::wstring dll = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
        if (is_file(dll)) {
            return dll;
        }
    }
    return {};
}

Status
start_environment_creation(const std::wstring& user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::wstring module = installed_runtime_module();
    if (module.empty()) {
        return Error{"未找到 WebView2 运行时 (0x80070002)"};
    }
    HMODULE m = load_by_full_path(module);
    if (!m) {
        return failed("加载 EmbeddedBrowserWebView.dll", HRESULT_FROM_WIN32(GetLastError()));
    }
    auto create = reinterpret_cast<CreateEnvironmentInternalFn>(
        reinterpret_cast<void*>(GetProcAddress(m, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) {
        return failed("查找 CreateWebViewEnvironmentWithOptionsInternal",
                      HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    }
    // checkRunningInstance: join a browser process already running on this folder rather
    // than failing, as the loader does.
    const HRESULT hr = create(true, EVERGREEN_RUNTIME, user_data_folder.c_str(), options, handler);
    return SUCCEEDED(hr) ? Status::ok()
                         : Status{failed("CreateWebViewEnvironmentWithOptionsInternal", hr)};
}

} // namespace qmk::wv2
