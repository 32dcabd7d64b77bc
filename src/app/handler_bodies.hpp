#pragma once
// The client's handler bodies for the browser core's events, in every edition: each event
// goes to the rule of the content or browsing layer that decides it, and whatever must
// happen on the loop is posted to it.
#include <functional>
#include <string>

#include "browse/download_handler.hpp"
#include "events/app_event.hpp"
#include "platform/web_view.hpp"

namespace qmk {

// What differs by engine: how a navigation is judged (an engine that hands other schemes
// to the system itself needs only the filter), the check at commit (empty where the engine
// asks about every load) and the desktop's Save dialog.
struct EditionBodies {
    std::function<bool(const std::string& url, bool user_gesture, const std::string& from)>
        navigation_starting;
    std::function<bool(const std::string& url)> commit_allowed;
    SaveDialog ask_save_path;
};

WebViewEvents handler_bodies(const AppEventPoster& poster, const EditionBodies& edition);

} // namespace qmk
