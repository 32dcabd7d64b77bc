#pragma once
// Reading the address file: the first usable line of "地址配置.txt" replaces the built-in
// home URL.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

inline constexpr const char* ADDRESS_FILE_NAME = "地址配置.txt";
inline constexpr const char* ADDRESS_FILE_IGNORED_LOG =
    "地址配置.txt 不是 UTF-8 或 UTF-16 编码，已忽略";

struct AddressFileReading {
    // The first line that, after trimming, begins with "http://" or "https://"
    // (case-sensitive), taken whole.
    std::optional<std::string> address;
    // The bytes are neither UTF-8 nor UTF-16 with a byte-order mark: the file counts as
    // absent, and the user is told so in the log.
    bool foreign_encoding = false;
};

// The file's bytes as Windows tools write them: UTF-8 with or without a byte-order mark,
// or UTF-16 (little or big endian) behind its mark, as Notepad's "Unicode" and Windows
// PowerShell's redirection save it. UTF-16 without a mark is not guessed at.
AddressFileReading read_address_file(std::string_view bytes);

} // namespace qmk
