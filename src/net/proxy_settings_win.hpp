#pragma once
// The current user's proxy settings, from the registry key the Internet Options write.
#include "net/proxy_rules.hpp"

namespace qmk::win {

// ProxyEnable, ProxyServer and ProxyOverride of the key
// HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings. A value that is missing or of
// another type counts as off or empty.
ProxySettings read_proxy_settings();

} // namespace qmk::win
