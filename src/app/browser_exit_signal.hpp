#pragma once
// Tells the exit thread that the retired core's browser process has gone, so the cleanup
// command does not run while the runtime still holds files in the data directory. Set on
// the main thread (from the runtime's event), waited for on the exit thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qmk {

class BrowserExitSignal {
public:
    void notify() {
        {
            std::lock_guard<std::mutex> lock(m_);
            exited_ = true;
        }
        cv_.notify_all();
    }
    bool exited() const {
        std::lock_guard<std::mutex> lock(m_);
        return exited_;
    }
    // True when the exit came within `limit`.
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, limit, [this] { return exited_; });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool exited_ = false;
};

} // namespace qmk
