// Every text from outside (files, clipboard, page names) passes these conversions. The
// reference here decodes UTF-8 by the Unicode standard's table of well-formed byte
// sequences and replaces each maximal subpart of an ill-formed one by U+FFFD; it shares no
// code with the client. Properties, for the input read as bytes and as UTF-16 units:
//  - is_valid_utf8, sanitize_utf8 and utf8_to_code_points agree with the reference exactly;
//    utf8_to_utf16 gives the reference's code points;
//  - valid UTF-8 survives UTF-8 -> UTF-16 -> UTF-8 unchanged;
//  - is_valid_utf16 agrees with the reference; utf16_to_utf8 gives valid UTF-8, which reads
//    back as the input with each unpaired surrogate replaced by U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "platform/text.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct Reference {
    std::vector<char32_t> code_points;
    bool valid = true;
};

// The well-formed byte sequences (Unicode Table 3-7): the lead bytes of each row, the
// sequence's length and the range of its second byte; later bytes are 80..BF.
struct Lead {
    unsigned char first, last;
    int length;
    unsigned char low, high;
};

constexpr Lead well_formed[] = {
    {0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The row of a lead byte; length 0 for a byte that cannot start a sequence.
Lead lead_of(unsigned char b) {
    for (const Lead& row : well_formed) {
        if (b >= row.first && b <= row.last) {
            return row;
        }
    }
    return {b, b, 0, 0, 0};
}

Reference decode_reference(std::string_view s) {
    Reference r;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const Lead lead = lead_of(b);
        if (lead.length == 1) {
            r.code_points.push_back(b);
            ++i;
            continue;
        }
        // Count the bytes that still fit a well-formed sequence.
        int ok = lead.length == 0 ? 0 : 1;
        for (int k = 1; ok == k && k < lead.length && i + k < s.size(); ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            const bool fits = k == 1 ? c >= lead.low && c <= lead.high : c >= 0x80 && c <= 0xBF;
            ok += fits ? 1 : 0;
        }
        if (lead.length != 0 && ok == lead.length) {
            char32_t cp = b & (0xFF >> (lead.length + 1));
            for (int k = 1; k < lead.length; ++k) {
                cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            }
            r.code_points.push_back(cp);
            i += lead.length;
        } else {
            r.code_points.push_back(REPLACEMENT);
            r.valid = false;
            i += ok == 0 ? 1 : ok;
        }
    }
    return r;
}

std::string encode_utf8(const std::vector<char32_t>& cps) {
    std::string out;
    for (char32_t c : cps) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<char32_t> code_points_of_utf16(std::u16string_view u) {
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] <= 0xDFFF) {
            cps.push_back(0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00));
            ++i;
        } else {
            cps.push_back(c >= 0xD800 && c <= 0xDFFF ? REPLACEMENT : c);
        }
    }
    return cps;
}

bool has_unpaired_surrogate(std::u16string_view u) {
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u[i] >= 0xD800 && u[i] <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

void check_utf8_side(std::string_view bytes) {
    const Reference ref = decode_reference(bytes);
    const std::string detail = "bytes: " + visible(bytes);
    check(qmk::is_valid_utf8(bytes) == ref.valid, "validity agrees with the reference", detail);
    check(qmk::sanitize_utf8(bytes) == encode_utf8(ref.code_points),
          "cleaning replaces exactly the maximal ill-formed subparts", detail);
    const std::u32string code_points = qmk::utf8_to_code_points(bytes);
    check(std::vector<char32_t>(code_points.begin(), code_points.end()) == ref.code_points,
          "code points are the reference's", detail);
    check(qmk::code_points_to_utf8(code_points) == encode_utf8(ref.code_points),
          "code points write back as the cleaned text", detail);
    const std::u16string wide = qmk::utf8_to_utf16(bytes);
    check(code_points_of_utf16(wide) == ref.code_points && !has_unpaired_surrogate(wide),
          "UTF-16 holds the reference's code points", detail + "\nutf16: " + visible(wide));
    if (ref.valid) {
        check(qmk::utf16_to_utf8(wide) == bytes, "valid UTF-8 survives the round trip", detail);
    }
}

void check_utf16_side(std::u16string_view units) {
    const std::string detail = "units: " + visible(units);
    const bool valid = !has_unpaired_surrogate(units);
    check(qmk::is_valid_utf16(units) == valid, "UTF-16 validity agrees with the reference", detail);
    const std::string narrow = qmk::utf16_to_utf8(units);
    check(qmk::is_valid_utf8(narrow), "UTF-16 converts to valid UTF-8", detail);
    check(narrow == encode_utf8(code_points_of_utf16(units)),
          "each unpaired surrogate becomes U+FFFD, the rest is kept", detail);
    if (valid) {
        check(qmk::utf8_to_utf16(narrow) == units, "valid UTF-16 survives the round trip", detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_utf8_side(bytes);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
    check_utf16_side(units);
    return 0;
}
