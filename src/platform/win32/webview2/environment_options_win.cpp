#include "platform/win32/webview2/environment_options_win.hpp"

#include <cwchar>

namespace qmk::wv2 {
namespace {

// Strings handed out to the runtime are the runtime's to free with CoTaskMemFree.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!p) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    std::wmemcpy(p, text.c_str(), text.size() + 1);
    *out = p;
    return S_OK;
}

HRESULT copy_in(LPCWSTR text, std::wstring& field) {
    field = text ? text : L"";
    return S_OK;
}

class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(EnvironmentOptionValues v) : v_(std::move(v)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(v_.browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return copy_in(value, v_.browser_arguments);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_out(v_.language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        return copy_in(value, v_.language);
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(v_.target_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return copy_in(value, v_.target_version);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) {
            return E_POINTER;
        }
        *allow = sso_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        sso_ = allow;
        return S_OK;
    }

private:
    EnvironmentOptionValues v_;
    BOOL sso_ = FALSE;
};

} // namespace

win::ComPtr<ICoreWebView2EnvironmentOptions>
make_environment_options(EnvironmentOptionValues values) {
    return win::ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
        new EnvironmentOptions(std::move(values)));
}

std::wstring user_interface_language() {
    // A name that does not fit the 32 characters fails and leaves the language empty, so
    // the runtime falls back on its own choice.
    wchar_t name[32] = {};
    const int n = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, 32,
                                   LOCALE_ALLOW_NEUTRAL_NAMES);
    return n > 0 ? std::wstring(name) : std::wstring();
}

} // namespace qmk::wv2
