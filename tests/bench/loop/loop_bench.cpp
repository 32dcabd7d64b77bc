// Prints how closely the event loop meets wait-until deadlines and how often the main
// thread wakes while idle in wait mode with the window shown. A program to run on purpose
// (under an X display, or under Wine for the Windows edition), not a test:
//   loop_bench [idle seconds, default 60]
#include "loop_bench.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qmk::bench {

using namespace std::chrono;

void DeadlineBench::arm() {
    deadline = MonoClock::now() + milliseconds(37 + remaining * 3);
    mode = WaitMode::wait_until(deadline);
}

void DeadlineBench::on_wake(WakeCause c) {
    if (c == WakeCause::LoopStart) {
        arm();
    } else if (c == WakeCause::DeadlineReached) {
        const auto now = MonoClock::now();
        early += now < deadline;
        late_ms.push_back(duration<double, std::milli>(now - deadline).count());
        if (--remaining == 0) {
            quit();
        } else {
            arm();
        }
    }
}

} // namespace qmk::bench

int main(int argc, char** argv) {
    using namespace qmk::bench;
    const int idle_s = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    DeadlineBench b;
    if (!run_deadlines(b) || b.late_ms.empty()) {
        return 1;
    }
    std::sort(b.late_ms.begin(), b.late_ms.end());
    std::printf("deadline wake-up error over %zu waits: median %.3f ms, max %.3f ms, early %d\n",
                b.late_ms.size(), b.late_ms[b.late_ms.size() / 2], b.late_ms.back(), b.early);
    return run_idle(idle_s);
}
