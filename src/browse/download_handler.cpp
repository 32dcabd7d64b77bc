#include "browse/download_handler.hpp"

#include "browse/download_name.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

namespace qmk {

std::optional<std::string> handle_download(std::string_view url, std::string_view proposed_path,
                                           const SaveDialog& ask_save_path,
                                           const SavePathAnswer& answer) {
    std::optional<std::string> path;
    if (ask_save_path) {
        path = ask_save_path(suggested_file_name(url, proposed_path));
    }
    // An empty path names no file; it counts as a dialog that failed.
    if (!path || path->empty()) {
        diag_log("下载已取消");
        return std::nullopt;
    }
    if (answer) {
        if (const Status st = answer(*path); !st) {
            diag_log("下载已取消：" + st.message());
            return std::nullopt;
        }
    }
    // The name in it is the page's, through the dialog: escaped like any outside text.
    diag_log("下载另存为 " + escape_log_text(*path));
    return path;
}

} // namespace qmk
