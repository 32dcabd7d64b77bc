#pragma once
// The current user's Internet settings as a test wants them, without touching the Wine
// prefix's real ones: other tests run the client in the same prefix at the same time, and a
// proxy set there would change what their clients probe.
#include <windows.h>

#include <string>

namespace qmk::test {

// While it lives, HKEY_CURRENT_USER of this process is a fresh, empty key of its own
// (RegOverridePredefKey), so the probe reads only what set() wrote.
class ScopedInternetSettings {
public:
    ScopedInternetSettings();
    ScopedInternetSettings(const ScopedInternetSettings&) = delete;
    ScopedInternetSettings& operator=(const ScopedInternetSettings&) = delete;
    ~ScopedInternetSettings();

    // Empty when the override is in place, else why not.
    const std::string& problem() const { return problem_; }

    // Writes ProxyEnable, ProxyServer and ProxyOverride (UTF-8 texts); false on failure.
    bool set(bool enable, const std::string& server, const std::string& bypass = "");

private:
    std::wstring private_path_;
    HKEY root_ = nullptr;
    std::string problem_;
};

} // namespace qmk::test
