#include "browse/page_load_log.hpp"

#include <string>

#include "settings/diag_log.hpp"

namespace qmk {

void handle_page_load(PageLoadPhase phase, std::string_view current_url,
                      const AppEventPoster& post) {
    std::string line = phase == PageLoadPhase::Started ? "页面开始 " : "页面完成 ";
    line.append(current_url.empty() ? std::string_view("(空)") : current_url);
    diag_log(line);
    if (phase == PageLoadPhase::Finished && post) {
        post(PageLoaded{}); // a loop that has ended loses it; nothing waits for it then
    }
}

} // namespace qmk
