#include "win/net/internet_settings_win.hpp"

#include "platform/text.hpp"

namespace qmk::test {
namespace {

constexpr const wchar_t* INTERNET_SETTINGS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

bool set_text(HKEY key, const wchar_t* name, const std::string& value) {
    const std::u16string wide = utf8_to_utf16(value);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t))) ==
           ERROR_SUCCESS;
}

} // namespace

ScopedInternetSettings::ScopedInternetSettings()
    : private_path_(L"Software\\QmkProbeTest\\" + std::to_wstring(GetCurrentProcessId())) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, private_path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &root_, nullptr) != ERROR_SUCCESS) {
        problem_ = "could not create a private registry key";
        root_ = nullptr;
        return;
    }
    if (RegOverridePredefKey(HKEY_CURRENT_USER, root_) != ERROR_SUCCESS) {
        problem_ = "RegOverridePredefKey is not available";
        return;
    }
    // Seen through the override, the private key itself must not exist (the new root is
    // empty); if it does, writes would land in the real settings.
    HKEY seen = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, private_path_.c_str(), 0, KEY_READ, &seen) ==
        ERROR_SUCCESS) {
        RegCloseKey(seen);
        problem_ = "RegOverridePredefKey had no effect";
    }
}

ScopedInternetSettings::~ScopedInternetSettings() {
    if (!root_) {
        return;
    }
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, private_path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QmkProbeTest"); // fails while others use it
}

bool ScopedInternetSettings::set(bool enable, const std::string& server,
                                 const std::string& bypass) {
    if (!problem_.empty()) {
        return false;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD flag = enable ? 1 : 0;
    const bool ok =
        RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flag),
                       sizeof flag) == ERROR_SUCCESS &&
        set_text(key, L"ProxyServer", server) && set_text(key, L"ProxyOverride", bypass);
    RegCloseKey(key);
    return ok;
}

} // namespace qmk::test
