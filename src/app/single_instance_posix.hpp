#pragma once
// The POSIX side of one client per data folder: an flock on "<data dir>.lock", held by the
// running client until it has removed the data directory (it closes the lock last, or its
// exit does), and a beacon on which a later start asks it to present its window.
#include <functional>
#include <memory>
#include <string>

#include "app/single_instance.hpp"

namespace qmk {

struct InstanceStart {
    InstanceVerdict verdict = InstanceVerdict::Run;
    // On Run: the open lock file holding the lock (close-on-exec, so the browser engine's
    // processes never hold it). -1 when the start runs unguarded: the lock file could not
    // be made, or a holder that never showed a window was waited out.
    int lock_fd = -1;
};

// Settles the start before the data directory is touched; may wait up to HOLDER_WAIT_LIMIT.
// A holder that shows its window is asked to present it (SwitchToHolder: the caller logs
// and ends); a lock file this user cannot open belongs to another user (OtherUser).
InstanceStart claim_data_dir(const std::string& data_dir);

// Closes the lock once the data directory is gone, so a waiting start may go on at once.
void release_data_dir(InstanceStart& start);

// The holder's listener. `present` runs on the beacon's own thread for every request: it
// brings the window forward (by handing the work to the window's thread) and returns
// whether the window is shown; a hidden one (before the reveal, or while closing) answers
// "not shown", which makes the asking start wait.
class HolderBeacon {
public:
    // Nothing (and the client runs on unreachable) when the name cannot be taken.
    static std::unique_ptr<HolderBeacon> start(const std::string& data_dir,
                                               std::function<bool()> present);
    ~HolderBeacon();
    HolderBeacon(const HolderBeacon&) = delete;
    HolderBeacon& operator=(const HolderBeacon&) = delete;

private:
    struct State;
    explicit HolderBeacon(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace qmk
