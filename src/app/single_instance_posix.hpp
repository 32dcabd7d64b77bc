#pragma once
// The POSIX side of one client per data folder: an flock on a lock file named after the data
// directory in the user's state folder ($XDG_STATE_HOME/orvane-client), held by the running
// client until it has removed the data directory (it closes the lock last, or its exit
// does), and a beacon socket (in $XDG_RUNTIME_DIR/orvane-client when that folder is the
// user's alone, else beside the lock files) on which a later start asks it to present its
// window. Both folders are the user's with mode 0700, so no other user can take the names.
#include <functional>
#include <memory>
#include <string>

#include "app/single_instance.hpp"

namespace qmk {

struct InstanceStart {
    InstanceVerdict verdict = InstanceVerdict::Run;
    // On Run: the open lock file holding the lock (close-on-exec, so the browser engine's
    // processes never hold it). -1 when the lock could not be had: its folder or file could
    // not be made, or a holder that never showed a window was waited out. Such a start must
    // end (HOLDER_UNREACHABLE_LOG) and leave the data directory alone: another process may
    // be using it.
    int lock_fd = -1;

    bool holds_lock() const { return lock_fd >= 0; }
};

inline constexpr const char* HOLDER_UNREACHABLE_LOG =
    "无法确认数据目录未被占用（锁已被占用且持有者无响应，或锁文件无法创建），本次启动结束";

// Settles the start before the data directory is touched; may wait up to HOLDER_WAIT_LIMIT.
// A holder that shows its window is asked to present it (SwitchToHolder: the caller logs
// and ends); a lock file this user cannot open belongs to another user (OtherUser).
InstanceStart claim_data_dir(const std::string& data_dir);

// Closes the lock once the data directory is gone, so a waiting start may go on at once.
void release_data_dir(InstanceStart& start);

// The holder's listener. `present` runs on the beacon's own thread for every request, with
// the activation token the asking start was launched with (empty when it had none): it
// brings the window forward (by handing the work to the window's thread) and returns
// whether the window is shown; a hidden one (before the reveal, or while closing) answers
// "not shown", which makes the asking start wait.
class HolderBeacon {
public:
    // Nothing (and the client runs on unreachable) when the name cannot be taken.
    static std::unique_ptr<HolderBeacon> start(const std::string& data_dir,
                                               std::function<bool(const std::string&)> present);
    ~HolderBeacon();
    HolderBeacon(const HolderBeacon&) = delete;
    HolderBeacon& operator=(const HolderBeacon&) = delete;

private:
    struct State;
    explicit HolderBeacon(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace qmk
