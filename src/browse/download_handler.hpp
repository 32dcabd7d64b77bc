#pragma once
// The decision for one download: ask the user for a place, save there or cancel.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace qmk {

// Runs the Save dialog proposing `suggested_name`; the confirmed file-system path, or
// nothing when the user cancelled or the dialog could not be shown.
using SaveDialog = std::function<std::optional<std::string>(std::string_view suggested_name)>;

// Hands the chosen path to the browser core; the error when the core refuses it.
using SavePathAnswer = std::function<Status(const std::string& path)>;

// DownloadStarting: the path to save the download at, or nothing to cancel it. The chosen
// path goes to `answer` (when given); a path it refuses cancels the download like a
// cancelled dialog. Logs "下载另存为 <path>" only for an accepted path, otherwise
// "下载已取消" (with the core's error when it refused). It runs a modal dialog, so it must
// not be called inside a WebView2 event: the adapter takes a deferral and calls it from a
// posted task.
std::optional<std::string> handle_download(std::string_view url, std::string_view proposed_path,
                                           const SaveDialog& ask_save_path,
                                           const SavePathAnswer& answer = {});

} // namespace qmk
