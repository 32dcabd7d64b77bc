#include "platform/win32/error_text_win.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace qmk::win {
namespace {

// "0x" and eight upper-case hex digits, the way error codes are quoted. Written out by hand:
// the C library's formatted printing would bring its whole floating-point formatter into the
// executable for this one line.
std::string hex_code(unsigned long code) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += DIGITS[(code >> shift) & 0xF];
    }
    return out;
}

} // namespace

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD n =
        FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    const std::string hex = hex_code(code);
    std::string out = from_wide(text);
    return out.empty() ? std::string(hex) : out + " (" + hex + ")";
}

Error call_failed(std::string_view call, unsigned long code) {
    return Error{std::string(call) + " 失败：" + error_text(code)};
}

} // namespace qmk::win
