#!/usr/bin/env python3
"""Downloads whose names the Linux file system or the Save dialog would not take as written.

    download_names.py --scenario NAME --exe orvane-client --work DIR --shots DIR

A 204-character Chinese name is 612 bytes of UTF-8, over the 255 bytes a Linux file name
may have: the dialog must propose a name it can save, cut at whole characters before the
extension, and short enough for the file the engine downloads into ("<name>.wkdownload"). A name starting with "~" would be read by GTK's chooser as a home folder.
"""

import os
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402
from linux_harness import count, page  # noqa: E402

PAYLOAD = "长文件名下载 e2e\n" * 20
LONG_NAME = "采购项目报价单" * 29 + "汇" + ".xlsx"  # 204 characters before the extension
assert len(LONG_NAME) == 204 + len(".xlsx")
TILDE_NAME = "~报价.txt"

# What the dialog must propose: whole characters up to 239 bytes, then the extension, so
# that the engine's "<name>.wkdownload" still fits the file system's 255 bytes.
LONG_SAVED = LONG_NAME[:79] + ".xlsx"
TILDE_SAVED = "_报价.txt"


def quoted(name):
    return "/files/" + urllib.parse.quote(name)


# Two links, one above the other, each half of the window.
PAGES = {
    "/": page("".join(f"<a style='display:block;height:50%;font-size:30px' download "
                      f"href='{quoted(name)}'>{i}</a>" for i, name in enumerate((LONG_NAME, TILDE_NAME)))),
    quoted(LONG_NAME): ("application/octet-stream", PAYLOAD),
    quoted(TILDE_NAME): ("text/plain; charset=utf-8", PAYLOAD),
}


def file_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def save_with_enter(s, window, fy, saved_name, what):
    """Clicks the link at the height fraction `fy`, accepts the proposed name with Enter and
    checks where it went."""
    s.click_window(window, 0.5, fy)
    dialog = s.wait_until(lambda: s.dialog(h.SAVE_TITLE), 15, f"the Save dialog ({what})")
    if not dialog:
        return
    s.wait_active(dialog)
    s.keys(dialog, "Return")
    expected = os.path.join(s.downloads, saved_name)
    if not s.wait_log("下载另存为 " + expected, 10):
        s.screenshot(f"e2e_linux_download_{what}.png")
        print("download folder holds:", os.listdir(s.downloads))
        s.keys(dialog, "Escape")
        return
    s.wait_until(lambda: file_text(expected) == PAYLOAD, 10, f"the saved file ({what})")
    s.check(len(saved_name.encode("utf-8")) <= 244, f"{what}: the name fits")


def long_and_tilde_names(s):
    url, site = sc.start(s, PAGES)
    window = sc.revealed(s)
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    time.sleep(0.5)
    save_with_enter(s, window, 0.25, LONG_SAVED, "long_name")
    s.wait_until(lambda: not s.dialog(h.SAVE_TITLE), 5, "the Save dialog closed")
    save_with_enter(s, window, 0.75, TILDE_SAVED, "tilde")
    s.check(count(s.run_log(), "下载已取消") == 0, "no download cancelled")
    sc.close_and_wait(s, window)


SCENARIOS = {"download_long_and_tilde_names": long_and_tilde_names}


def main():
    h.run_scenario(SCENARIOS)


if __name__ == "__main__":
    main()
