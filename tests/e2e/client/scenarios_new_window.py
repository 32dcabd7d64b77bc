#!/usr/bin/env python3
"""End-to-end scenarios of the client's answer to a page's request for a new window: one per
CTest entry.

    scenarios_new_window.py --scenario NAME --exe OrvaneClient.exe --standin WebView2Loader.dll
                            --probe dialog_probe.exe --work DIR --prefix WINEPREFIX --shots DIR

The stand-in raises NewWindowRequested the way the runtime does for a script on its own, a
user's click, a framed page of another site and a runtime that names no source frame; the
journal shows what the client answered and where its main view went.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402

FOREIGN = "http://127.0.0.2:9/"


def navigated_to(s, url):
    return [f for _, f in sc.calls(s.journal(), "Navigate") if f[1] == url]


def request(s, url, *options):
    """A new-window request; waits until the stand-in has raised it and checks that no
    window was given to the runtime."""
    s.command("new_window", url, *options)
    got = s.wait_journal("event", "NewWindowRequested", url, timeout=10)
    s.check(got and got[2][2:4] == ["handled=1", "new_window=0"], f"no window for {url}: {got}")


def refused(s, url, reason):
    time.sleep(1.0)  # time enough for a navigation the client should not have started
    log = s.log()
    s.check(sc.count(log, f"新窗口拒绝（{reason}） {url}") == 1, f"{url} refused: {reason}")
    s.check(sc.count(log, "导航允许 " + url) == 0, f"{url} never reached the filter")
    s.check(not navigated_to(s, url), f"the main view did not go to {url}")


def shown(s, url):
    s.wait_until(lambda: navigated_to(s, url), 10, f"the main view going to {url}")
    s.wait_log("导航允许 " + url, 5, count=2)


def gesture_and_source(s):
    """Only the user's request in the site's top-level document takes the main view: not a
    script's own (the reported attack, from a frame of another site), not a click inside
    such a frame, and not one made while a page of another site is shown."""
    url, listener = sc.start_typical(s)
    try:
        s.wait_until(lambda: sc.main_window(s), 20, "the revealed window")
        s.wait_journal("event", "NavigationCompleted", url, timeout=20)

        request(s, FOREIGN + "evil", "user=0", "source=" + FOREIGN + "frame")
        refused(s, FOREIGN + "evil", "无用户操作")
        request(s, url + "by-timer", "user=0")
        refused(s, url + "by-timer", "无用户操作")
        request(s, FOREIGN + "clicked", "user=1", "source=" + FOREIGN + "frame")
        refused(s, FOREIGN + "clicked", "来自框架")

        # The site's own _blank link, clicked; then the same from a runtime that does not
        # name the source frame, where the gesture and the top-level page decide.
        request(s, url + "blank", "user=1")
        shown(s, url + "blank")
        s.wait_journal("event", "NavigationCompleted", url + "blank", timeout=10)
        request(s, url + "older", "user=1", "source=none")
        shown(s, url + "older")

        # Once a page of another site is the top-level document, a click there opens nothing.
        s.command("page_navigate", FOREIGN + "page")
        s.wait_journal("event", "NavigationCompleted", FOREIGN + "page", timeout=10)
        request(s, FOREIGN + "next", "user=1")
        refused(s, FOREIGN + "next", "非站点页面")
        s.check(len(s.windows(visible=True)) == 1, "one window all along")
        sc.close_and_wait(s)
    finally:
        listener.stop()


SCENARIOS = {f.__name__: f for f in (gesture_and_source,)}


def main():
    h.run_scenarios(SCENARIOS)


if __name__ == "__main__":
    main()
