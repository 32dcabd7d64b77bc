#include "browse/download_folder_posix.hpp"

#include <glib.h>

namespace qmk {

std::optional<std::string> xdg_download_folder() {
    if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        return std::string(folder);
    }
    return std::nullopt;
}

} // namespace qmk
