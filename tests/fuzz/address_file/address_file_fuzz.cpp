// The address file is whatever an administrator (or anyone with write access beside the
// executable) put there. Properties that hold for every input:
//  - an address found begins with "http://" or "https://", holds no LF (a lone CR does not
//    end a line, so it may stay inside) and no Unicode white space at either end, and is
//    valid UTF-8;
//  - reading a file that holds only that address gives the same address back;
// and, for input in the plain form of the file (valid UTF-8 without a byte order mark or a
// NUL, so that no rule for other encodings can apply to it):
//  - the address is a piece of one line of the input;
//  - a comment line put in front changes nothing; an address line put behind changes
//    nothing when one was found, and is found when none was;
//  - CRLF line ends read like LF ones;
//  - the same text saved as UTF-16 behind its byte-order mark gives the same address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "platform/text.hpp"
#include "settings/address_file.hpp"

using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

constexpr std::string_view OTHER_ADDRESS = "https://other.example/";

std::optional<std::string> read(std::string_view bytes) {
    return qmk::read_address_file(bytes).address;
}

// The same text as Notepad's "Unicode" saves it: a little-endian mark, then UTF-16LE.
std::string as_utf16le_file(std::string_view utf8) {
    std::string out = "\xFF\xFE";
    for (char16_t u : qmk::utf8_to_utf16(utf8)) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

bool is_web_address(std::string_view s) {
    return s.starts_with("http://") || s.starts_with("https://");
}

std::string with_crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

bool inside_one_line(std::string_view text, std::string_view piece) {
    std::size_t at = text.find(piece);
    while (at != std::string_view::npos) {
        if (text.substr(at, piece.size()).find('\n') == std::string_view::npos) {
            return true;
        }
        at = text.find(piece, at + 1);
    }
    return false;
}

void check_found_address(std::string_view input, const std::string& address) {
    const std::string detail = "input: " + visible(input) + "\naddress: " + visible(address);
    check(is_web_address(address), "an address begins with http:// or https://", detail);
    check(address.find('\n') == std::string::npos, "an address is one line", detail);
    check(qmk::is_valid_utf8(address), "an address is valid UTF-8", detail);
    check(qmk::trim_unicode_white_space(address) == address, "an address is trimmed", detail);
    check(read(address) == address, "the address reads back as itself", detail);
}

void check_plain_text(std::string_view input, const std::optional<std::string>& address) {
    const std::string detail = "input: " + visible(input);
    if (address) {
        check(inside_one_line(input, *address), "the address comes from one line", detail);
    }
    check(read("# comment\n" + std::string(input)) == address,
          "a leading comment line changes nothing", detail);
    const auto extended = read(std::string(input) + "\n" + std::string(OTHER_ADDRESS));
    check(extended == (address ? *address : std::string(OTHER_ADDRESS)),
          "the first qualifying line wins, a later one is found when none came before", detail);
    check(read(with_crlf(input)) == address, "CRLF reads like LF", detail);
    check(read(as_utf16le_file(input)) == address, "UTF-16 with its mark reads like UTF-8", detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto address = read(input);
    if (address) {
        check_found_address(input, *address);
    }
    if (qmk::is_valid_utf8(input) && input.find("\xEF\xBB\xBF") == std::string_view::npos &&
        input.find('\0') == std::string_view::npos) {
        check_plain_text(input, address);
    }
    return 0;
}
