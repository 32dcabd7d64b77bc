#!/usr/bin/env python3
"""End-to-end scenarios of the Linux client against the real engine: one per CTest entry.

    scenarios.py --scenario NAME --exe orvane-client --work DIR --shots DIR

Each scenario reads the client's diagnostics log and its window, and drives the engine only
the way a user or a page would: real clicks and keys through the window manager, pages of a
loopback site that report back what they saw, the X clipboard, the Save dialog.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
from linux_harness import count, ms_of, page  # noqa: E402

LOOP = "事件循环启动，等待首屏渲染"
REVEAL = "首屏已渲染，显示窗口"
FALLBACK = "首屏渲染回调未及时到达，走兜底显示窗口"
CLOSING = "收到关闭请求，开始收尾"
DROP = "检测到断网，切换离线提示页"
BACK = "网络恢复，重新加载首页"
RETRY = '页面消息 {"action":"retry"}'

# The home page tells the test what the client's scripts made of it, in the top document
# and in a frame: the page side of the channel is the same object on both platforms.
CHANNEL_REPORT = """
function channel(w) {
  var d = Object.getOwnPropertyDescriptor(w, 'ipc');
  return {kind: typeof w.ipc, post: w.ipc ? typeof w.ipc.postMessage : 'none',
          frozen: w.ipc ? Object.isFrozen(w.ipc) : false,
          fixed: d ? (!d.writable && !d.configurable) : false};
}
"""
HOME_PAGES = {
    "/": page("<button class='full'>home</button><iframe src='/frame' style='display:none'></iframe>",
              CHANNEL_REPORT + "qmkReport({loaded: location.href, top: channel(window)});"),
    "/frame": page("", CHANNEL_REPORT + "qmkReport({frame: channel(window)});"),
}


def start(s, pages=None, mode="site"):
    """The client on a loopback home page: a site serving `pages`, a server that never
    answers ("silent"), or a site that is down at the start ("down")."""
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    site = None
    if mode == "silent":
        site = h.Silent(port)
        s.sites.append(site)
    else:
        site = s.site(pages or HOME_PAGES, port=port, start=(mode == "site"))
    s.setup(home_url=url)
    s.start_client()
    return url, site


def close_and_wait(s, window):
    s.close_window(window)
    code = s.wait_exit(15)
    s.check(code == 0, f"exit code after close: {code}")


def revealed(s, timeout=20):
    """Waits for the window, checking at every look that it is not on screen before the
    client has logged the reveal."""
    def look():
        w = s.main_window()
        if w and count(s.run_log(), REVEAL) == 0:
            s.fail("window on screen before the reveal line")
            return w
        return w
    return s.wait_until(look, timeout, "the revealed window")


def client_windows(s, proc):
    return s.xdo("search", "--onlyvisible", "--pid", str(proc.pid)).split()


# ---- scenarios ---------------------------------------------------------------------------

def typical(s):
    url, site = start(s)
    window = revealed(s)
    s.wait_log("发起首页导航", 15)
    s.wait_until(lambda: site.report("loaded") and site.report("frame"), 15, "the home page's report")
    # The page reports while it loads; its finished load is logged after that.
    s.wait_log("页面完成 " + url, 10)
    log = s.run_log()
    msgs = [m for _, m in log]
    s.check(msgs[:1] == [h.BANNER], f"banner first: {msgs[:1]}")
    s.check(any(m.startswith("日志文件 ") for m in msgs), "log file line")
    s.check(any(m.startswith(f"首页={url} 数据目录=") and " exe=" in m for m in msgs),
            "home/data/exe start line")
    s.check(any(m.startswith("网络状态变化：可用") for m in msgs), "watcher reports the network")
    loop, reveal, home = ms_of(log, LOOP), ms_of(log, REVEAL), ms_of(log, f"发起首页导航 {url}")
    s.check(None not in (loop, reveal, home), f"loop/reveal/home lines: {loop} {reveal} {home}")
    if None not in (loop, reveal, home):
        s.check(reveal <= home, "reveal before the home navigation")
        s.check(home - loop >= 1200, f"home navigation {home - loop} ms after loop start")
        s.check(home - loop < 6000, f"home navigation late: {home - loop} ms")
    s.check(count(log, FALLBACK) == 0, "no fallback reveal")
    # The loading page comes first, and its finished load is what reveals the window.
    order = [m.split(" ")[0] for m in msgs if m.startswith(("页面开始", "页面完成", "首屏已渲染"))]
    s.check(order[:3] == ["页面开始", "页面完成", REVEAL], f"first load started, finished, reveal: {order[:3]}")
    s.check(count(log, "导航允许 " + url) >= 1, "the home navigation passed the filter")

    loaded, frame = site.report("loaded"), site.report("frame")
    s.check(loaded and loaded["loaded"] == url, f"home page shown: {loaded}")
    expected = {"kind": "object", "post": "function", "frozen": True, "fixed": True}
    s.check(loaded and loaded["top"] == expected, f"page channel in the top document: {loaded}")
    s.check(frame and frame["frame"] == expected, f"page channel in a frame: {frame}")

    if window:
        state = s.xprop(window, "_NET_WM_STATE")
        s.check("_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
                f"maximised: {state.strip()}")
        # The logo scaled to the largest size X carries (256 x 256) comes first.
        icon = s.xprop(window, "_NET_WM_ICON", "-notype", "32c")[:60]
        s.check(icon.startswith("_NET_WM_ICON = 256, 256,"), f"window carries the logo icon: {icon!r}")
        hints = s.xprop(window, "WM_NORMAL_HINTS")
        s.check("minimum size: 960 by 620" in hints, f"minimum size: {hints.strip()}")
        shot = s.screenshot("e2e_linux_revealed_window.png")
        print("screenshot:", shot)
        close_and_wait(s, window)


def never_finishes(s):
    """The home server accepts and never answers: the window is shown all the same, the
    home load stays open, and the client still closes at once."""
    url, _ = start(s, mode="silent")
    window = revealed(s, 15)
    s.wait_log(f"发起首页导航 {url}", 10)
    time.sleep(5.0)
    log = s.run_log()
    loop, reveal, fallback = ms_of(log, LOOP), ms_of(log, REVEAL), ms_of(log, FALLBACK)
    s.check(None not in (loop, reveal), f"loop and reveal lines: {loop} {reveal}")
    if None not in (loop, reveal):
        s.check(reveal - loop <= 4500, f"window shown {reveal - loop} ms after loop start")
    if fallback is not None and loop is not None:
        # The fallback only fires when no load has finished in time; then it comes at
        # 2.5 s and the reveal line follows it directly.
        s.check(2400 <= fallback - loop <= 4500, f"fallback {fallback - loop} ms after loop start")
        msgs = [m for _, m in log]
        i = msgs.index(FALLBACK)
        s.check(msgs[i + 1:i + 2] == [REVEAL], "reveal line right after the fallback line")
    s.check(count(log, "页面完成 " + url) == 0, "the silent server's load never finishes")
    if window:
        close_and_wait(s, window)


def offline_and_back(s):
    url, site = start(s, mode="down")
    window = revealed(s)
    s.wait_log("网络状态变化：不可用", 15)
    # Loading page, then the offline page at the home navigation's due time.
    s.wait_until(lambda: count(s.run_log(), "页面完成") >= 2, 15, "the offline page's finished load")
    log = s.run_log()
    s.check(count(log, "发起首页导航") == 0, "no home navigation while offline")
    s.check(count(log, DROP) == 0, "no drop line for a start without network")
    time.sleep(0.5)
    shot = s.screenshot("e2e_linux_offline_page.png")
    print("screenshot:", shot)

    # The page's retry button while still offline: the offline page again.
    # The page's only focusable element is its retry button: a click on the empty margin
    # puts the keyboard in the view, Tab reaches the button.
    loads = count(s.run_log(), "页面完成")
    s.click_window(window, 0.02, 0.05)
    s.keys(window, "Tab", "Return")
    s.wait_log(RETRY, 5)
    s.wait_until(lambda: count(s.run_log(), DROP) >= 1 and count(s.run_log(), "页面完成") > loads, 10,
                 "the offline page after a retry while offline")
    s.check(count(s.run_log(), "网络状态变化") == 1, "a retry adds no watcher line")

    site.start()
    s.wait_log(BACK, 15)
    s.wait_log(f"发起首页导航 {url}", 5)
    s.wait_until(lambda: site.report("loaded"), 10, "the home page after the network came back")
    msgs = [m for _, m in s.run_log()]
    if BACK in msgs:
        i = msgs.index(BACK)
        s.check(msgs[i + 1:i + 2] == [f"发起首页导航 {url}"], "home navigation right after the restore line")

    drops = count(s.run_log(), DROP)
    loads = count(s.run_log(), "页面完成")
    site.stop()
    s.wait_log(DROP, 15, count=drops + 1)
    s.wait_until(lambda: count(s.run_log(), "页面完成") > loads, 5, "a new offline page after the drop")
    close_and_wait(s, window)


POLICY_PAGES = {
    "/": page("<button class='full' id='b'>policy</button>", """
var step = 0;
document.getElementById('b').onclick = function () {
  var now = step++;
  if (now === 0) {
    var w = window.open("javascript:qmkReport({scriptran: 1})");
    qmkReport({scriptwindow: w === null ? 'null' : 'object'});
  } else if (now === 1) {
    location.href = 'file:///etc/hostname';
    setTimeout(function () { qmkReport({stayed: location.href}); }, 1500);
  } else {
    window.open(location.origin + '/opened?from=home');
  }
};
"""),
    "/opened": page("<button class='full' id='b'>opened</button>", """
qmkReport({opened: location.href, opener: window.opener !== null});
document.getElementById('b').onclick = function () {
  window.open('https://localhost:' + location.port + '/secure');
};
"""),
}


def policy(s):
    url, site = start(s, POLICY_PAGES)
    window = revealed(s)
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    time.sleep(0.5)
    s.click_window(window)
    s.wait_until(lambda: site.report("scriptwindow"), 5, "the page's first click")
    s.wait_log("导航拒绝 javascript:qmkReport", 10)
    log = s.run_log()
    s.check(count(log, "导航拒绝 javascript:qmkReport") == 1, "script window refused with one line")
    s.check(site.report("scriptran") is None, "the script address never ran")
    s.check(len(client_windows(s, s.client)) == 1, "no second window")

    # A local file from the site's page: the page stays (the engine refuses it before the
    # client is asked, so no filter line is required).
    s.click_window(window)
    s.wait_until(lambda: site.report("stayed"), 10, "the page after the local-file link")
    s.check(site.report("stayed") == {"stayed": url}, f"the site's page stays: {site.report('stayed')}")
    s.check(count(s.run_log(), "页面开始 file:") == 0, "no local file loaded")

    opened = url + "opened?from=home"
    s.click_window(window)
    s.wait_until(lambda: site.report("opened"), 10, "the new window's address in the main view")
    got = site.report("opened")
    s.check(got and got["opened"] == opened and not got["opener"], f"shown in the main view: {got}")
    s.check(count(s.run_log(), "导航允许 " + opened) == 2, "filter line for the request and the navigation")
    s.check(len(client_windows(s, s.client)) == 1, "still one window")

    secure = f"https://localhost:{site.port}/secure"
    time.sleep(0.5)
    s.click_window(window)
    s.wait_log("导航允许 " + secure, 10, count=2)
    s.check(len(client_windows(s, s.client)) == 1, "one window after an https window request")
    close_and_wait(s, window)


CLIPBOARD_PAGES = {
    "/": page("<button class='full' id='b'>clipboard</button>", """
document.getElementById('b').onclick = function () {
  navigator.clipboard.readText().then(function (t) { qmkReport({read: t}); },
                                      function (e) { qmkReport({readerror: String(e)}); });
  navigator.geolocation.getCurrentPosition(function () { qmkReport({geo: 'granted'}); },
                                           function (e) { qmkReport({geo: e.code}); });
};
"""),
}


def clipboard_permission(s):
    """The engine cannot say which frame asks to read the clipboard, so the page's own read
    is refused as a frame's would be, without a prompt (the client's paste remains); a
    location request gets the engine's own answer (refused, as nothing grants it)."""
    text = f"剪贴板 e2e {os.getpid()}"
    url, site = start(s, CLIPBOARD_PAGES)
    window = revealed(s)
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    # The engine's clipboard read asks for the MIME text target (measured: xclip's usual
    # UTF8_STRING alone reads as an empty text); a desktop program's copy offers both.
    s.set_clipboard(text, "text/plain;charset=utf-8")
    s.click_window(window)
    s.wait_until(lambda: site.report("read") or site.report("readerror"), 10, "the page's clipboard read")
    s.check(site.report("read") is None and site.report("readerror"),
            f"clipboard read refused: {site.reports}")
    s.wait_until(lambda: site.report("geo"), 10, "the location answer")
    s.check((site.report("geo") or {}).get("geo") == 1, f"location refused: {site.report('geo')}")
    s.check(len(client_windows(s, s.client)) == 1, "no prompt window")
    close_and_wait(s, window)


PAYLOAD = "下载内容 e2e\n" * 50
DOWNLOAD_PAGES = {
    "/": page("<a class='full' id='a' download href='/files/report%20Q1.txt'>download</a>"),
    "/files/report Q1.txt": ("text/plain; charset=utf-8", PAYLOAD),
    "/files/report%20Q1.txt": ("text/plain; charset=utf-8", PAYLOAD),
}


def download(s):
    url, site = start(s, DOWNLOAD_PAGES)
    window = revealed(s)
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    time.sleep(0.5)

    def save_dialog():
        s.click_window(window)
        return s.wait_until(lambda: s.dialog(h.SAVE_TITLE), 15, "the Save dialog")

    # Escape cancels: one line, no file.
    dialog = save_dialog()
    if not dialog:
        return
    s.wait_active(dialog)
    s.screenshot("e2e_linux_save_dialog.png")
    s.keys(dialog, "Escape")
    s.wait_log("下载已取消", 5)
    s.wait_until(lambda: not s.dialog(h.SAVE_TITLE), 5, "the Save dialog closed")

    # Enter on the suggested name saves into the download folder the dialog starts in.
    dialog = save_dialog()
    if not dialog:
        return
    s.wait_active(dialog)
    s.keys(dialog, "ctrl+a", "ctrl+c")
    suggested = s.wait_until(lambda: s.clipboard() == "report Q1.txt" and "report Q1.txt", 5,
                             "the suggested name copied") or s.clipboard()
    s.check(suggested == "report Q1.txt", f"suggested name: {suggested!r}")
    s.keys(dialog, "Return")
    expected = os.path.join(s.downloads, "report Q1.txt")
    s.wait_log("下载另存为 " + expected, 10)
    s.wait_until(lambda: file_text(expected) == PAYLOAD, 10, "the file in the download folder")

    # A path typed into the dialog is where the file goes.
    dialog = save_dialog()
    if not dialog:
        return
    chosen = os.path.join(s.work, "chosen", "saved.txt")
    os.makedirs(os.path.dirname(chosen))
    s.wait_active(dialog)
    s.keys(dialog, "ctrl+a")
    s.type_text(dialog, chosen)
    s.keys(dialog, "Return")
    s.wait_log("下载另存为 " + chosen, 10)
    s.wait_until(lambda: file_text(chosen) == PAYLOAD, 10, "the file at the typed path")
    s.check(count(s.run_log(), "下载已取消") == 1, "one cancel line in all")
    close_and_wait(s, window)


def file_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


PASTE_PAGES = {
    "/": page("<textarea class='full' id='t' autofocus></textarea>", """
var t = document.getElementById('t'), last = '';
t.onclick = function () { window.ipc.postMessage('{"action":"paste"}'); };
setInterval(function () { if (t.value !== last) { last = t.value; qmkReport({pasted: last}); } }, 100);
"""),
}


def paste(s):
    """The page asks the client to paste; the client reads the X clipboard and sends the
    text into the focused field, characters that need escaping included."""
    text = 'say "hi" \\ 中文 </script>\n\u2028end'
    url, site = start(s, PASTE_PAGES)
    window = revealed(s)
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    s.set_clipboard(text)
    s.click_window(window)
    s.wait_log('页面消息 {"action":"paste"}', 5)
    s.wait_log("粘贴：剪贴板有内容", 5)
    s.wait_until(lambda: site.report("pasted"), 5, "the pasted text in the page")
    s.check(site.report("pasted") == {"pasted": text}, f"pasted text: {site.report('pasted')}")

    # A clipboard with a picture only: no text, nothing sent to the page.
    reports = len(site.reports)
    s.set_clipboard_file(os.path.join(os.path.dirname(__file__), "..", "..", "..", "src", "content",
                                      "assets", "logo.png"), "image/png")
    s.click_window(window)
    s.wait_log("粘贴：剪贴板无文本", 5)
    time.sleep(1.0)
    s.check(len(site.reports) == reports, f"nothing pasted from a picture: {site.reports[reports:]}")
    close_and_wait(s, window)


def engine_processes(home):
    """Pids of the engine's helper processes started for this scenario's home."""
    found = []
    for pid in [p for p in os.listdir("/proc") if p.isdigit()]:
        try:
            comm = open(f"/proc/{pid}/comm").read().strip()
            if not comm.startswith("WebKit"):
                continue
            env = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
            if ("HOME=" + home).encode() in env:
                found.append(pid)
        except OSError:
            continue
    return found


def close_cleanup(s):
    url, site = start(s)
    window = revealed(s)
    s.wait_log(f"发起首页导航 {url}", 15)
    data_dir = s.data_dir()
    s.check(data_dir and os.path.isdir(data_dir), f"data directory exists while running: {data_dir}")
    s.check(engine_processes(s.home), "the engine's processes run")
    s.close_window(window)
    asked = time.time()
    s.wait_until(lambda: s.main_window() is None, 2.0, "window hidden at once")
    code = s.wait_exit(15)
    s.check(code == 0, f"exit code {code}")
    print(f"process ended {time.time() - asked:.1f} s after the close")
    s.check(count(s.run_log(), CLOSING) == 1, "one close line")
    # Removed before the process ends, once the engine's processes are gone.
    s.check(data_dir and not os.path.exists(data_dir), f"data directory removed at exit: {data_dir}")
    s.check(not engine_processes(s.home), "no engine process left")


def two_starts(s):
    url, site = start(s)
    window = revealed(s)
    # The first client idle on its home page, so every line after this is the second's.
    s.wait_log(f"页面完成 {url}", 15)
    s.xdo("windowminimize", "--sync", window)
    s.wait_until(lambda: s.main_window() is None, 5, "the window minimised")
    before = len(s.log())
    second = s.start_client()
    code = s.wait_exit(15, second)
    s.check(code == 0, f"second start's exit code {code}")
    # The second start writes its banner, as every run does, then the switch and nothing else;
    # the first client, writing the same log, says how it brought its window forward: this
    # start had no launcher's activation token.
    added = [m for _, m in s.log()[before:]]
    activation = [m for m in added if m.startswith("窗口激活：")]
    s.check(activation == ["窗口激活：第二次启动未带启动令牌，按桌面允许的方式显示窗口"],
            f"the first client's activation line: {activation}")
    added = [m for m in added if not m.startswith("窗口激活：")]
    s.check(len(added) == 4 and added[0] == h.BANNER and added[1].startswith("日志文件 ")
            and added[2].startswith("首页=") and added[3] == "客户端已在运行，切换到已打开的窗口",
            f"second start's lines: {added}")
    s.check(s.client.poll() is None, "first client still running")
    shown = s.wait_until(lambda: s.main_window(), 5, "the first window presented again")
    if shown:
        s.check(shown == window, "the same window")
        active = s.xdo("getactivewindow").strip()
        s.check(active == window, f"the first window is active: {active} vs {window}")
    s.check(len(s.windows(visible=False)) >= 1 and len(client_windows(s, second)) == 0,
            "the second start shows no window")
    close_and_wait(s, window)


SCENARIOS = {f.__name__: f for f in (typical, never_finishes, offline_and_back, policy,
                                     clipboard_permission, download, paste, close_cleanup,
                                     two_starts)}


def main():
    h.run_scenario(SCENARIOS)


if __name__ == "__main__":
    main()
