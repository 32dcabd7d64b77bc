#pragma once
// When the hidden window appears and when the site is first requested. The window is shown
// on the first finished page load, at the latest at reveal_due; the home page (or the
// offline page when the network is down) follows once the window is shown and home_nav_due
// has passed. A deadline counts as reached when `now` equals or passes it.
#include <string>

#include "app/app_state.hpp"

namespace qmk {

void check_deadlines(AppState& s, MonoInstant now, const std::string& offline_html);
void reveal_window(AppState& s);

} // namespace qmk
