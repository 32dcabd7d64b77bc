// The navigation filter judges addresses a page chose. Properties that hold for every
// input, however the filter cleans an address before judging it:
//  - a script or local-file address (javascript:, vbscript:, file: in any letter case,
//    behind any leading white space) is refused, whatever follows the scheme;
//  - a plain web address (http:// or https:// with no white space or control character) is
//    allowed, and a new-window request for it posts exactly one OpenUrl with that address;
//  - should_cancel_navigation agrees with the verdict; a verdict logs at most one line,
//    "导航拒绝 ..." for a refusal and "导航允许 ..." for an allowed address;
//  - a new-window request posts at most one event, only an OpenUrl of an allowed web
//    address, and none for a refused address; a closed event loop is no fault.
// The input's last byte picks how the rest is used: as it is, or as the tail of a script or
// web address put together here (FuzzedDataProvider takes numbers from the end).
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "browse/navigation_policy.hpp"
#include "fuzz/fuzz_check.hpp"
#include "support/fake_settings.hpp"

using qmk::NavigationVerdict;
using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

constexpr std::array<std::string_view, 3> refused_schemes = {"javascript:", "vbscript:", "file:"};
constexpr std::array<std::string_view, 6> leading_spaces = {
    "", " ", "\t", "\r\n", "\xE3\x80\x80", "\xC2\xA0"};

std::string mixed_case(std::string_view scheme, std::uint32_t mask) {
    std::string out(scheme);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (mask >> (i % 32) & 1 && out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - 32);
        }
    }
    return out;
}

bool is_plain_web_address(std::string_view url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        return false;
    }
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || u >= 0x80) {
            return false;
        }
    }
    return true;
}

struct Outcome {
    NavigationVerdict verdict;
    std::vector<std::string> log;
    std::vector<qmk::AppEvent> posted;
};

Outcome judge(std::string_view url, bool loop_open) {
    Outcome o;
    qmk::test::clear_log();
    o.verdict = qmk::navigation_verdict(url);
    o.log = qmk::test::log_lines();
    qmk::test::clear_log();
    qmk::handle_new_window_request(url, [&](qmk::AppEvent e) {
        o.posted.push_back(std::move(e));
        return loop_open;
    });
    qmk::test::clear_log();
    return o;
}

void check_outcome(std::string_view url, const Outcome& o) {
    const std::string detail = "url: " + visible(url);
    const bool refused = o.verdict == NavigationVerdict::Refused;
    check(qmk::should_cancel_navigation(url) == refused, "cancel agrees with the verdict", detail);
    qmk::test::clear_log();
    check(o.log.size() <= 1, "a verdict logs at most one line", detail);
    if (refused) {
        check(o.log.size() == 1 && o.log[0].starts_with("导航拒绝 "), "a refusal is logged",
              detail);
    } else if (!o.log.empty()) {
        check(o.log[0].starts_with("导航允许 "), "an allowed address is logged as such", detail);
    }
    check(o.posted.size() <= (refused ? 0u : 1u), "at most one post, none when refused", detail);
    for (const auto& e : o.posted) {
        const auto* open = std::get_if<qmk::OpenUrl>(&e);
        check(open != nullptr, "a new-window request posts only OpenUrl", detail);
        check(open->url.starts_with("http"), "only a web address is opened", detail);
        check(qmk::navigation_verdict(open->url) == NavigationVerdict::Allowed,
              "the opened address passes the filter", detail + "\nopened: " + visible(open->url));
        qmk::test::clear_log();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto mode = in.ConsumeIntegralInRange<int>(0, 2);
    const bool loop_open = in.ConsumeBool();
    std::string url;
    if (mode == 1) {
        url = in.PickValueInArray(leading_spaces);
        const std::string_view scheme = in.PickValueInArray(refused_schemes);
        url += mixed_case(scheme, in.ConsumeIntegral<std::uint32_t>());
    } else if (mode == 2) {
        url = in.ConsumeBool() ? "https://" : "http://";
    }
    url += in.ConsumeRemainingBytesAsString();

    const Outcome o = judge(url, loop_open);
    check_outcome(url, o);
    const std::string detail = "url: " + visible(url);
    if (mode == 1) {
        check(o.verdict == NavigationVerdict::Refused, "a script or file address is refused",
              detail);
    }
    if (is_plain_web_address(url)) {
        check(o.verdict == NavigationVerdict::Allowed, "a plain web address is allowed", detail);
        check(o.posted.size() == 1 && std::get<qmk::OpenUrl>(o.posted[0]).url == url,
              "a plain web address opens in the main view as it is", detail);
    }
    return 0;
}
