#include "browse/permission_policy.hpp"

#include "site/origin_rule.hpp"

namespace qmk {

PermissionAnswer handle_permission_request(PermissionKind kind, std::string_view origin,
                                           const std::optional<WebOrigin>& home) {
    if (kind == PermissionKind::ClipboardRead && is_site_url(origin, home)) {
        return PermissionAnswer::Allow;
    }
    return PermissionAnswer::NoAnswer;
}

} // namespace qmk
