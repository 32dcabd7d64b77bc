#!/usr/bin/env python3
"""Paste through the client's menu, whatever program owns the X clipboard.

    paste_owners.py --scenario NAME --exe orvane-client --work DIR --shots DIR

A GTK program offers the text as text/plain among others, which the page's own clipboard
read takes; a terminal or an older X program offers only UTF8_STRING or only STRING, which
the page's read cannot take, so the menu falls back to the client's paste and the client's
reply must still land in the field the user right-clicked. xclip with -t offers exactly the
one target it is given (and TARGETS), so it stands in for each kind of owner.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402
from linux_harness import count, page  # noqa: E402

# The field fills the window; a click clears it so each owner's paste is seen alone, and
# every change of its value or of the focused element is reported.
FIELD_PAGES = {
    "/": page("<input class='full' id='f'>", """
var f = document.getElementById('f'), last = null;
function look() {
  var now = JSON.stringify([f.value, document.activeElement ? document.activeElement.id || document.activeElement.tagName : '']);
  if (now !== last) { last = now; qmkReport({field: f.value, focus: JSON.parse(now)[1]}); }
}
setInterval(look, 100);
"""),
}

# (owner's target, the bytes it holds, the text the field must show). STRING is Latin-1.
OWNERS = [
    ("text/plain;charset=utf-8", "GTK 风格 text/plain".encode("utf-8"), "GTK 风格 text/plain"),
    ("UTF8_STRING", "终端 UTF8_STRING \"q\" \\".encode("utf-8"), "终端 UTF8_STRING \"q\" \\"),
    ("STRING", "old X STRING caf\xe9".encode("latin-1"), "old X STRING caf\u00e9"),
]

# The menu opens at the pointer: 5 px of padding, then "复制" and "粘贴", 34 px each.
PASTE_ITEM_OFFSET = (40, 5 + 34 + 17)


def right_click_paste(s, window):
    x, y, w, hgt = s.geometry(window)
    px, py = x + w // 2, y + hgt // 2
    s.xdo("windowactivate", "--sync", window)
    s.move_pointer(px, py)
    s.xdo("click", "3")
    time.sleep(0.5)
    s.move_pointer(px + PASTE_ITEM_OFFSET[0], py + PASTE_ITEM_OFFSET[1])
    s.xdo("click", "1")


def field_is(site, text):
    r = site.report("field")
    return r if r and r["field"] == text else None


def every_owner(s):
    url, site = sc.start(s, FIELD_PAGES)
    window = sc.revealed(s)
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    time.sleep(0.5)
    for target, data, text in OWNERS:
        # A left click into the field gives it the focus; the page then empties it.
        s.click_window(window)
        s.xdo("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        s.wait_until(lambda: field_is(site, ""), 5, f"the field emptied before {target}")
        s.set_clipboard(data, target)
        right_click_paste(s, window)
        got = s.wait_until(lambda: field_is(site, text), 8, f"the text of the {target} owner in the field")
        if not got:
            s.fail(f"{target}: the field shows {site.report('field')}")
            shot = "".join(c if c.isalnum() else "_" for c in target)
            s.screenshot(f"e2e_linux_paste_owner_{shot}.png")
        else:
            s.check(got["focus"] == "f", f"{target}: the field keeps the focus: {got}")
    sc.close_and_wait(s, window)


SCENARIOS = {"paste_every_owner": every_owner}


def main():
    h.run_scenario(SCENARIOS)


if __name__ == "__main__":
    main()
