#pragma once
// What a reachability report does on the main thread. Before the first navigation decision
// a report only prepares it; afterwards every report switches the page, also when it
// repeats the state already on screen.
#include "app/app_state.hpp"

namespace qmk {

void react_to_network(AppState& s, bool online, MonoInstant now);

} // namespace qmk
