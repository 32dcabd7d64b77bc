#!/usr/bin/env python3
"""Links the engine cannot show keep the site page: mail links go to the desktop's mail
program on the user's click, every other scheme is refused, and only loads that happened
are logged as finished.

    unshowable_links.py --scenario NAME --exe orvane-client --work DIR --shots DIR

The scratch home has a mail program of the test's own as the default handler of mailto:
(a script that writes the address it was given into a file), so a hand-over is seen
without any real program being started.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
from linux_harness import count, page  # noqa: E402

MAIL = "mailto:buyer@example.test?subject=%E8%AF%A2%E4%BB%B7"

# The page reports a token drawn at its load every 200 ms: the same token after an action
# proves the same document is still shown (nothing was reloaded, typed input is kept).
ALIVE_JS = """
var token = String(Math.random()).slice(2);
setInterval(function () {
  qmkReport({alive: token, typed: document.getElementById('f').value});
}, 200);
"""


def install_mail_program(s):
    """A desktop entry for mailto: in the scratch home, made the user's default."""
    script = os.path.join(s.work, "fake-mail.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "$HOME/mail-opened.txt"\n')
    os.chmod(script, 0o755)
    apps = os.path.join(s.home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "qmk-fake-mail.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake mail\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/mailto;\n")
    with open(os.path.join(s.home, ".config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/mailto=qmk-fake-mail.desktop\n")
    return os.path.join(s.home, "mail-opened.txt")


def opened(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().split()
    except OSError:
        return []


def start(s, pages):
    site = s.site(pages, port=h.free_port())
    s.setup(home_url=site.url)
    mail = install_mail_program(s)
    s.start_client()
    window = s.wait_until(lambda: s.main_window(), 20, "the revealed window")
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + site.url) >= 1, 15, "the home page")
    s.wait_until(lambda: site.report("alive"), 10, "the page's first report")
    return site, window, mail


def click_until(s, window, done, what, tries=3):
    """Clicks the page until `done()` holds: a busy machine may lose a click that comes
    while the window is still being mapped and activated."""
    for _ in range(tries):
        s.click_window(window, 0.5, 0.6)
        end = time.time() + 4
        while time.time() < end:
            if done():
                return True
            time.sleep(0.1)
    s.fail(f"no {what} after {tries} clicks")
    return False


def still_alive(s, site, token, what):
    """The page keeps reporting its own token: it was not replaced."""
    n = len(site.reports)
    s.wait_until(lambda: len(site.reports) > n + 2, 5, f"reports after {what}")
    last = site.report("alive")
    s.check(last and last["alive"] == token, f"the same page after {what}: {last} vs {token}")
    return last


def close_and_wait(s, window):
    s.close_window(window)
    code = s.wait_exit(15)
    s.check(code == 0, f"exit code after close: {code}")


def mail_link_click(s):
    """A click on a mail link hands the address to the mail program; the page stays, with
    what was typed into it, and no load is logged."""
    site, window, mail = start(s, {"/": page(
        f"<input id='f' value='未保存的输入'><a class='full' id='m' href='{MAIL}'>mail</a>",
        ALIVE_JS)})
    token = site.report("alive")["alive"]
    click_until(s, window, lambda: count(s.run_log(), "导航拒绝 " + MAIL) >= 1, "mail link refusal")
    s.wait_until(lambda: opened(mail), 10, "the mail program started with the address")
    s.check(opened(mail) == [MAIL], f"the mail program's address: {opened(mail)}")
    s.check(count(s.run_log(), "邮件链接已交给系统邮件程序 " + MAIL) == 1, "one hand-over line")
    last = still_alive(s, site, token, "the mail link")
    s.check(last and last["typed"] == "未保存的输入", f"typed input kept: {last}")
    s.check(count(s.run_log(), "导航允许 " + MAIL) == 0, "the mail link is not allowed into the view")
    s.check(count(s.run_log(), "页面开始") == 2 and count(s.run_log(), "页面完成") == 2,
            "no load logged beyond the loading page and the home page")
    close_and_wait(s, window)


# The page's own script (no gesture) goes to a mail address and to schemes of other
# programs, then offers a download the user cancels.
SCRIPTED_JS = ALIVE_JS + """
var targets = ['%s', 'ms-settings:privacy', 'tel:+861012345678'], i = 0;
var step = setInterval(function () {
  if (i < targets.length) { location.href = targets[i++]; } else { clearInterval(step); }
}, 400);
""" % MAIL


def scripted_schemes(s):
    """Without a gesture nothing is handed over; every scheme of another program is
    refused with the filter's line, the page stays, and neither these navigations nor a
    cancelled download log a finished load."""
    site, window, mail = start(s, {
        "/": page("<input id='f' value='x'><a class='full' download href='/file.txt'>get</a>",
                  SCRIPTED_JS),
        "/file.txt": ("text/plain; charset=utf-8", "下载内容\n"),
    })
    token = site.report("alive")["alive"]
    for target in (MAIL, "ms-settings:privacy", "tel:+861012345678"):
        s.wait_log("导航拒绝 " + target, 10)
    still_alive(s, site, token, "the scripted navigations")
    s.check(not opened(mail), f"no mail program without a gesture: {opened(mail)}")
    click_until(s, window, lambda: s.dialog(h.SAVE_TITLE), "Save dialog")
    dialog = s.wait_until(lambda: s.dialog(h.SAVE_TITLE), 15, "the Save dialog")
    if dialog:
        s.keys(dialog, "Escape")
        s.wait_log("下载已取消", 10)
    time.sleep(1.0)
    still_alive(s, site, token, "the cancelled download")
    s.check(count(s.run_log(), "页面完成 " + site.url) == 1,
            f"one finished load of the home page: {count(s.run_log(), '页面完成 ' + site.url)}")
    s.check(count(s.run_log(), "页面完成") == 2, "no other finished load")
    close_and_wait(s, window)


SCENARIOS = {f.__name__: f for f in (mail_link_click, scripted_schemes)}


def main():
    h.run_scenario(SCENARIOS)


if __name__ == "__main__":
    main()
