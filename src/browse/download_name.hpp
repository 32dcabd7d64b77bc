#pragma once
// The file name the Save dialog proposes for a download.
#include <string>
#include <string_view>

namespace qmk {

inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download.bin";

// The percent-decoded last path piece of `url` (query and fragment cut off) when it holds a
// dot; else the file-name part of the path WebView2 proposes; else "download.bin". Every
// candidate is made safe with safe_file_name first, and one that comes out empty is passed
// over, so the dialog always gets a plain name for its starting folder.
std::string suggested_file_name(std::string_view url, std::string_view proposed_path);

// "%" + two hex digits becomes that byte; anything else, a lone "%" included, is copied.
// The bytes are returned as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string percent_decode_to_text(std::string_view text);

// The name a page chose is outside input put into the dialog's file-name box, where
// "..\..\Startup\x.bat" or "C:\x.exe" would steer the save into another folder. Path
// separators, colons, the other characters Windows forbids in names and control characters
// become "_"; trailing dots and spaces, which Windows drops anyway, are removed.
std::string safe_file_name(std::string_view name);

} // namespace qmk
