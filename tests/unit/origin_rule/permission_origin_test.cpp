#include <gtest/gtest.h>

#include "browse/permission_policy.hpp"
#include "settings/config.hpp"
#include "support/fake_settings.hpp"

namespace {

using K = qmk::PermissionKind;
using A = qmk::PermissionAnswer;

class PermissionOrigin : public ::testing::Test {
protected:
    void TearDown() override { qmk::test::set_home_url(qmk::DEFAULT_HOME_URL); }
};

// The clipboard grant follows the same origin rule: a plain-http page or another port on
// the site's host could be anyone's.
TEST_F(PermissionOrigin, ClipboardReadNeedsTheHomeOrigin) {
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
        qmk::test::set_home_url(c.home);
        EXPECT_EQ(qmk::handle_permission_request(K::ClipboardRead, c.origin), c.answer)
            << c.origin << " with home " << c.home;
    }
}

} // namespace
