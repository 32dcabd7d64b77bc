#include "app/handler_bodies.hpp"

#include "browse/navigation_policy.hpp"
#include "browse/page_load_log.hpp"
#include "browse/permission_policy.hpp"
#include "content/page_message.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

WebViewEvents handler_bodies(const AppEventPoster& poster, const EditionBodies& edition) {
    WebViewEvents e;
    e.log = [](const std::string& line) { diag_log(line); };
    e.process_failed = [post = poster](ProcessFailureKind kind) {
        (void)post(CoreFailed{static_cast<int>(kind)});
    };
    e.web_message = [post = poster](const std::string& text, const std::string& sender,
                                    bool own_page) {
        handle_page_message(text, sender, own_page, home_origin(), post);
    };
    e.navigation_starting = edition.navigation_starting;
    e.commit_allowed = edition.commit_allowed;
    e.download = [ask = edition.ask_save_path](const std::string& url, const std::string& proposed,
                                               const SaveDownloadAt& save) {
        (void)handle_download(url, proposed, ask, save);
    };
    e.new_window_requested = [post = poster](const NewWindowRequest& request) {
        handle_new_window_request(request, home_origin(), post);
    };
    e.page_load = [post = poster](bool finished, const std::string& source) {
        handle_page_load(finished ? PageLoadPhase::Finished : PageLoadPhase::Started, source, post);
    };
    e.permission_requested = [](PermissionKind kind, const std::string& origin) {
        return handle_permission_request(kind, origin, home_origin()) == PermissionAnswer::Allow;
    };
    return e;
}

} // namespace qmk
