#include "net/proxy_settings_win.hpp"

#include <windows.h>

#include <string>

#include "platform/text.hpp"

namespace qmk::win {
namespace {

constexpr const wchar_t* INTERNET_SETTINGS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

bool read_flag(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    // RRF_RT_DWORD also takes a four-byte REG_BINARY, which some tools write here.
    return RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS &&
           value != 0;
}

std::string read_text(const wchar_t* name) {
    // The value may change between the size query and the read; a second try is enough
    // for a person editing the settings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_REG_SZ, nullptr,
                         nullptr, &size) != ERROR_SUCCESS) {
            return {};
        }
        std::u16string text(size / sizeof(char16_t) + 1, u'\0');
        size = static_cast<DWORD>(text.size() * sizeof(char16_t));
        const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name,
                                            RRF_RT_REG_SZ, nullptr, text.data(), &size);
        if (status == ERROR_SUCCESS) {
            text.resize(std::u16string_view(text.c_str()).size());
            return utf16_to_utf8(text);
        }
        if (status != ERROR_MORE_DATA) {
            return {};
        }
    }
    return {};
}

} // namespace

ProxySettings read_proxy_settings() {
    ProxySettings settings;
    settings.enabled = read_flag(L"ProxyEnable");
    if (settings.enabled) {
        settings.server = read_text(L"ProxyServer");
        settings.bypass = read_text(L"ProxyOverride");
    }
    return settings;
}

} // namespace qmk::win
