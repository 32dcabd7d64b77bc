#pragma once
// The desktop's Save dialog for downloads.
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace qmk::gtk {

inline constexpr const char* SAVE_DIALOG_TITLE = "保存下载的文件";

// The Save dialog over `parent`, titled SAVE_DIALOG_TITLE, in the XDG download folder with
// the name filled in and an overwrite asked about; the chosen path, or nothing when
// cancelled. Runs a modal loop: never inside an engine's signal.
std::optional<std::string> ask_save_path(GtkWindow* parent, const std::string& suggested_name);

} // namespace qmk::gtk
