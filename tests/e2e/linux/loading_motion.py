#!/usr/bin/env python3
"""The loading page as a user sees it while the site is slow to answer: the branded screen
stays drawn and its progress bar keeps moving from the home navigation's start until the
site's first document arrives (it used to stand still, or show only the window's background,
for as long as the site took)."""

import http.server
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402

HOME_DELAY = 7.0  # seconds the home page takes before its first byte
TRACK = (0xE3, 0xEB, 0xF5)  # the bar's track colour on the loading page
BACKGROUND = (0xF5, 0xF8, 0xFC)


class SlowSite:
    """A loopback site whose home page answers only after HOME_DELAY seconds."""

    def __init__(self):
        self.first_byte = None

        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.split("?")[0] == "/":
                    time.sleep(HOME_DELAY)
                    site.first_byte = site.first_byte or time.time()
                body = b"<!doctype html><html><body style='background:#fff'>site</body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", h.free_port()), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def window_pixels(s, window):
    """(width, height, RGB bytes) of the window as it is on screen."""
    g = s.geometry(window)
    if not g:
        return None
    x, y, w, hgt = g
    raw = subprocess.run(["import", "-display", s.display, "-window", window, "-depth", "8",
                          "rgb:-"], capture_output=True).stdout
    if len(raw) != w * hgt * 3:
        print(f"window shot of {len(raw)} bytes for {w} x {hgt}")
        return None
    return w, hgt, raw


def middle(shot, y):
    w, _, raw = shot
    return raw[(y * w + w // 3) * 3:(y * w + w * 2 // 3) * 3]


def bar_rows(shot):
    """The rows of the progress bar: those holding its track colour in the middle third."""
    w, hgt, _ = shot
    return [y for y in range(hgt // 4, hgt * 3 // 4)
            if sum(1 for x in range(0, len(middle(shot, y)), 3)
                   if tuple(middle(shot, y)[x:x + 3]) == TRACK) >= 8]


def bar_strip(shot):
    """The progress bar's picture, or None when no bar is drawn."""
    rows = bar_rows(shot)
    return b"".join(middle(shot, y) for y in rows) if rows else None


def text_strip(shot):
    """The texts above the bar (the line whose dots count up), or None without a bar."""
    rows = bar_rows(shot)
    return b"".join(middle(shot, y) for y in range(rows[0] - 40, rows[0])) if rows else None


def logo_drawn(shot):
    """True when the logo's blue ring is drawn in its tile, above the texts and the bar."""
    rows = bar_rows(shot)
    if not rows:
        return False
    blue = 0
    for y in range(max(0, rows[0] - 220), rows[0] - 90, 2):
        line = middle(shot, y)
        for x in range(0, len(line), 6):
            r, g, b = line[x], line[x + 1], line[x + 2]
            blue += b > 200 and r < 110 and 100 < g < 190
    return blue > 30


def branded(shot):
    """True when something besides the background is drawn in the window's middle: the logo,
    the texts and the bar of the loading page."""
    w, hgt, raw = shot
    other = 0
    for y in range(hgt // 3, hgt * 2 // 3, 4):
        for x in range(w // 3, w * 2 // 3, 4):
            if tuple(raw[(y * w + x) * 3:(y * w + x) * 3 + 3]) != BACKGROUND:
                other += 1
    return other > 50


def keeps_moving(s):
    site = SlowSite()
    s.sites.append(site)
    s.setup(home_url=site.url)
    s.start_client()
    window = sc.revealed(s)
    s.wait_log(f"发起首页导航 {site.url}", 15)
    started = time.time()
    time.sleep(1.0)  # past the page's own half-second fade-in, even on a busy machine
    shots = []
    while time.time() < started + HOME_DELAY - 1.0 and len(shots) < 8:
        shot = window_pixels(s, window)
        if shot:
            shots.append(shot)
            if len(shots) <= 2:
                s.screenshot(f"linux_loading_while_site_silent_{len(shots)}.png")
        time.sleep(0.35)
    s.check(site.first_byte is None, "the shots were all taken before the site answered")
    strips = [bar_strip(shot) for shot in shots]
    drawn = sum(1 for shot in shots if branded(shot))
    logos = [logo_drawn(shot) for shot in shots]
    distinct = len(set(st for st in strips if st))
    texts = len(set(t for t in (text_strip(shot) for shot in shots) if t))
    print(f"{len(shots)} shots while the site was silent: {drawn} show the branded screen, "
          f"{sum(1 for st in strips if st)} show the bar, {distinct} different bar pictures, "
          f"{texts} different pictures of the line with the dots")
    s.check(len(shots) >= 5, f"only {len(shots)} shots")
    s.check(drawn == len(shots), f"the branded screen in {drawn} of {len(shots)} shots")
    # A busy machine may still be running the page's fade-in in the first shots, which
    # tints every colour; once it is done, the bar and the logo are there in every one.
    faded_in = [i for i, st in enumerate(strips) if st]
    s.check(faded_in and faded_in == list(range(faded_in[0], len(shots))) and
            len(faded_in) >= len(shots) - 2,
            f"the bar in every shot once faded in: {[bool(st) for st in strips]}")
    s.check(all(logos[i] for i in faded_in), f"the logo in every shot with the bar: {logos}")
    s.check(distinct >= len(faded_in) // 2, f"the bar moved: {distinct} pictures in {len(shots)} shots")
    s.check(texts >= 2, f"the dots counted: {texts} pictures of their line in {len(shots)} shots")
    s.wait_log(f"页面完成 {site.url}", HOME_DELAY + 10)
    sc.close_and_wait(s, window)


SCENARIOS = {f.__name__: f for f in (keeps_moving,)}


def main():
    h.run_scenario(SCENARIOS)


if __name__ == "__main__":
    main()
