#!/usr/bin/env python3
"""The arm64 client's start-up under user-mode emulation: the cross-built binary, run through
qemu on this machine's Xvfb, reaches its home page and ends cleanly on a close. Emulation makes
every step several times slower than on an arm64 desktop, so this checks only the order of the
steps, with deadlines far beyond anything measured (window at 6-8 s, home page at 12-16 s).

    arm64_start.py --exe orvane-client --work DIR --shots DIR
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402


def arm64_start(s):
    url, site = sc.start(s)
    window = sc.revealed(s, timeout=90)
    s.wait_log(f"发起首页导航 {url}", 60)
    s.wait_log("页面完成 " + url, 90)
    msgs = [m for _, m in s.run_log()]
    s.check(msgs[:1] == [h.BANNER], f"banner first: {msgs[:1]}")
    # Under emulation the loading page may take longer than the reveal's deadline (and be
    # left for the home page before it commits), so the reveal may be the fallback one;
    # either comes before the home navigation, which comes before the home page's load.
    steps = [m.split(" ")[0] for m in msgs
             if m.startswith(("页面开始", "首屏已渲染", "首屏渲染回调未及时到达", "发起首页导航"))
             or m == "页面完成 " + url]
    reveal = next((i for i, m in enumerate(steps) if m in (sc.REVEAL, sc.FALLBACK)), None)
    home = steps.index("发起首页导航") if "发起首页导航" in steps else None
    done = steps.index("页面完成") if "页面完成" in steps else None
    s.check(None not in (reveal, home, done) and reveal < home < done,
            f"reveal, home navigation, home page finished in this order: {steps}")
    loaded = s.wait_until(lambda: site.report("loaded"), 60, "the home page's report")
    s.check(loaded and loaded["loaded"] == url, f"home page shown: {loaded}")
    if window:
        s.close_window(window)
        code = s.wait_exit(60)
        s.check(code == 0, f"exit code after close: {code}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--shots", required=True)
    args = p.parse_args()
    h.ensure_isolated()
    if not os.environ.get("QEMU_LD_PREFIX"):
        print("skipped: QEMU_LD_PREFIX names no arm64 root (scripts/run-arm64-tests.sh sets it)")
        sys.exit(77)
    h.Session(args, "arm64_start").run(arm64_start)


if __name__ == "__main__":
    main()
