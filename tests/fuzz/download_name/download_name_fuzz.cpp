// The download's address and the path WebView2 proposes come from the page. Properties
// that hold for every input:
//  - the suggested name is never empty, is valid UTF-8, holds no path separator, colon,
//    other character Windows forbids in names, control character (C0, DEL, C1) or format
//    character (general category Cf, as ICU classifies it), does not end in a dot or a
//    space, is neither "." nor "..", is no Windows device name whatever its extension, and
//    fits the edition's limits: at most 255 UTF-16 units on Windows; at most 244 bytes of
//    UTF-8 (the file systems' 255 less the engine's ".wkdownload" suffix) and no leading "~"
//    on Linux (both editions' limits are checked for every input);
//  - safe_file_name gives a name with the same properties (empty allowed) and leaves its own
//    result unchanged; for a name that no white-space, trailing-dot, device or length rule
//    touches, it keeps every character and writes "_" for exactly those not shown as
//    written (forbidden, control and format characters), and on Linux for a leading "~";
//  - percent_decode_to_text returns valid UTF-8; every byte of a UTF-8 text written as
//    %HH (either letter case) decodes to the text itself; text without "%" decodes to its
//    UTF-8 cleaned form.
// Input: the address, then (after a backslash and one other character) the proposed path.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>

#include "browse/download_name.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/text.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

bool is_shown_as_written(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool forbidden =
        c < 0x80 && std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
    return !control && !forbidden && u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR;
}

// Windows opens the device for these names, whatever follows the first dot and however
// many spaces stand before it; the superscript digits count for COM and LPT.
bool is_device_name(std::u32string_view name) {
    std::u32string base(name.substr(0, name.find(U'.')));
    while (base.ends_with(U' ')) {
        base.pop_back();
    }
    for (char32_t& c : base) {
        c = c >= U'A' && c <= U'Z' ? c + 0x20 : c;
    }
    for (std::u32string_view device : {U"con", U"prn", U"aux", U"nul", U"conin$", U"conout$"}) {
        if (base == device) {
            return true;
        }
    }
    return base.size() == 4 && (base.starts_with(U"com") || base.starts_with(U"lpt")) &&
           std::u32string_view(U"0123456789\u00B9\u00B2\u00B3").find(base[3]) !=
               std::u32string_view::npos;
}

struct Edition {
    const char* name;
    qmk::FileNameLimits limits;
    std::size_t max_units;
    std::size_t max_bytes;
    bool tilde_replaced;
};

// The limits as each edition's file system and dialog have them, written out here rather
// than taken from the code under test.
const Edition EDITIONS[] = {
    {"Windows", qmk::WINDOWS_FILE_NAMES, 255, std::size_t(-1), false},
    // 255 bytes less the 11 of ".wkdownload", under which the engine writes the download.
    {"Linux", qmk::LINUX_FILE_NAMES, 255, 255 - 11, true},
};

bool fits(std::string_view name, const Edition& e) {
    return qmk::utf8_to_utf16(name).size() <= e.max_units && name.size() <= e.max_bytes;
}

bool is_plain_name(std::string_view name, const Edition& e) {
    const std::u32string cps = qmk::utf8_to_code_points(name);
    for (char32_t c : cps) {
        if (!is_shown_as_written(c)) {
            return false;
        }
    }
    return !name.ends_with('.') && !name.ends_with(' ') && !is_device_name(cps) && fits(name, e) &&
           !(e.tilde_replaced && name.starts_with('~'));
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

void check_suggested(std::string_view url, std::string_view proposed, const Edition& e) {
    const std::string name = qmk::suggested_file_name(url, proposed, e.limits);
    const std::string detail = std::string(e.name) + "\nurl: " + visible(url) +
                               "\nproposed: " + visible(proposed) + "\nname: " + visible(name);
    check(!name.empty(), "a name is always suggested", detail);
    check(qmk::is_valid_utf8(name), "the name is valid UTF-8", detail);
    check(is_plain_name(name, e),
          "the name holds no separator, forbidden, invisible or trailing character, is no device "
          "and fits",
          detail);
    check(name != "." && name != "..", "the name is no folder reference", detail);
}

// Where no other rule applies (no white space, no trailing dot, no device name, within the
// limit), each character is kept, or becomes "_" exactly when it cannot be shown as written.
void check_replacement(std::string_view text, const std::string& safe, const Edition& e,
                       const std::string& detail) {
    const std::u32string original = qmk::utf8_to_code_points(qmk::sanitize_utf8(text));
    std::u32string expected;
    for (char32_t c : original) {
        if (qmk::is_unicode_white_space(c) || u_isUWhiteSpace(static_cast<UChar32>(c))) {
            return;
        }
        expected += is_shown_as_written(c) ? c : U'_';
    }
    if (e.tilde_replaced && expected.starts_with(U'~')) {
        expected[0] = U'_';
    }
    if (expected.empty() || expected.ends_with(U'.') || is_device_name(expected) ||
        !fits(qmk::sanitize_utf8(text), e)) {
        return;
    }
    check(qmk::utf8_to_code_points(safe) == expected, "each character is kept or replaced by \"_\"",
          detail);
}

void check_safe_name(std::string_view text, const Edition& e) {
    const std::string safe = qmk::safe_file_name(text, e.limits);
    const std::string detail =
        std::string(e.name) + "\ntext: " + visible(text) + "\nsafe: " + visible(safe);
    check(is_plain_name(safe, e),
          "a safe name holds nothing the file system, the dialog or the reader would misread",
          detail);
    check(qmk::safe_file_name(safe, e.limits) == safe, "a safe name stays as it is", detail);
    check_replacement(text, safe, e, detail);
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
    for (const Edition& e : EDITIONS) {
        check_suggested(url, proposed, e);
        check_safe_name(url, e);
        check_safe_name(proposed, e);
    }
    check_decoding(url);
    return 0;
}
