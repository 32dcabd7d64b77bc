#pragma once
// The running client's answer to a later start: its window brought forward, with the later
// start's activation token where the desktop needs one.
#include <gtk/gtk.h>

#include <string>

namespace qmk {

// Called on the beacon's thread; the work is done on the main thread (GTK is not
// thread-safe), waited for at most two seconds. True when the window was shown and brought
// forward; false for a hidden window (a starting or closing client), so the asker waits.
bool present_for_later_start(GtkWindow* window, const std::string& token);

} // namespace qmk
