// The parent's environment block is whatever the user's session holds; the child gets it
// with one variable set. Properties for every block, name and value (the name without "="
// or NUL, the value without NUL, as the client uses them):
//  - reading entries back from a block made of them gives the same entries;
//  - the new block ends in an empty entry (two NULs) and holds no empty entry before it;
//  - it holds exactly one entry of the name in any letter case, "name=value";
//  - every other entry of the parent is kept unchanged, none is added: the entries are the
//    parent's, less those of the name, plus the new one;
//  - the entries are in order of their names compared without regard to ASCII letter case
//    (an "=C:" style entry's name includes its leading "=").
// Input: UTF-16 units (two bytes each, little-endian): name, value, then the parent block,
// each of the first two ended by a NUL unit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "settings/child_environment.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

char16_t fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

std::u16string folded(std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s) {
        out += fold(c);
    }
    return out;
}

std::u16string_view name_of(std::u16string_view entry) {
    return entry.substr(0, entry.find(u'=', 1));
}

std::u16string take_field(std::u16string_view& rest) {
    const std::size_t end = std::min(rest.find(u'\0'), rest.size());
    std::u16string field(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return field;
}

std::u16string block_of(const std::vector<std::u16string>& entries) {
    std::u16string block;
    for (const auto& e : entries) {
        block += e;
        block += u'\0';
    }
    return block + u'\0';
}

void check_block(std::u16string_view parent, std::u16string_view name, std::u16string_view value) {
    const std::string detail =
        "parent: " + visible(parent) + "\nname: " + visible(name) + "\nvalue: " + visible(value);
    const std::vector<std::u16string> before = qmk::environment_entries(parent);
    check(qmk::environment_entries(block_of(before)) == before, "entries read back", detail);

    const std::u16string block = qmk::environment_block_with(parent, name, value);
    const std::string full = detail + "\nblock: " + visible(block);
    check(block.ends_with(std::u16string(2, u'\0')), "the block ends in an empty entry", full);
    const std::vector<std::u16string> after = qmk::environment_entries(block);
    check(block_of(after) == block, "no empty entry inside the block", full);

    const std::u16string key = folded(name);
    std::vector<std::u16string> kept;
    std::size_t named = 0;
    for (const auto& e : after) {
        if (folded(name_of(e)) == key) {
            ++named;
            check(e == std::u16string(name) + u"=" + std::u16string(value),
                  "the named entry is name=value", full);
        } else {
            kept.push_back(e);
        }
    }
    check(named == 1, "exactly one entry of the name", full);
    std::vector<std::u16string> others;
    for (const auto& e : before) {
        if (folded(name_of(e)) != key) {
            others.push_back(e);
        }
    }
    std::sort(kept.begin(), kept.end());
    std::sort(others.begin(), others.end());
    check(kept == others, "the other entries are the parent's", full);
    check(std::is_sorted(after.begin(), after.end(),
                         [](const std::u16string& a, const std::u16string& b) {
                             return folded(name_of(a)) < folded(name_of(b));
                         }),
          "entries are in case-insensitive order of their names", full);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
    std::u16string_view rest = units;
    std::u16string name = take_field(rest);
    std::erase(name, u'=');
    if (name.empty()) {
        name = u"QMK_CLEANUP_DIR";
    }
    const std::u16string value = take_field(rest);
    check_block(rest, name, value);
    return 0;
}
