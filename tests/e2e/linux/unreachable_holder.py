#!/usr/bin/env python3
"""A second start beside a client that holds the data directory but cannot answer (stopped
with SIGSTOP, as a hung or suspended client is): the second start waits it out, says so in
the log and ends, and the holder's data directory keeps what the holder put there.

    unreachable_holder.py --exe orvane-client --work DIR --shots DIR
"""

import argparse
import os
import signal
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
from scenarios import close_and_wait, revealed, start  # noqa: E402

UNREACHABLE_LINE = ("无法确认数据目录未被占用（锁已被占用且持有者无响应，或锁文件无法创建），"
                    "本次启动结束")


def unreachable_holder(s):
    url, _ = start(s)
    window = revealed(s)
    s.wait_log(f"页面完成 {url}", 15)
    data_dir = s.data_dir()
    if not s.check(data_dir and os.path.isdir(data_dir), f"the holder's data directory: {data_dir}"):
        return
    kept = os.path.join(data_dir, "holder's own file")
    open(kept, "w").close()
    before = len(s.log())
    os.kill(s.client.pid, signal.SIGSTOP)
    try:
        second = s.start_client()
        # The wait-out is ten seconds; the rest is room for a loaded machine.
        code = s.wait_exit(60, second)
    finally:
        os.kill(s.client.pid, signal.SIGCONT)
    s.check(code == 0, f"the second start ended by itself: exit code {code}")
    # Its banner and start lines come first, as in every run, then the refusal and nothing
    # else: no reset, no window. (The holder, resumed, may answer the queued request and say
    # how it brought its window forward: its line, not the second start's.)
    added = [m for _, m in s.log()[before:] if not m.startswith("窗口激活：")]
    s.check(len(added) == 4 and added[0] == h.BANNER and added[1].startswith("日志文件 ")
            and added[2].startswith("首页=") and added[3] == UNREACHABLE_LINE,
            f"second start's lines: {added}")
    s.check(os.path.exists(kept), "the holder's data directory was not emptied")
    s.check(s.client.poll() is None, "the holder still runs")
    close_and_wait(s, window)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--shots", required=True)
    args = p.parse_args()
    h.ensure_isolated()
    h.Session(args, "unreachable_holder").run(unreachable_holder)


if __name__ == "__main__":
    main()
