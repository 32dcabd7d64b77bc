#!/usr/bin/env python3
"""The Linux client in a Wayland session (Weston nested in the test's Xvfb): the home page
loads, a paste through the Wayland clipboard, a close through the title bar's close button,
and a second start that hands its launcher's activation token over to the first.

    wayland_scenarios.py --scenario NAME --exe orvane-client --work DIR --shots DIR
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402
import wayland_harness as wl  # noqa: E402
from linux_harness import count  # noqa: E402


def start(s, pages=None):
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    site = s.site(pages or sc.HOME_PAGES, port=port)
    s.setup(home_url=url)
    s.start_client()
    s.wait_log(sc.REVEAL, 30)
    return url, site


def shown_in_output(s):
    """The client's title bar is on Weston's output."""
    shot = s.shot("window")
    return shot and s.title_bar(shot)


def wayland_home(s):
    url, site = start(s)
    s.wait_log(f"发起首页导航 {url}", 15)
    s.wait_log("页面完成 " + url, 15)
    loaded = s.wait_until(lambda: site.report("loaded"), 15, "the home page's report")
    s.check(loaded and loaded["loaded"] == url, f"home page shown: {loaded}")
    s.check(s.wait_until(lambda: shown_in_output(s), 10, "the window on Weston's output"),
            "window drawn on the Wayland output")
    out = open(os.path.join(s.work, "client0.out"), errors="replace").read()
    s.check("cannot open display" not in out.lower(), "the client needed no X display")
    close_by_title_bar(s)


def wayland_paste(s):
    """The page asks for a paste on a click; the client reads the Wayland clipboard."""
    text = 'wayland "粘贴" \\ </script>'
    url, site = start(s, sc.PASTE_PAGES)
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    s.wait_until(lambda: shown_in_output(s), 10, "the window on Weston's output")
    s.set_clipboard(text)
    s.click_at(wl.OUTPUT[0] // 2, wl.OUTPUT[1] // 2 + 60)
    s.wait_log('页面消息 {"action":"paste"}', 10)
    s.wait_log("粘贴：剪贴板有内容", 10)
    s.wait_until(lambda: site.report("pasted"), 10, "the pasted text in the page")
    s.check(site.report("pasted") == {"pasted": text}, f"pasted text: {site.report('pasted')}")
    close_by_title_bar(s)


def close_by_title_bar(s):
    shot = s.wait_until(lambda: s.shot("before-close"), 5, "a picture of the output")
    button = shot and s.close_button(shot)
    if not s.check(button is not None, "close button found on the title bar"):
        return
    s.click_at(*button)
    s.wait_log(sc.CLOSING, 10)
    code = s.wait_exit(20)
    s.check(code == 0, f"exit code after the close button: {code}")
    data_dir = s.data_dir()
    s.check(data_dir and not os.path.exists(data_dir), f"data directory removed: {data_dir}")


def wayland_second_start(s):
    url, site = start(s)
    s.wait_log(f"页面完成 {url}", 15)
    before = len(s.log())
    # As a launcher would start it: with an activation token for the compositor. Weston
    # offers no activation protocol, so the first client can only ask to be shown, and says so.
    s.extra_env = {"XDG_ACTIVATION_TOKEN": "launcher-token-1"}
    second = s.start_client()
    code = s.wait_exit(20, second)
    s.check(code == 0, f"second start's exit code {code}")
    added = [m for _, m in s.log()[before:]]
    s.check("客户端已在运行，切换到已打开的窗口" in added, f"second start's lines: {added}")
    s.wait_log("窗口激活：合成器不支持激活协议，按桌面允许的方式显示窗口", 10)
    s.check(s.client.poll() is None, "first client still running")
    close_by_title_bar(s)


SCENARIOS = {f.__name__: f for f in (wayland_home, wayland_paste, wayland_second_start)}


def main():
    missing = wl.tools_missing()
    if missing:
        print(f"skipped: {', '.join(missing)} missing (scripts/setup.sh installs them)")
        sys.exit(77)
    h.run_scenario(SCENARIOS, wl.WaylandSession)


if __name__ == "__main__":
    main()
