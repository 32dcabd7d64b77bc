#!/usr/bin/env python3
"""End-to-end scenarios of the shipping client: one per CTest entry.

    scenarios.py --scenario NAME --exe OrvaneClient.exe --standin WebView2Loader.dll
                 --probe dialog_probe.exe --work DIR --prefix WINEPREFIX --shots DIR
                 [--recording-cmd cmd.exe]
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

# The client's exit codes after its fatal start-up dialogs (src/app/exit_codes.hpp).
CORE_FAILED = 11
RUNTIME_TOO_OLD = 12
HINT = ("\n\n请确认本机已安装 Microsoft Edge WebView2 Runtime（Win11 一般已内置），"
        "安装后重新打开客户端即可。")


def ms_of(log, text):
    for ms, msg in log:
        if text in msg:
            return ms
    return None


def count(log, text):
    return len([1 for _, msg in log if text in msg])


def calls(journal, name):
    return [(t, f) for t, k, f in journal if k == "call" and f and f[0] == name]


def main_window(s):
    """The client's own top-level window among the visible ones titled APP_TITLE (the error
    dialogs carry the same caption but are small)."""
    for w in s.windows(visible=True):
        geo = subprocess.run(["xdotool", "getwindowgeometry", w], env=s.x_env(),
                             capture_output=True, text=True).stdout
        for line in geo.splitlines():
            if "Geometry:" in line:
                width, height = (int(x) for x in line.split(":")[1].strip().split("x"))
                if width >= 900 and height >= 580:
                    return w
    return None


def start_typical(s, mode=""):
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    listener = h.Listener(port)
    listener.start()
    s.setup(home_url=url)
    s.start_client(mode)
    return url, listener


def close_and_wait(s):
    s.command("close")
    code = s.wait_exit(15)
    s.check(code == 0, f"exit code after close: {code}")


# ---- scenarios ---------------------------------------------------------------------------

def typical(s):
    url, listener = start_typical(s)
    window = s.wait_until(lambda: main_window(s), 20, "the revealed window")
    shown_at = time.time() * 1000
    s.wait_log("发起首页导航", 15)
    s.wait_journal("event", "NavigationCompleted", url)
    log, journal = s.log(), s.journal()

    msgs = [m for _, m in log]
    s.check(msgs[:1] == ["========== 新启动 =========="], f"banner first: {msgs[:1]}")
    s.check(any(m.startswith("日志文件 ") for m in msgs), "log file line")
    s.check(any(m.startswith(f"首页={url} 数据目录=") and " exe=" in m for m in msgs),
            "home/data/exe banner line")
    s.check(any(m.startswith("网络状态") for m in msgs), "watcher line")
    loop = ms_of(log, "事件循环启动，等待首屏渲染")
    reveal = ms_of(log, "首屏已渲染，显示窗口")
    home = ms_of(log, f"发起首页导航 {url}")
    s.check(None not in (loop, reveal, home), f"loop/reveal/home lines: {loop} {reveal} {home}")
    if None not in (loop, reveal, home):
        s.check(reveal <= home, "reveal before the home navigation")
        s.check(home - loop >= 1200, f"home navigation {home - loop} ms after loop start")
        s.check(home - loop < 6000, f"home navigation late: {home - loop} ms")
    s.check(count(log, "首屏渲染回调未及时到达") == 0, "no fallback reveal")
    # The reveal answers the first finished load, not its start.
    order = [m.split(" ")[0] for m in msgs if m.startswith(("页面开始", "页面完成", "首屏已渲染"))]
    s.check(order[:3] == ["页面开始", "页面完成", "首屏已渲染，显示窗口"],
            f"first load started, finished, then the reveal: {order[:3]}")

    # Configuration before the first document; the first document is the loading page.
    first_doc = next(i for i, (t, k, f) in enumerate(journal) if k == "call" and f[0] == "NavigateToString")
    before = journal[:first_doc]
    settings = [f[0] for t, k, f in before if k == "setting"]
    s.check(settings == ["IsStatusBarEnabled", "AreDefaultContextMenusEnabled", "IsZoomControlEnabled",
                         "IsPinchZoomEnabled", "AreDevToolsEnabled", "IsScriptEnabled",
                         "IsGeneralAutofillEnabled", "IsSwipeNavigationEnabled",
                         "IsNonClientRegionSupportEnabled", "DefaultBackgroundColor"],
            f"settings before the first document: {settings}")
    scripts = [f[2] for t, k, f in before if k == "script"]
    s.check(len(scripts) == 3, f"three scripts: {len(scripts)}")
    if len(scripts) == 3:
        s.check("ipc" in scripts[0], "channel script first")
        s.check("window.top" in scripts[1] and "__LOGO__" not in scripts[1], "overlay second, logo filled")
        s.check("__qmkMenuInstalled" in scripts[2], "menu script third")
    adds = [f[0] for t, k, f in before if k == "call" and f[0].startswith("add_")]
    s.check(len(adds) == 8, f"eight handlers: {adds}")
    env = calls(journal, "CreateWebViewEnvironmentWithOptionsInternal")
    s.check(env and "apartment=STA" in env[0][1], "environment created on an STA")
    s.check(env and ("args=--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required") in env[0][1], "browser arguments")
    s.check(env and env[0][1][1] == "check=1 type=0", "the installed runtime, joining a running browser")
    s.check(env and "target=138.0.3351.48" in env[0][1], "target version of the declared interfaces")
    language = [f for f in (env[0][1] if env else []) if f.startswith("language=")]
    s.check(language and len(language[0]) > len("language="), f"a user-interface language: {language}")
    loading = journal[first_doc][2][2]
    s.check("__LOGO__" not in loading and "data:image/png;base64," in loading, "loading page with logo")
    navigates = calls(journal, "Navigate")
    s.check([f[1] for _, f in navigates][:1] == [url], f"first Navigate is the home URL: {navigates[:1]}")

    # Shown at the first finished load (the loading page), maximised, titled, with icon.
    done = [t for t, k, f in journal if k == "event" and f[0] == "NavigationCompleted"]
    s.check(done and shown_at >= done[0] - 50, "window not shown before the first finished load")
    s.check(done and shown_at <= done[0] + 3000, "window shown soon after the first finished load")
    state = s.xprop(window, "_NET_WM_STATE")
    s.check("_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
            f"maximised: {state.strip()}")
    # The logo's own 512 x 512 pixels; Wine's stand-in icons for windows without one are
    # far smaller.
    icon = s.xprop(window, "_NET_WM_ICON", "-notype", "32c")[:100]
    s.check(icon.startswith("_NET_WM_ICON = 512, 512,"), f"window carries the logo icon: {icon[:40]!r}")
    shot = s.screenshot("e2e_revealed_window.png")
    print("screenshot:", shot)
    # The stand-in paints the view's area in the colour the client configured.
    pixel = subprocess.run(["convert", shot, "-format", "%[pixel:p{960,600}]", "info:"],
                           capture_output=True, text=True).stdout.strip()
    s.check(pixel == "srgb(247,250,253)", f"view area colour {pixel}")
    close_and_wait(s)
    listener.stop()


def never_finishes(s):
    url, listener = start_typical(s, mode="hang_loads")
    # Each state is waited for on its own deadline: a start under Wine on a busy machine may
    # take long before the loop runs, while the fallback then follows the loop's start.
    s.wait_log("事件循环启动，等待首屏渲染", 60)
    s.wait_log("首屏已渲染，显示窗口", 20)
    s.wait_until(lambda: main_window(s), 10, "the window after the fallback")
    s.wait_log("发起首页导航", 10)
    log = s.log()
    loop = ms_of(log, "事件循环启动，等待首屏渲染")
    fallback = ms_of(log, "首屏渲染回调未及时到达，走兜底显示窗口")
    reveal = ms_of(log, "首屏已渲染，显示窗口")
    s.check(None not in (loop, fallback, reveal), "loop, fallback and reveal lines")
    if None not in (loop, fallback, reveal):
        # Not before its 2.5 s; the upper bound only leaves room for a loaded machine.
        s.check(2400 <= fallback - loop <= 8000, f"fallback {fallback - loop} ms after loop start")
        s.check(fallback <= reveal, "fallback line before the reveal line")
        order = [m for _, m in log]
        i = order.index(next(m for m in order if "走兜底显示窗口" in m))
        s.check("首屏已渲染" in order[i + 1], "reveal line right after the fallback line")
    close_and_wait(s)
    listener.stop()


def offline_and_back(s):
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    listener = h.Listener(port)
    s.setup(home_url=url)
    s.start_client()

    def documents():
        return [f[2] for _, f in calls(s.journal(), "NavigateToString")]

    s.wait_until(lambda: len(documents()) >= 2, 15, "the offline page")
    s.check("__qmk_retry" in documents()[1], "second document is the offline page")
    s.check(not calls(s.journal(), "Navigate"), "no home navigation while offline")

    # Retry from the built-in page while still offline: a probe, then the offline page again.
    s.command("message", "about:blank", '{"action":"retry"}')
    s.wait_log('页面消息 {"action":"retry"}', 5)
    s.wait_until(lambda: len(documents()) >= 3, 10, "offline page after the retry probe")

    # Retry from a foreign http page: logged, nothing else.
    before = len(s.journal())
    s.command("message", "http://127.0.0.9:81/x", '{"action":"retry"}')
    s.wait_log('页面消息 {"action":"retry"}', 5, count=2)
    time.sleep(3.0)
    later = [f[0] for t, k, f in s.journal()[before:] if k == "call"]
    s.check("Navigate" not in later and "NavigateToString" not in later,
            f"nothing loaded after a foreign retry: {later}")

    listener.start()
    s.wait_log("网络恢复，重新加载首页", 15)
    s.wait_until(lambda: [f for _, f in calls(s.journal(), "Navigate") if f[1] == url], 5,
                 "home navigation after the network came back")

    # The site's page replaced the client's own: a blank page is now anyone's, and its
    # retry is only logged.
    s.wait_log(f"页面完成 {url}", 10)
    homes = len(calls(s.journal(), "Navigate"))
    retries = count(s.log(), '页面消息 {"action":"retry"}')
    s.command("message", "about:blank", '{"action":"retry"}')
    s.wait_log('页面消息 {"action":"retry"}', 5, count=retries + 1)
    time.sleep(2.0)
    s.check(len(calls(s.journal(), "Navigate")) == homes, "no retry from a blank page over the site")

    # Retry from the site while online: the probe says online and the home page is loaded
    # again.
    s.command("message", url, '{"action":"retry"}')
    s.wait_until(lambda: len(calls(s.journal(), "Navigate")) > homes, 10, "home after an online retry")

    # The drop must show as a new event: the start of the run already logged one and
    # showed one offline page, which must not pass for this one.
    drops = count(s.log(), "检测到断网，切换离线提示页")
    shown = len(documents())
    listener.stop()
    s.wait_log("检测到断网，切换离线提示页", 15, count=drops + 1)
    s.wait_until(lambda: len(documents()) > shown and "__qmk_retry" in documents()[-1], 5,
                 "a new offline page after the drop")
    close_and_wait(s)


def policy(s):
    url, listener = start_typical(s)
    s.wait_log("发起首页导航", 15)
    # The request comes from the site's page, as a click there makes it.
    s.wait_journal("event", "NavigationCompleted", url, timeout=10)
    s.command("new_window", "javascript:alert(1)")
    s.wait_journal("event", "NewWindowRequested", "javascript:alert(1)", "handled=1", "new_window=0")
    s.wait_log("导航拒绝 javascript:alert(1)", 5)
    log = s.log()
    s.check(count(log, "导航拒绝 javascript:alert(1)") == 1, "script window refused with one line")
    s.check(not [f for _, f in calls(s.journal(), "Navigate") if f[1].startswith("javascript:")],
            "no navigation to the script address")
    # The web address last: once it is shown, the site's page is no longer the one asking.
    s.command("new_window", "https://example.test/page")
    s.wait_journal("event", "NewWindowRequested", "https://example.test/page", "handled=1", "new_window=0")
    s.wait_until(lambda: [f for _, f in calls(s.journal(), "Navigate") if f[1] == "https://example.test/page"],
                 5, "main view navigates to the new window's address")
    s.wait_log("导航允许 https://example.test/page", 5, count=2)

    cases = [("6", f"http://127.0.0.1:{listener.port}/orders", "state=1"),
             ("6", "https://other.test/", "state=0"),
             ("2", f"http://127.0.0.1:{listener.port}/", "state=0")]
    for kind, origin, expected in cases:
        s.command("permission", kind, origin)
        got = s.wait_journal("event", "PermissionRequested", kind, origin)
        s.check(got and got[2][3] == expected, f"permission {kind} {origin}: {got and got[2][3]}")

    # The site's paste request is answered while the site is the top-level document, and
    # dropped, without reading the clipboard, once another page has replaced it.
    site = f"http://127.0.0.1:{listener.port}/orders"
    s.command("page_navigate", site)
    s.wait_journal("event", "NavigationStarting", site, "cancel=0")
    s.command("message", site, '{"action":"paste"}')
    s.wait_log("粘贴：剪贴板", 5)
    s.command("page_navigate", "https://other.test/")
    s.wait_journal("event", "NavigationStarting", "https://other.test/", "cancel=0")
    s.command("message", site, '{"action":"paste"}')
    s.wait_log("粘贴结果已丢弃：当前页面不是站点页面", 5)
    s.check(count(s.log(), "粘贴：剪贴板") == 1, "clipboard not read for the other page")
    close_and_wait(s)
    listener.stop()


def download(s):
    url, listener = start_typical(s)
    s.wait_log("发起首页导航", 15)
    base = f"http://127.0.0.1:{listener.port}"
    s.command("download", base + "/files/report%20Q1.pdf?x=1", r"C:\users\root\Downloads\report.pdf")
    dialog = s.probe_dialog("保存下载的文件", 15000)
    s.check(dialog is not None, "the Save dialog opens")
    if dialog:
        s.check(dialog["owner"] == "none", "Save dialog without owner")
        s.check("report Q1.pdf" in dialog["texts"], f"suggested name: {dialog['texts']}")
        s.screenshot("e2e_save_dialog.png")
        s.probe_dialog("保存下载的文件", 2000, press="cancel")
    res = s.wait_journal("result", "DownloadStarting", timeout=10)
    s.check(res and res[2][1:4] == ["deferral", "cancel=1", "handled=0"], f"cancel answered: {res}")
    s.wait_log("下载已取消", 5)

    name = f"e2e-{os.getpid()}.txt"
    s.command("download", base + "/d/" + name, r"C:\users\root\Downloads\x.txt")
    dialog = s.probe_dialog("保存下载的文件", 15000)
    s.check(dialog is not None and name in dialog["texts"], f"second dialog with {name}")
    if dialog:
        s.probe_dialog("保存下载的文件", 2000, press="ok")

    def saved():
        results = [f for t, k, f in s.journal() if k == "result" and f[0] == "DownloadStarting"]
        return results[1] if len(results) > 1 else None
    res = s.wait_until(saved, 10, "the save answer")
    if res:
        s.check(res[1] == "deferral" and res[2] == "cancel=0" and res[3] == "handled=1", f"saved: {res}")
        path = res[4][len("path="):]
        s.check(path.endswith("\\" + name), f"saved under the suggested name: {path}")
        s.wait_log("下载另存为 " + path.replace("\\", "\\\\"), 5)  # the log doubles backslashes
        unix = subprocess.run(["winepath", "-u", path], env=s.wine_env(), capture_output=True,
                              text=True).stdout.strip()
        s.check(unix and os.path.exists(unix), f"the stand-in wrote the file at {unix}")
        if unix and os.path.exists(unix):
            os.remove(unix)
    close_and_wait(s)
    listener.stop()


def close(s):
    url, listener = start_typical(s)
    s.wait_until(lambda: main_window(s), 20, "the revealed window")
    data_dir = os.path.join(s.app, "OrvaneClient")
    s.check(os.path.isdir(data_dir), "data directory exists while running")
    s.command("close")
    s.command("close")
    asked = time.time()
    s.wait_until(lambda: main_window(s) is None, 2.0, "window hidden at once")
    code = s.wait_exit(15)
    ended = time.time()
    s.check(code == 0, f"exit code {code}")
    s.check(1.5 <= ended - asked <= 6.0, f"process ended {ended - asked:.1f} s after the close")
    log = s.log()
    s.check(count(log, "收到关闭请求，开始收尾") == 1, "one close line for two close requests")
    if s.args.recording_cmd:
        s.wait_until(lambda: not os.path.exists(data_dir), 12, "data directory removed")
        gone = time.time()
        s.check(2.0 <= gone - ended <= 10.0, f"data directory gone {gone - ended:.1f} s after exit")
        # The recording cmd writes its record once its commands have run, the removal
        # among them: the folder can be gone a moment before the record is there.
        s.wait_until(lambda: os.path.exists(s.cmd_record), 10, "the cleanup command's record")
        record = open(s.cmd_record, encoding="utf-8", errors="replace").read() if os.path.exists(s.cmd_record) else ""
        s.check("window=0" in record, "cleanup command without a console window")
    else:
        print("note: no recording cmd.exe; data-directory removal not checked")
    listener.stop()


def startup_failure(s, mode, expected_reason):
    s.start_client(mode)
    dialog = s.probe_dialog(h.TITLE, 20000)
    s.check(dialog is not None, "the error dialog appears")
    if dialog:
        s.check(dialog["caption"] == h.TITLE, f"caption {dialog['caption']!r}")
        s.check(dialog["owner"] == "none", "dialog without owner")
        texts = [t for t in dialog["texts"] if t.startswith("初始化浏览器内核失败：")]
        s.check(len(texts) == 1, f"dialog text: {dialog['texts']}")
        if texts:
            s.check(texts[0].endswith(HINT), f"runtime hint: {texts[0]!r}")
            s.check(expected_reason in texts[0], f"reason {expected_reason!r} in {texts[0]!r}")
        s.screenshot(f"e2e_{s.name}_dialog.png")
        s.check(main_window(s) is None, "main window never shown")
        s.probe_dialog(h.TITLE, 2000, press="ok")
    code = s.wait_exit(15)
    s.check(code == CORE_FAILED, f"exit code {code}, the core failure's")
    lines = [m for _, m in s.log() if m.startswith("内核创建失败：")]
    s.check(len(lines) == 1 and expected_reason in lines[0], f"log line: {lines}")


def unused_home():
    return f"http://127.0.0.1:{h.free_port()}/"


def no_runtime(s):
    s.setup(loader=False, home_url=unused_home())
    startup_failure(s, "", "未找到 WebView2 运行时 (0x80070002)")


def standin_fails(s):
    s.setup(home_url=unused_home())
    startup_failure(s, "fail_environment=0x80004005", "(0x80004005)")


def discovery(s):
    """Every scenario reaches the stand-in this way; this one checks the entry point and
    its arguments: the runtime's own module, joining a running browser, evergreen type."""
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    listener = h.Listener(port)
    listener.start()
    s.setup(home_url=url)
    try:
        s.start_client()
        got = s.wait_journal("call", "CreateWebViewEnvironmentWithOptionsInternal", "check=1 type=0", timeout=20)
        s.check(got is not None, "the runtime's own entry point was used")
        s.wait_log("发起首页导航", 15)
        close_and_wait(s)
    finally:
        listener.stop()


SCENARIOS = {f.__name__: f for f in (typical, never_finishes, offline_and_back, policy, download,
                                     close, no_runtime, standin_fails, discovery)}


def main():
    h.run_scenarios(SCENARIOS)


if __name__ == "__main__":
    main()
