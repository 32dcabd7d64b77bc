#!/usr/bin/env python3
"""The close and the threads as the system sees them, with the real engine: the main thread
sleeps between events while the client winds down (it used to spin a core for the whole
wait), the process ends once the engine's processes and the data directory are gone rather
than after a fixed pause, and the background watcher is a thread of its own name."""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402
from linux_harness import count  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def thread_cpu_seconds(pid, tid):
    """utime + stime of one thread, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    if fields[0] == "Z":
        return None
    return (int(fields[11]) + int(fields[12])) / TICK


def thread_names(pid):
    names = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            names.append(open(f"/proc/{pid}/task/{tid}/comm").read().strip())
        except OSError:
            pass
    return names


def home_shown(s):
    url, site = sc.start(s)
    window = sc.revealed(s)
    s.wait_log(f"页面完成 {url}", 20)
    return window


def close_cost(s):
    window = home_shown(s)
    pid = s.client.pid
    data_dir = s.data_dir()
    before = thread_cpu_seconds(pid, pid)
    s.close_window(window)
    closed_at = time.time()
    # Sampled until the process has ended: the last reading is at most one sample short.
    last = before
    while s.client.poll() is None:
        now = thread_cpu_seconds(pid, pid)
        if now is None:
            break
        last = now
        time.sleep(0.01)
    code = s.wait_exit(15)
    took = time.time() - closed_at
    spent = last - before
    print(f"close: main thread CPU {spent * 1000:.0f} ms, process ended {took * 1000:.0f} ms "
          "after the close line was seen")
    s.check(code == 0, f"exit code {code}")
    s.check(count(s.run_log(), sc.CLOSING) == 1, "one close line")
    s.check(spent < 0.3, f"the main thread used {spent * 1000:.0f} ms of CPU while closing")
    # The engine's processes end within a few hundred milliseconds of the view going; the
    # client used to wait a fixed 2 s on top of that.
    s.check(took < 1.9, f"process ended {took:.2f} s after the close")
    s.check(data_dir and not os.path.exists(data_dir), f"data directory removed: {data_dir}")
    s.check(not sc.engine_processes(s.home), "no engine process left")


def thread_name(s):
    window = home_shown(s)
    names = s.wait_until(lambda: "orvane-watcher" in thread_names(s.client.pid) and
                         thread_names(s.client.pid), 10, "the watcher thread's name")
    print("threads:", sorted(set(names or [])))
    s.check(names and names.count("orvane-watcher") == 1, f"one watcher thread: {names}")
    sc.close_and_wait(s, window)


SCENARIOS = {f.__name__: f for f in (close_cost, thread_name)}


def main():
    h.run_scenario(SCENARIOS)


if __name__ == "__main__":
    main()
