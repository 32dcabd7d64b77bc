// Test helper for the page tests: reads UTF-16LE units from standard input as if they were
// the clipboard's text block, and prints the script the client would run in the page.
// Exit code 3 when the clipboard would count as holding no text.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "content/clipboard_text.hpp"
#include "content/paste_script.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    const std::string bytes((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    const auto text = qmk::clipboard_text_from_units(units);
    if (!text) {
        return 3;
    }
    std::cout << qmk::paste_script(*text);
    return std::cout.flush() ? 0 : 1;
}
