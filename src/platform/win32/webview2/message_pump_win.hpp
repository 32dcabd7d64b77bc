#pragma once
// Waiting for an asynchronous WebView2 completion on the UI thread. The runtime delivers
// completions through this thread's message queue, so the thread keeps dispatching its
// messages while it waits; blocking (or sleeping) here would never see the completion.
#include <windows.h>

#include "platform/result.hpp"

namespace qmk::wv2 {

template <class Done> Status pump_until(Done done) {
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) {
            return Error{"GetMessageW 失败"};
        }
        if (got == 0) {
            // Someone asked the loop to end; leave the request for the real loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return Error{"等待内核时收到退出消息"};
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return Status::ok();
}

} // namespace qmk::wv2
