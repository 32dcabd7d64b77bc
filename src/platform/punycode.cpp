#include "platform/punycode.hpp"

#include <cstdint>
#include <limits>

namespace qmk {

namespace {

constexpr std::uint32_t BASE = 36;
constexpr std::uint32_t TMIN = 1;
constexpr std::uint32_t TMAX = 26;
constexpr std::uint32_t SKEW = 38;
constexpr std::uint32_t DAMP = 700;
constexpr std::uint32_t INITIAL_BIAS = 72;
constexpr std::uint32_t INITIAL_N = 0x80;
constexpr std::uint32_t MAX_INT = std::numeric_limits<std::uint32_t>::max();

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / DAMP : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((BASE - TMIN) * TMAX) / 2) {
        delta /= BASE - TMIN;
        k += BASE;
    }
    return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
}

// Lower-case digits only: the encoder writes them so, and the label comes lower-cased.
char encode_digit(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::uint32_t> decode_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint32_t>(c - '0' + 26);
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<std::uint32_t>(c - 'a');
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<std::uint32_t>(c - 'A');
    }
    return std::nullopt;
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
}

} // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
    std::string out;
    for (const char32_t c : label) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        }
    }
    const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0) {
        out += '-';
    }
    std::uint32_t n = INITIAL_N;
    std::uint32_t delta = 0;
    std::uint32_t bias = INITIAL_BIAS;
    while (handled < label.size()) {
        std::uint32_t m = MAX_INT;
        for (const char32_t c : label) {
            if (c >= n && c < m) {
                m = c;
            }
        }
        if (m - n > (MAX_INT - delta) / (handled + 1)) {
            return std::nullopt;
        }
        delta += (m - n) * (handled + 1);
        n = m;
        for (const char32_t c : label) {
            if (c < n && ++delta == 0) {
                return std::nullopt;
            }
            if (c != n) {
                continue;
            }
            std::uint32_t q = delta;
            for (std::uint32_t k = BASE;; k += BASE) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) {
                    break;
                }
                out += encode_digit(t + (q - t) % (BASE - t));
                q = (q - t) / (BASE - t);
            }
            out += encode_digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view ascii) {
    std::u32string out;
    std::size_t start = 0;
    // A leading delimiter with no basic code points before it is never written by an
    // encoder; it is read as a digit, and so refused.
    if (const std::size_t dash = ascii.rfind('-'); dash != std::string_view::npos && dash > 0) {
        for (std::size_t i = 0; i < dash; ++i) {
            if (static_cast<unsigned char>(ascii[i]) >= 0x80) {
                return std::nullopt;
            }
            out += static_cast<char32_t>(ascii[i]);
        }
        start = dash + 1;
    }
    std::uint32_t n = INITIAL_N;
    std::uint32_t i = 0;
    std::uint32_t bias = INITIAL_BIAS;
    std::size_t pos = start;
    while (pos < ascii.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = BASE;; k += BASE) {
            if (pos >= ascii.size()) {
                return std::nullopt;
            }
            const auto digit = decode_digit(ascii[pos++]);
            if (!digit || *digit > (MAX_INT - i) / w) {
                return std::nullopt;
            }
            i += *digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (*digit < t) {
                break;
            }
            if (w > MAX_INT / (BASE - t)) {
                return std::nullopt;
            }
            w *= BASE - t;
        }
        const auto count = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, count, old_i == 0);
        if (i / count > MAX_INT - n) {
            return std::nullopt;
        }
        n += i / count;
        i %= count;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
            return std::nullopt;
        }
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

} // namespace qmk
