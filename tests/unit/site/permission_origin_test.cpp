#include <gtest/gtest.h>

#include "browse/permission_policy.hpp"
#include "platform/url_host.hpp"

namespace {

using K = qmk::PermissionKind;
using A = qmk::PermissionAnswer;

// The clipboard grant follows the same origin rule: a plain-http page or another port on
// the site's host could be anyone's.
TEST(PermissionOrigin, ClipboardReadNeedsTheHomeOrigin) {
    const struct {
        const char* home;
        const char* origin;
        A answer;
    } cases[] = {
        {"https://www.orvane.cn/", "https://www.orvane.cn", A::Allow},
        {"https://www.orvane.cn/", "https://buy.www.orvane.cn:443", A::Allow},
        {"https://www.orvane.cn/", "http://www.orvane.cn", A::NoAnswer},
        {"https://www.orvane.cn/", "http://buy.www.orvane.cn", A::NoAnswer},
        {"https://www.orvane.cn/", "https://www.orvane.cn:8443", A::NoAnswer},
        {"https://例子.example/采购/", "https://xn--fsqu00a.example", A::Allow},
        {"https://0x7f.1/", "https://127.0.0.1", A::Allow},
        {"http://[::1]:8080/", "http://[::1]:8080", A::Allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            qmk::handle_permission_request(K::ClipboardRead, c.origin, qmk::web_origin(c.home)),
            c.answer)
            << c.origin << " with home " << c.home;
    }
}

} // namespace
