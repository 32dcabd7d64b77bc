#pragma once
// The file name the Save dialog proposes for a download.
#include <cstddef>
#include <string>
#include <string_view>

namespace qmk {

inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download.bin";

// What the edition's file systems and Save dialog take as one file name, beyond the rules
// every edition shares.
struct FileNameLimits {
    std::size_t max_utf16_units; // Windows counts a name's length in UTF-16 units
    std::size_t max_utf8_bytes;  // Linux file systems count it in bytes
    // GTK's file chooser reads a name typed or proposed with a leading "~" as a home
    // folder ("~root/x" is another user's), so the name must not start with one.
    bool no_leading_tilde;
};

// Linux file systems take 255 bytes; the engine writes a download to "<name>.wkdownload"
// and renames it when done, so the name leaves room for that suffix, or the download fails
// after the dialog has taken the name.
inline constexpr std::size_t LINUX_NAME_BYTES = 255 - std::string_view(".wkdownload").size();
inline constexpr FileNameLimits WINDOWS_FILE_NAMES{255, std::size_t(-1), false};
inline constexpr FileNameLimits LINUX_FILE_NAMES{255, LINUX_NAME_BYTES, true};
#ifdef _WIN32
inline constexpr FileNameLimits PLATFORM_FILE_NAMES = WINDOWS_FILE_NAMES;
#else
inline constexpr FileNameLimits PLATFORM_FILE_NAMES = LINUX_FILE_NAMES;
#endif

// The percent-decoded last path piece of `url` (query and fragment cut off) when it holds a
// dot; else the file-name part of the path WebView2 proposes; else "download.bin". Every
// candidate is made safe with safe_file_name first, and one that comes out empty is passed
// over, so the dialog always gets a plain name for its starting folder.
std::string suggested_file_name(std::string_view url, std::string_view proposed_path,
                                const FileNameLimits& limits = PLATFORM_FILE_NAMES);

// "%" + two hex digits becomes that byte; anything else, a lone "%" included, is copied.
// The bytes are returned as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string percent_decode_to_text(std::string_view text);

// The name a page chose is outside input put into the dialog's file-name box, where
// "..\..\Startup\x.bat" or "C:\x.exe" would steer the save into another folder and
// "invoice\u202Efdp.exe" would read as a PDF. Path separators, colons, the other characters
// Windows forbids in names, control characters (C0, DEL, C1) and the invisible format
// characters (bidirectional controls, zero-width characters, U+FEFF) become "_"; a run of
// white space keeps its first character only; trailing dots and spaces, which Windows drops
// anyway, are removed; a Windows device name ("con", "NUL.txt", "COM¹.log") gets a "_" in
// front; a leading "~" becomes "_" where `limits` asks for it; a name longer than the
// limits allow (255 UTF-16 units on Windows, 244 bytes of UTF-8 on Linux) is cut before its
// extension, at a whole character. An empty result means nothing usable was left.
std::string safe_file_name(std::string_view name,
                           const FileNameLimits& limits = PLATFORM_FILE_NAMES);

} // namespace qmk
