#pragma once
// The environment options object we hand to the runtime. Only the first options interface
// is offered: the later ones derive from IUnknown separately and hold nothing we set.
#include <string>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2/com_object.hpp"

namespace qmk::wv2 {

struct EnvironmentOptionValues {
    std::wstring browser_arguments;
    std::wstring language;
    std::wstring target_version = TARGET_BROWSER_VERSION;
};

win::ComPtr<ICoreWebView2EnvironmentOptions>
make_environment_options(EnvironmentOptionValues values);

// "zh-CN": the locale name of the user's default interface language, or empty.
std::wstring user_interface_language();

} // namespace qmk::wv2
