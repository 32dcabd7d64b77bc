#pragma once
// The Windows common Save dialog for downloads, and where it starts.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace qmk::win {

inline constexpr std::string_view SAVE_DOWNLOAD_TITLE = "保存下载的文件";

// Shows IFileSaveDialog without an owner, titled SAVE_DOWNLOAD_TITLE, with one "All Files"
// type, `file_name` in its name box and `start_folder` as its folder (skipped when the shell
// cannot resolve it). COM is initialised as a single-threaded apartment around the call.
// The confirmed file-system path; nothing when the user cancelled; an error when COM, the
// dialog or one of its settings failed. Runs a modal loop: never inside a WebView2 event.
Result<std::optional<std::string>> show_save_dialog(std::string_view file_name,
                                                    const std::optional<std::string>& start_folder);

// USERPROFILE, or nothing when it is missing, empty or not valid UTF-16 (a path with
// replaced characters would name some other folder).
std::optional<std::string> user_profile_folder();

bool is_existing_folder(const std::string& path);

// The profile's Downloads folder, else the profile folder, else nothing.
std::optional<std::string> download_start_folder();

// The SaveDialog of handle_download: the dialog with `suggested_name` in the download start
// folder; nothing for a cancel or any failure.
std::optional<std::string> ask_download_save_path(std::string_view suggested_name);

} // namespace qmk::win
