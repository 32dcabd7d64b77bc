#pragma once
// What the view shows in place of the site: the home page, or the offline page when the
// network is down. Both act on the active core and do nothing once it has been released.
#include <string>

#include "app/app_state.hpp"

namespace qmk {

void navigate_home(AppState& s);
void show_offline_page(AppState& s, const std::string& html);

} // namespace qmk
