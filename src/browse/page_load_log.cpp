#include "browse/page_load_log.hpp"

#include <string>

#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

namespace qmk {

void handle_page_load(PageLoadPhase phase, std::string_view current_url,
                      const AppEventPoster& post) {
    // The built-in pages' address is a data: address of several megabytes: the line is
    // built only when the log is written, and shows that address by its head and size.
    diag_log([&] {
        std::string line = phase == PageLoadPhase::Started ? "页面开始 " : "页面完成 ";
        // The address is the page's to choose (its path and fragment): shown with its
        // control characters escaped so it cannot end the line and forge one of the
        // client's own.
        line += current_url.empty() ? std::string("(空)") : log_address(current_url);
        return line;
    });
    if (phase == PageLoadPhase::Finished && post) {
        post(PageLoaded{}); // a loop that has ended loses it; nothing waits for it then
    }
}

} // namespace qmk
