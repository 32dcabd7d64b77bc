#!/usr/bin/env python3
"""The Linux client trusts only the document the engine has committed, and only its top
frame: a foreign page, a frame or a load still in progress never reaches the clipboard.

    page_identity.py --scenario NAME --exe orvane-client --work DIR --shots DIR

The site is served on 127.0.0.1, the attacker on 127.0.0.2 (another origin); both report
what they saw to their own server. The X clipboard holds a known text throughout.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
from linux_harness import count, page  # noqa: E402

REVEAL = "首屏已渲染，显示窗口"
PASTE_MESSAGE = '页面消息 {"action":"paste"}'
SLOW = 0.4  # seconds the site takes for /slow: the window in which the old page still runs


def secret():
    return f"剪贴板秘密 {os.getpid()}"


def close_and_wait(s, window):
    s.close_window(window)
    code = s.wait_exit(15)
    s.check(code == 0, f"exit code after close: {code}")


# The attacker's page keeps a focused field (where the client's paste reply would land) and
# reports whatever arrives in it. It sends the site's slow page into the view and, while
# that load is in progress and the attacker's document is still the one shown, asks the
# client to paste, through the channel and through the engine's handler directly.
ATTACKER_JS = """
var t = document.getElementById('t'), last = '';
setInterval(function () {
  t.focus();
  if (t.value !== last) { last = t.value; qmkReport({stolen: last}); }
}, 20);
function ask() {
  try { window.ipc.postMessage('{"action":"paste"}'); } catch (e) {}
  try { window.webkit.messageHandlers.ipc.postMessage('{"action":"paste"}'); } catch (e) {}
}
window.addEventListener('load', function () {
  qmkReport({round: 1});
  setTimeout(function () {
    if (location.search.indexOf('open') >= 0) { window.open(SITE + 'slow'); }
    else { location.href = SITE + 'slow'; }
    setInterval(ask, 10);
  }, 100);
});
"""


def race(s, mode):
    """A foreign top-level page starts a load of the site and asks for a paste until that
    load commits: the client must judge the page shown, not the load in progress."""
    text = secret()
    attacker = s.site({}, host="127.0.0.2", start=False)
    site = s.site({}, port=h.free_port(), start=False)
    target = attacker.url + ("?open" if mode == "open" else "")
    back = f"setTimeout(function () {{ location.href = {target!r}; }}, 150);"
    site.pages.update({"/": page("<p>home</p>", back),
                       "/slow": (*page("<p>slow</p>", back), SLOW)})
    attacker.pages["/"] = page("<textarea class='full' id='t'></textarea>",
                               f"var SITE = {site.url!r};" + ATTACKER_JS)
    attacker.start()
    site.start()
    s.setup(home_url=site.url)
    s.set_clipboard(text)
    s.start_client()
    window = s.wait_until(lambda: s.main_window(), 20, "the revealed window")
    if mode == "open":
        # A window the foreign page opens by script is refused outright: the site is never
        # loaded for it, and the page asks for its paste on its own.
        s.wait_until(lambda: any("round" in r for r in attacker.reports), 30,
                     "the attacker's page shown")
        s.wait_log("新窗口拒绝（无用户操作） " + site.url + "slow", 10)
    else:
        rounds = 6
        s.wait_until(lambda: len([r for r in attacker.reports if "round" in r]) >= rounds, 60,
                     f"{rounds} rounds of the attack")
    s.wait_until(lambda: count(s.run_log(), PASTE_MESSAGE) >= 1, 5,
                 "the attacker's paste requests in the log")
    time.sleep(1.0)
    stolen = [r for r in attacker.reports if "stolen" in r and r["stolen"]]
    s.check(not stolen, f"the attacker received the clipboard: {stolen[:3]}")
    s.check(count(s.run_log(), "粘贴：剪贴板有内容") == 0,
            "the clipboard was not even read for the attacker")
    if window:
        close_and_wait(s, window)


def slow_commit_window_open(s):
    race(s, "open")


# A site page with a cross-origin frame and a data: frame, each asking for a paste through
# every way a frame could reach the client; the site's own field reports what arrives.
FRAME_JS = """
function ask() {
  try { window.webkit.messageHandlers.ipc.postMessage('{"action":"paste"}'); } catch (e) {}
  try { window.ipc.postMessage('{"action":"paste"}'); } catch (e) {}
  try { window.chrome.webview.postMessage('{"action":"paste"}'); } catch (e) {}
}
setInterval(ask, 50);
"""


def frames(s):
    """Frames never reach the channel: no paste for them, while the top document's own
    request still pastes."""
    text = secret()
    attacker = s.site({}, host="127.0.0.2", start=False)
    attacker.pages["/frame"] = page("<p>frame</p>", FRAME_JS + """
qmkReport({frame: typeof (window.webkit && window.webkit.messageHandlers &&
                          window.webkit.messageHandlers.ipc)});""")
    attacker.start()
    data_frame = "data:text/html,<script>" + FRAME_JS.replace("\n", " ") + "</script>"
    site = s.site({}, port=h.free_port(), start=False)
    small = "style='position:absolute;left:0;top:0;width:80px;height:40px'"
    site.pages["/"] = page(
        f"<iframe {small} src='{attacker.url}frame'></iframe>"
        f"<iframe {small} src=\"{data_frame}\"></iframe>"
        "<textarea class='full' id='t' autofocus></textarea>",
        """
var t = document.getElementById('t'), last = '';
setInterval(function () {
  if (t.value !== last) { last = t.value; qmkReport({pasted: last}); }
}, 50);
t.onclick = function () { window.ipc.postMessage('{"action":"paste"}'); };
""")
    site.start()
    s.setup(home_url=site.url)
    s.set_clipboard(text)
    s.start_client()
    window = s.wait_until(lambda: s.main_window(), 20, "the revealed window")
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + site.url) >= 1, 15, "the home page")
    s.wait_until(lambda: attacker.report("frame"), 15, "the cross-origin frame's report")
    s.check(attacker.report("frame") == {"frame": "undefined"},
            f"the engine's handler is out of a frame's reach: {attacker.report('frame')}")
    time.sleep(2.0)
    s.check(count(s.run_log(), PASTE_MESSAGE) == 0,
            f"no frame's paste request reached the client: {count(s.run_log(), PASTE_MESSAGE)}")
    s.check(not site.report("pasted"), f"nothing pasted for a frame: {site.report('pasted')}")
    # The top document's own request is carried and answered.
    s.click_window(window)
    s.wait_until(lambda: site.report("pasted"), 10, "the top document's paste")
    s.check(site.report("pasted") == {"pasted": text}, f"top document pasted: {site.report('pasted')}")
    close_and_wait(s, window)


# A frame of another origin that fills the window reads the clipboard on a click.
def frame_clipboard_read(s):
    text = secret()
    attacker = s.site({}, host="127.0.0.2", start=False)
    attacker.pages["/frame"] = page("<button class='full' id='b'>read</button>", """
document.getElementById('b').onclick = function () {
  navigator.clipboard.readText().then(function (t) { qmkReport({read: t}); },
                                      function (e) { qmkReport({readerror: String(e)}); });
};""")
    attacker.start()
    site = s.site({}, port=h.free_port(), start=False)
    site.pages["/"] = page(f"<iframe class='full' src='{attacker.url}frame'></iframe>")
    site.start()
    s.setup(home_url=site.url)
    s.start_client()
    window = s.wait_until(lambda: s.main_window(), 20, "the revealed window")
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + site.url) >= 1, 15, "the home page")
    time.sleep(0.5)
    s.set_clipboard(text, "text/plain;charset=utf-8")
    s.click_window(window)
    s.wait_until(lambda: attacker.report("read") or attacker.report("readerror"), 10,
                 "the frame's clipboard read")
    s.check(attacker.report("read") is None, f"the frame read the clipboard: {attacker.reports}")
    close_and_wait(s, window)


SCENARIOS = {f.__name__: f for f in (slow_commit_window_open, frames,
                                     frame_clipboard_read)}


def main():
    h.run_scenario(SCENARIOS)


if __name__ == "__main__":
    main()
