#pragma once
// The handler's services as the shipping client has them.
#include "app/app_handler.hpp"

namespace qmk {

AppServices production_services();

// Starts `body` on a detached thread; false when the system gives no thread.
bool start_detached_thread(std::function<void()> body);

} // namespace qmk
