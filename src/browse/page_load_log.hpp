#pragma once
// The record of page loads, and the signal the first-render reveal waits for.
#include <string_view>

#include "events/app_event.hpp"

namespace qmk {

enum class PageLoadPhase { Started, Finished };

// ContentLoading (Started) and NavigationCompleted (Finished), with the view's current
// address. Logs "页面开始 <url>" / "页面完成 <url>" ("(空)" for an empty address, control
// characters of the address shown as escapes) and posts
// PageLoaded for every finished load, failed or not, built-in pages included.
void handle_page_load(PageLoadPhase phase, std::string_view current_url,
                      const AppEventPoster& post);

} // namespace qmk
