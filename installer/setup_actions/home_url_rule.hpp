#pragma once
// The rule both installers apply to the home address an administrator passes on the
// command line (/HOMEURL= of the EXE installer, the HOMEURL property of the MSI), and the
// address file they write from it. One rule in one place, so the two packages can never
// accept different addresses or write different files.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// The longest address either installer accepts, in UTF-16 units as both receive it.
inline constexpr std::size_t HOME_URL_MAX_LENGTH = 2048;

// Why `url` must not become the client's start address, as the installers show it to the
// administrator; nothing when it is acceptable. Accepted is an address the client will use
// as its site: it begins with "http://" or "https://" (exactly, as the client compares), is
// at most HOME_URL_MAX_LENGTH long, holds no line break or other control character (C0,
// DEL, C1, U+2028, U+2029, the bidirectional overrides and isolates) that could start a
// second line or hide part of the address, no unpaired surrogate (which has no UTF-8 form),
// none of the characters a browser would have to escape or that end an address in a
// command line or a document (space, '"', '`', '<', '>', '{', '}', '|', '\', '^'), and the
// client's own origin parser finds the site's origin in it (a valid host and port).
std::optional<std::string> home_url_problem(std::u16string_view url);

// The bytes of the address file for an accepted address: UTF-8 without a byte-order mark,
// a comment line that explains the file, then the address, each line ended by CR LF.
std::string address_file_bytes(std::u16string_view url);

} // namespace qmk
