#include "browse/permission_policy.hpp"

#include "browse/origin_rule.hpp"
#include "settings/config.hpp"

namespace qmk {

PermissionAnswer handle_permission_request(PermissionKind kind, std::string_view origin) {
    if (kind == PermissionKind::ClipboardRead && is_site_url(origin, home_origin())) {
        return PermissionAnswer::Allow;
    }
    return PermissionAnswer::NoAnswer;
}

} // namespace qmk
