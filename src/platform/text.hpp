#pragma once
// Text helpers shared by every layer. Inside the client all text is UTF-8; UTF-16 appears
// only at Windows and WebView2 calls. Conversions never fail: whatever cannot be converted
// becomes U+FFFD, so a strange file name or clipboard text can never stop the client.
#include <cstddef>
#include <string>
#include <string_view>

namespace qmk {

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; every invalid or truncated sequence (overlong forms, surrogate code
// points, values above U+10FFFF) becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 to Unicode scalar values, read as utf8_to_utf16 reads it: every invalid or
// truncated sequence becomes U+FFFD.
std::u32string utf8_to_code_points(std::string_view text);

// Unicode scalar values to UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
std::string code_points_to_utf8(std::u32string_view code_points);

// Bytes to valid UTF-8: valid sequences are kept, each maximal invalid subpart becomes
// U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// False when the text holds an unpaired surrogate.
bool is_valid_utf16(std::u16string_view text);

// The value of one hexadecimal digit (either letter case), or -1.
int hex_digit_value(char c);

// True for the characters of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes Unicode white space at both ends of a UTF-8 text. Returns a view into `text`.
std::string_view trim_unicode_white_space(std::string_view text);

// Copy in which only the ASCII letters A-Z are lower-cased.
std::string ascii_lower(std::string_view text);

// The first `count` Unicode scalar values of a UTF-8 text (the whole text if shorter).
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// Windows path join: inserts one backslash unless `dir` already ends in a separator.
// An empty `dir` yields `name` unchanged.
std::string join_path(std::string_view dir, std::string_view name);

// The same join with another separator (POSIX paths take '/'); a `dir` ending in `separator`
// or in '/' gets none added.
std::string join_path(std::string_view dir, std::string_view name, char separator);

} // namespace qmk
