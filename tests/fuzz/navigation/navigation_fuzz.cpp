// The navigation filter judges addresses a page chose. Properties that hold for every
// input, however the filter cleans an address before judging it:
//  - a script or local-file address (javascript:, vbscript:, file: in any letter case,
//    behind any leading white space or C0 control, with tabs and line breaks anywhere in
//    the scheme) is refused, whatever follows the scheme;
//  - a plain web address (http:// or https:// with no white space or control character) is
//    allowed, and a new-window request for it posts exactly one OpenUrl with that address;
//    with tabs and line breaks put anywhere into it, it is still allowed and opens as the
//    address without them;
//  - should_cancel_navigation agrees with the verdict; a verdict logs at most one line,
//    "导航拒绝 ..." for a refusal and "导航允许 ..." for an allowed address;
//  - a new-window request the user made in the site's top-level document posts at most one
//    event, only an OpenUrl of an allowed web address, and none for a refused address; a
//    closed event loop is no fault;
//  - the same request without the user's gesture posts nothing and logs one refusal line,
//    whatever the address.
// The input's last byte picks how the rest is used: as it is, as the tail of a script or
// web address put together here, or as a plain web address with line breaks put into it
// (FuzzedDataProvider takes numbers from the end).
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
constexpr std::array<std::string_view, 8> leading_spaces = {
    "", " ", "\t", "\r\n", "\xE3\x80\x80", "\xC2\xA0", "\x01", "\x1F\x0B"};
constexpr std::array<char, 3> line_breaks = {'\t', '\r', '\n'};

std::string mixed_case(std::string_view scheme, std::uint32_t mask) {
    std::string out(scheme);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (mask >> (i % 32) & 1 && out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - 32);
        }
    }
    return out;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return out;
}

// Up to three tabs or line breaks, each with the place it goes to, taken from the input
// before the address's own bytes.
struct LineBreaks {
    std::vector<std::pair<std::uint16_t, char>> breaks;

    LineBreaks() = default;

    explicit LineBreaks(FuzzedDataProvider& in) {
        for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
            breaks.emplace_back(in.ConsumeIntegral<std::uint16_t>(),
                                in.PickValueInArray(line_breaks));
        }
    }

    // `text` with the breaks put in at `first` or later, up to `end`.
    std::string put_into(std::string text, std::size_t first, std::size_t end) const {
        for (const auto& [place, c] : breaks) {
            text.insert(first + place % (end - first + 1), 1, c);
            ++end;
        }
        return text;
    }
};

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
    std::vector<std::string> unclicked_log;
    std::size_t unclicked_posts = 0;
};

const std::optional<qmk::WebOrigin> home = qmk::web_origin("https://www.orvane.cn/");

Outcome judge(std::string_view url, bool loop_open) {
    Outcome o;
    qmk::test::clear_log();
    o.verdict = qmk::navigation_verdict(url);
    o.log = qmk::test::log_lines();
    qmk::test::clear_log();
    const std::string top = "https://www.orvane.cn/list";
    qmk::NewWindowRequest request{std::string(url), true, top, top};
    qmk::handle_new_window_request(request, home, [&](qmk::AppEvent e) {
        o.posted.push_back(std::move(e));
        return loop_open;
    });
    qmk::test::clear_log();
    request.user_initiated = false;
    qmk::handle_new_window_request(request, home, [&](qmk::AppEvent) {
        ++o.unclicked_posts;
        return loop_open;
    });
    o.unclicked_log = qmk::test::log_lines();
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
    check(o.unclicked_posts == 0 && o.unclicked_log.size() == 1 &&
              o.unclicked_log[0].starts_with("新窗口拒绝（无用户操作） "),
          "a request without a gesture is refused with one line", detail);
    for (const auto& e : o.posted) {
        const auto* open = std::get_if<qmk::OpenUrl>(&e);
        check(open != nullptr, "a new-window request posts only OpenUrl", detail);
        check(lower_ascii(open->url.substr(0, 5)).starts_with("http"),
              "only a web address is opened", detail);
        check(qmk::navigation_verdict(open->url) == NavigationVerdict::Allowed,
              "the opened address passes the filter", detail + "\nopened: " + visible(open->url));
        qmk::test::clear_log();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto mode = in.ConsumeIntegralInRange<int>(0, 3);
    const bool loop_open = in.ConsumeBool();
    const LineBreaks breaks = mode == 1 || mode == 3 ? LineBreaks(in) : LineBreaks();
    std::string url;
    if (mode == 1) {
        url = in.PickValueInArray(leading_spaces);
        const std::string_view scheme = in.PickValueInArray(refused_schemes);
        const std::size_t start = url.size();
        url += mixed_case(scheme, in.ConsumeIntegral<std::uint32_t>());
        url = breaks.put_into(url, start, url.size() - 1);
    } else if (mode >= 2) {
        url = in.ConsumeBool() ? "https://" : "http://";
    }
    url += in.ConsumeRemainingBytesAsString();
    std::string plain;
    if (mode == 3 && is_plain_web_address(url)) {
        plain = url;
        url = breaks.put_into(url, 0, url.size());
    }

    const Outcome o = judge(url, loop_open);
    check_outcome(url, o);
    const std::string detail = "url: " + visible(url);
    if (mode == 1) {
        check(o.verdict == NavigationVerdict::Refused, "a script or file address is refused",
              detail);
    }
    if (is_plain_web_address(url)) {
        plain = url;
    }
    if (!plain.empty()) {
        check(o.verdict == NavigationVerdict::Allowed, "a plain web address is allowed", detail);
        check(o.posted.size() == 1 && std::get<qmk::OpenUrl>(o.posted[0]).url == plain,
              "a plain web address opens in the main view without its line breaks", detail);
    }
    return 0;
}
