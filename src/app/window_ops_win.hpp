#pragma once
// The handler's window operations carried out on the Win32 window.
#include "app/toolkit_window_ops.hpp"
#include "platform/win32/window_win.hpp"

namespace qmk {

using Win32WindowOps = ToolkitWindowOps<win::Window>;

} // namespace qmk
