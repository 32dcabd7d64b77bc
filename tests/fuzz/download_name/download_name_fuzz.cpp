// The download's address and the path WebView2 proposes come from the page. Properties
// that hold for every input:
//  - the suggested name is never empty, is valid UTF-8, holds no path separator, colon,
//    other character Windows forbids in names or control character, does not end in a dot
//    or a space, and is neither "." nor "..";
//  - safe_file_name gives a name with the same properties (empty allowed) and leaves its own
//    result unchanged;
//  - percent_decode_to_text returns valid UTF-8; every byte of a UTF-8 text written as
//    %HH (either letter case) decodes to the text itself; text without "%" decodes to its
//    UTF-8 cleaned form.
// Input: the address, then (after a backslash and one other character) the proposed path.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "browse/download_name.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/text.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

bool is_plain_name(std::string_view name) {
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return !name.ends_with('.') && !name.ends_with(' ');
}

std::string percent_encode_all(std::string_view text, bool upper) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += '%';
        out += hex[u >> 4];
        out += hex[u & 15];
    }
    return out;
}

void check_suggested(std::string_view url, std::string_view proposed) {
    const std::string name = qmk::suggested_file_name(url, proposed);
    const std::string detail =
        "url: " + visible(url) + "\nproposed: " + visible(proposed) + "\nname: " + visible(name);
    check(!name.empty(), "a name is always suggested", detail);
    check(qmk::is_valid_utf8(name), "the name is valid UTF-8", detail);
    check(is_plain_name(name), "the name holds no separator, forbidden or trailing character",
          detail);
    check(name != "." && name != "..", "the name is no folder reference", detail);
}

void check_safe_name(std::string_view text) {
    const std::string safe = qmk::safe_file_name(text);
    const std::string detail = "text: " + visible(text) + "\nsafe: " + visible(safe);
    check(is_plain_name(safe), "a safe name holds nothing Windows would misread", detail);
    check(qmk::safe_file_name(safe) == safe, "a safe name stays as it is", detail);
}

void check_decoding(std::string_view text) {
    const std::string detail = "text: " + visible(text);
    check(qmk::is_valid_utf8(qmk::percent_decode_to_text(text)), "decoded text is valid UTF-8",
          detail);
    const std::string clean = qmk::sanitize_utf8(text);
    for (bool upper : {false, true}) {
        check(qmk::percent_decode_to_text(percent_encode_all(clean, upper)) == clean,
              "every escaped byte decodes back", detail);
    }
    if (text.find('%') == std::string_view::npos) {
        check(qmk::percent_decode_to_text(text) == clean, "text without escapes is only cleaned",
              detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string url = in.ConsumeRandomLengthString();
    const std::string proposed = in.ConsumeRemainingBytesAsString();
    check_suggested(url, proposed);
    check_safe_name(url);
    check_safe_name(proposed);
    check_decoding(url);
    return 0;
}
