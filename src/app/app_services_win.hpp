#pragma once
// The handler's services as the shipping client has them.
#include "app/app_handler.hpp"

namespace qmk {

// `make_core` builds a replacement core in the main window (from the start-up step).
AppServices production_services(std::function<Result<std::unique_ptr<CoreOps>>()> make_core);

// Starts `body` on a detached thread; false when the system gives no thread.
bool start_detached_thread(std::function<void()> body);

} // namespace qmk
