#!/usr/bin/env python3
"""End-to-end scenarios of the client on a desktop: keyboard focus after activation, the
frame's colour under a view that has not painted, the close that waits for the browser,
recovery from crashed browser processes and refused answers. One per CTest entry.

    scenarios_desktop.py --scenario NAME --exe OrvaneClient.exe --standin WebView2Loader.dll
                         --probe dialog_probe.exe --focus-probe focus_probe.exe --work DIR
                         --prefix WINEPREFIX --shots DIR [--recording-cmd cmd.exe]
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
import scenarios as base  # noqa: E402

VIEW_AREA = "QmkStandinWebViewArea"  # the stand-in's child window: the core's own
VIEW_COLOUR = "srgb(247,250,253)"
RENDER_LINE = "浏览器渲染进程退出，重新加载"
BROWSER_LINE = "浏览器内核进程退出，重新创建内核"


def focus_of(s):
    r = subprocess.run(["wine", s.args.focus_probe, h.TITLE], env=s.wine_env(), capture_output=True)
    if r.returncode != 0:
        return None
    info = {}
    for line in r.stdout.decode("utf-8", errors="replace").splitlines():
        key, _, value = line.partition("\t")
        info[key] = value
    return info


def wait_focus(s, what, **expected):
    def matches():
        f = focus_of(s)
        return f if f and all(f.get(k) == v for k, v in expected.items()) else None
    found = s.wait_until(matches, 10, what)
    if not found:
        print("focus now:", focus_of(s))
    return found


def xdotool(s, *args):
    return subprocess.run(["xdotool"] + list(args), env=s.x_env(), capture_output=True, text=True).stdout


def events_named(journal, name, *prefix):
    return [(t, f) for t, k, f in journal if k == "event" and f and f[0] == name and f[1:1 + len(prefix)] == list(prefix)]


def first(journal, kind, *fields, after=0):
    """Epoch ms of the first journal line of `kind` starting with `fields`, at or after
    `after` (epoch ms), or None."""
    for t, k, f in journal:
        if k == kind and t >= after and f[:len(fields)] == list(fields):
            return t
    return None


def running_at_home(s, mode=""):
    url, listener = base.start_typical(s, mode)
    s.wait_until(lambda: base.main_window(s), 20, "the revealed window")
    s.wait_log("发起首页导航", 15)
    s.wait_journal("event", "NavigationCompleted", url, timeout=10)
    return url, listener


# ---- scenarios ---------------------------------------------------------------------------

def focus(s):
    url, listener = running_at_home(s)
    window = base.main_window(s)
    wait_focus(s, "the view focused after the reveal", focus=VIEW_AREA, foreground="yes")

    # Another program takes the foreground; coming back (as Alt+Tab or a taskbar click
    # does) gives the focus to the view, not to the frame.
    other = subprocess.Popen(["xmessage", "-title", "qmk-other", "another program"], env=s.x_env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ids = s.wait_until(lambda: xdotool(s, "search", "--name", "^qmk-other$").split(), 10,
                           "the other program's window")
        if ids:
            xdotool(s, "windowactivate", "--sync", ids[0])
            wait_focus(s, "the client in the background", foreground="no")
        xdotool(s, "windowactivate", "--sync", window)
        wait_focus(s, "the view focused after coming back", focus=VIEW_AREA, foreground="yes")

        xdotool(s, "windowminimize", "--sync", window)
        wait_focus(s, "the window minimised", iconic="yes")
        xdotool(s, "windowactivate", "--sync", window)
        wait_focus(s, "the view focused after the restore", focus=VIEW_AREA, iconic="no",
                   foreground="yes")
    finally:
        other.kill()
    base.close_and_wait(s)
    listener.stop()


def focus_refused_at_reveal(s):
    """The user works in another program while the client starts: the reveal cannot take
    the foreground. Once the user activates the client, typing goes to the page."""
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    listener = h.Listener(port)
    listener.start()
    s.setup(home_url=url)
    other = subprocess.Popen(["xmessage", "-title", "qmk-other", "another program"], env=s.x_env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ids = s.wait_until(lambda: xdotool(s, "search", "--name", "^qmk-other$").split(), 10,
                           "the other program's window")
        s.start_client()
        # The user keeps clicking into the other program until well after the reveal.
        end = time.time() + 15
        revealed = None
        while ids and time.time() < end and (revealed is None or time.time() < revealed + 0.5):
            xdotool(s, "windowactivate", ids[0])
            if revealed is None and base.count(s.log(), "首屏已渲染，显示窗口"):
                revealed = time.time()
            time.sleep(0.05)
        s.check(revealed is not None, "the window was revealed")
        window = s.wait_until(lambda: base.main_window(s), 10, "the revealed window")
        # Under load the reveal may still land in front now and then: the user goes on
        # clicking into the other program until the client is really behind it.
        def behind():
            xdotool(s, "windowactivate", "--sync", ids[0])
            f = focus_of(s)
            return f if f and f.get("foreground") == "no" else None
        # A busy machine's window manager may still hand the client the foreground; the check
        # that matters, focus in the view once the user activates the window, runs either way.
        deadline = time.time() + 10
        while ids and time.time() < deadline and not behind():
            time.sleep(0.2)
        if not behind():
            print("note: the client could not be kept behind the other program:", focus_of(s))
        if window:
            xdotool(s, "windowactivate", "--sync", window)
            wait_focus(s, "the view focused once the user activates the window", focus=VIEW_AREA,
                       foreground="yes")
    finally:
        other.kill()
    base.close_and_wait(s)
    listener.stop()


def no_white_flash(s):
    url, listener = running_at_home(s)
    s.command("hold_paint")
    s.wait_journal("command", "hold_paint", timeout=5)
    time.sleep(0.7)  # the frame repaints what the view uncovered
    shot = s.screenshot("e2e_desktop_unpainted_view.png")
    print("screenshot:", shot)
    for x, y in ((960, 600), (200, 300), (1700, 900)):
        pixel = subprocess.run(["convert", shot, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                               capture_output=True, text=True).stdout.strip()
        s.check(pixel == VIEW_COLOUR, f"frame colour at {x},{y} under the unpainted view: {pixel}")
    s.command("release_paint")
    base.close_and_wait(s)
    listener.stop()


def close_and_measure(s):
    s.command("close")
    asked = time.time()
    code = s.wait_exit(15)
    ended = time.time()
    s.check(code == 0, f"exit code {code}")
    return asked, ended


def close_cleans_up(s):
    url, listener = running_at_home(s)
    data_dir = os.path.join(s.app, "OrvaneClient")
    asked, ended = close_and_measure(s)
    s.check(1.5 <= ended - asked <= 6.0, f"process ended {ended - asked:.1f} s after the close")
    j = s.journal()
    closing = first(j, "command", "close")
    steps = [("call", "ClearBrowsingDataAll"), ("call", "add_BrowserProcessExited"),
             ("call", "Close"), ("note", "controller released"), ("note", "web view released"),
             ("event", "BrowserProcessExited"), ("note", "environment released")]
    times = [first(j, kind, name, after=closing or 0) for kind, name in steps]
    s.check(None not in times, f"clear, close, release, browser exit after the close: {times}")
    if None not in times:
        order = [i for i, _ in sorted(enumerate(times), key=lambda p: p[1])]
        s.check(times == sorted(times), f"in that order: {[steps[i][1] for i in order]}")
        # Taken down at once on the next loop pass, long before the exit thread wakes.
        s.check(times[0] - closing < 1000, f"clear {times[0] - closing} ms after the close request")
        s.check(times[-1] <= ended * 1000, "everything before the process ended")
    if s.args.recording_cmd:
        s.wait_until(lambda: not os.path.exists(data_dir), 12, "data directory removed")
        if os.path.exists(s.cmd_record) and None not in times:
            started = os.path.getmtime(s.cmd_record) * 1000
            s.check(started >= times[-1], "the cleanup command ran after the browser had exited")
    listener.stop()


def close_browser_never_exits(s):
    url, listener = running_at_home(s, mode="no_browser_exit")
    asked, ended = close_and_measure(s)
    # The 2 s of the close plus at most 1 s more for the browser's end.
    s.check(2.7 <= ended - asked <= 7.0, f"process ended {ended - asked:.1f} s after the close")
    j = s.journal()
    s.check(first(j, "call", "Close") is not None, "the controller was closed")
    s.check(not events_named(j, "BrowserProcessExited"), "no exit event came")
    if s.args.recording_cmd:
        data_dir = os.path.join(s.app, "OrvaneClient")
        s.wait_until(lambda: not os.path.exists(data_dir), 12, "data directory removed all the same")
    listener.stop()


def render_crash(s):
    url, listener = running_at_home(s)
    s.command("process_failed", "1")
    s.wait_log(RENDER_LINE, 10)
    s.wait_journal("call", "Reload", url, timeout=10)
    s.wait_until(lambda: len(events_named(s.journal(), "NavigationCompleted", url)) >= 2, 10,
                 "the page loaded again")
    s.check(len(base.calls(s.journal(), "CreateWebViewEnvironmentWithOptionsInternal")) == 1,
            "the core was kept")
    base.close_and_wait(s)
    listener.stop()


def new_core_count(s):
    return len(base.calls(s.journal(), "CreateWebViewEnvironmentWithOptionsInternal"))


def crash_browser_and_wait(s, url, n):
    """The browser process dies for the n-th time; waits for core n + 1 at home."""
    s.command("process_failed", "0")
    s.wait_log(BROWSER_LINE, 10, count=n)
    s.wait_until(lambda: new_core_count(s) == n + 1, 15, f"core {n + 1} created")
    s.wait_until(lambda: len(events_named(s.journal(), "NavigationCompleted", url)) >= n + 1, 15,
                 f"core {n + 1} at home")


def browser_crash_recovery(s):
    url, listener = running_at_home(s)
    crash_at = time.time() * 1000
    crash_browser_and_wait(s, url, 1)
    j = [line for line in s.journal() if line[0] >= crash_at]
    second = next((i for i, (t, k, f) in enumerate(j)
                   if k == "call" and f[0] == "CreateWebViewEnvironmentWithOptionsInternal"), None)
    s.check(second is not None, "a second environment")
    if second is not None:
        before, after = j[:second], j[second:]
        s.check(any(k == "call" and f[0] == "Close" for t, k, f in before), "the dead core was closed first")
        settings = [f[0] for t, k, f in after if k == "setting"]
        s.check(settings[:10] == ["IsStatusBarEnabled", "AreDefaultContextMenusEnabled",
                                  "IsZoomControlEnabled", "IsPinchZoomEnabled", "AreDevToolsEnabled",
                                  "IsScriptEnabled", "IsGeneralAutofillEnabled",
                                  "IsSwipeNavigationEnabled", "IsNonClientRegionSupportEnabled",
                                  "DefaultBackgroundColor"], f"same settings: {settings}")
        adds = [f[0] for t, k, f in after if k == "call" and f[0].startswith("add_") and f[0] != "add_BrowserProcessExited"]
        s.check(len(adds) == 8, f"same handlers: {adds}")
        scripts = [f[2] for t, k, f in after if k == "script"]
        s.check(len(scripts) == 3 and "ipc" in scripts[0] and "__qmkMenuInstalled" in scripts[2],
                "same scripts in the same order")
        s.check([f[1] for t, k, f in after if k == "call" and f[0] == "Navigate"][:1] == [url],
                "the new core goes home")
    s.check(base.main_window(s) is not None, "the window stays")
    # The new core's handlers work: a page message reaches the client.
    s.command("new_window", url + "other")
    s.wait_journal("call", "Navigate", url + "other", timeout=10)
    base.close_and_wait(s)
    listener.stop()


def browser_crash_limit(s):
    url, listener = running_at_home(s)
    for n in (1, 2, 3):
        crash_browser_and_wait(s, url, n)
    s.command("process_failed", "0")
    dialog = s.probe_dialog(h.TITLE, 20000)
    s.check(dialog is not None, "the core-failure dialog after the fourth crash")
    if dialog:
        texts = [t for t in dialog["texts"] if t.startswith("初始化浏览器内核失败：")]
        s.check(len(texts) == 1 and base.HINT in texts[0], f"dialog text: {dialog['texts']}")
        s.check(dialog["owner"] == "none", "dialog without owner")
        s.screenshot("e2e_desktop_core_failure_dialog.png")
        s.probe_dialog(h.TITLE, 2000, press="ok")
    # A core that cannot be brought back ends the run as a core failure does at the start:
    # a health check can tell it from a normal end.
    code = s.wait_exit(15)
    s.check(code == base.CORE_FAILED, f"exit code {code}, the core failure's")
    log = s.log()
    s.check(base.count(log, BROWSER_LINE) == 3, f"three new cores: {base.count(log, BROWSER_LINE)}")
    s.check(base.count(log, "收到关闭请求，开始收尾") == 1, "a normal close")
    s.check(new_core_count(s) == 4, f"no fifth core: {new_core_count(s)}")
    listener.stop()


def refused_answers(s):
    url, listener = running_at_home(s)
    base_url = f"http://127.0.0.1:{listener.port}"
    name = f"e2e-refused-{os.getpid()}.txt"
    s.command("fail", "put_ResultFilePath")
    s.command("download", base_url + "/d/" + name, r"C:\users\root\Downloads\x.txt")
    dialog = s.probe_dialog("保存下载的文件", 15000)
    s.check(dialog is not None, "the Save dialog opens")
    if dialog:
        s.probe_dialog("保存下载的文件", 2000, press="ok")
    res = s.wait_journal("result", "DownloadStarting", timeout=10)
    s.check(res and res[2][1:4] == ["deferral", "cancel=1", "handled=0"], f"cancelled: {res}")
    s.wait_log("下载已取消：put_ResultFilePath 失败", 5)
    s.check(base.count(s.log(), "下载另存为") == 0, "no saved-as line for a refused path")

    for call, command in (("put_State", ("permission", "6", url)),
                          ("put_Handled", ("new_window", url + "x")),
                          ("put_Cancel", ("page_navigate", "javascript:void(0)"))):
        s.command("fail", call)
        s.command(*command)
        s.wait_log(call + " 失败：", 10)
    # Still working after all of it, once the site's page is the top-level one again (the
    # refused cancel let the script address through).
    s.command("page_navigate", url + "again")
    s.wait_journal("event", "NavigationCompleted", url + "again", timeout=10)
    s.command("new_window", url + "later")
    s.wait_journal("call", "Navigate", url + "later", timeout=10)
    base.close_and_wait(s)
    listener.stop()


SCENARIOS = {f.__name__: f for f in (focus, focus_refused_at_reveal, no_white_flash, close_cleans_up, close_browser_never_exits,
                                     render_crash, browser_crash_recovery, browser_crash_limit,
                                     refused_answers)}


def main():
    h.run_scenarios(SCENARIOS, ("--focus-probe",), session_prefix="desktop_")


if __name__ == "__main__":
    main()
