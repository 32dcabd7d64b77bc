// The built-in pages carry the logo as a data URL in Base64. Properties, checked with a
// decoder written here from the alphabet table alone:
//  - the text has 4 * ceil(n / 3) characters from A-Z a-z 0-9 + / and ends in exactly as
//    many "=" as the last group lacks bytes, with no line break anywhere;
//  - the bits left unused by the last group are zero (the canonical form every decoder
//    accepts);
//  - decoding gives the input bytes back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/base64.hpp"
#include "fuzz/fuzz_check.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

int sextet(char c) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Strict decoding: nothing but whole groups, padding only at the very end, unused bits 0.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text.substr(0, text.size() - pad)) {
        const int v = sextet(c);
        if (v < 0) {
            return std::nullopt;
        }
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    if (bits != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = qmk::base64_encode(std::span(data, size));
    const std::string detail =
        "bytes: " + visible(std::string_view(reinterpret_cast<const char*>(data), size)) +
        "\nbase64: " + text;
    check(text.size() == (size + 2) / 3 * 4, "four characters per started group", detail);
    const std::size_t pad = (3 - size % 3) % 3;
    check(text.find('=') == (pad == 0 ? std::string::npos : text.size() - pad),
          "padding only at the end, as long as the last group lacks bytes", detail);
    const auto back = decode(text);
    check(back.has_value(), "canonical Base64 of the standard alphabet", detail);
    check(*back == std::vector<std::uint8_t>(data, data + size), "decodes to the input", detail);
    return 0;
}
