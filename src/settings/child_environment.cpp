#include "settings/child_environment.hpp"

#include <algorithm>

namespace qmk {

namespace {

// The "=C:" entries hold their name's first "=" at index 0; the separator is the first "="
// after it.
std::u16string_view entry_name(std::u16string_view entry) {
    const std::size_t eq = entry.find(u'=', 1);
    return eq == std::u16string_view::npos ? entry : entry.substr(0, eq);
}

char16_t fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Windows orders the block by upper-cased code units; folding ASCII letters covers every
// variable name in practice, and the order only has to be deterministic beyond that.
bool name_less(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

bool same_name(std::u16string_view a, std::u16string_view b) {
    return !name_less(a, b) && !name_less(b, a);
}

} // namespace

std::vector<std::u16string> environment_entries(std::u16string_view block) {
    std::vector<std::u16string> entries;
    while (!block.empty() && block.front() != u'\0') {
        const std::size_t end = block.find(u'\0');
        entries.emplace_back(block.substr(0, end));
        block = end == std::u16string_view::npos ? std::u16string_view{} : block.substr(end + 1);
    }
    return entries;
}

std::u16string environment_block_with(std::u16string_view parent_block, std::u16string_view name,
                                      std::u16string_view value) {
    std::vector<std::u16string> entries = environment_entries(parent_block);
    std::erase_if(entries, [&](const std::u16string& e) { return same_name(entry_name(e), name); });
    std::u16string added(name);
    added += u'=';
    added += value;
    entries.push_back(std::move(added));
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return name_less(entry_name(a), entry_name(b));
    });
    std::u16string block;
    for (const auto& e : entries) {
        block += e;
        block += u'\0';
    }
    block += u'\0';
    return block;
}

} // namespace qmk
