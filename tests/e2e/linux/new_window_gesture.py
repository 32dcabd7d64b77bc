#!/usr/bin/env python3
"""A page's request for a new window reaches the main view only when the user started it in
the site's own top-level document: the Linux client against the real engine.

    new_window_gesture.py --scenario NAME --exe orvane-client --work DIR --shots DIR

The site is served from 127.0.0.1 and frames a page of another site on 127.0.0.2, which
tries to replace the site through window.open. Clicks are real ones through the window
manager, so the engine sees the user's gesture exactly where the pointer is.
"""

import argparse
import http.server
import os
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
from linux_harness import count, page  # noqa: E402

FOREIGN_HOST = "127.0.0.2"


class ForeignSite:
    """Another site on 127.0.0.2: fixed pages by path, every GET path kept in order."""

    def __init__(self, pages):
        self.pages = dict(pages)
        self.requests = []
        self.lock = threading.Lock()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with site.lock:
                    site.requests.append(self.path)
                kind, body = site.pages.get(self.path, ("text/html; charset=utf-8", "<p>x</p>"))
                data = body.encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((FOREIGN_HOST, 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://{FOREIGN_HOST}:{self.port}{path}"

    def asked_for(self, path):
        with self.lock:
            return path in self.requests

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def frame_page(script):
    return ("text/html; charset=utf-8",
            "<!doctype html><html><head><meta charset='utf-8'><style>html,body{margin:0;"
            "height:100%} a{display:block;width:100%;height:100%;font-size:40px}</style></head>"
            "<body><a id='a' target='_blank' href='/clicked'>frame</a><script>" + script +
            "</script></body></html>")


def site_pages(foreign, top_script=""):
    """The site's home: its own _blank link over the upper half (marked noreferrer, as link
    helpers of many sites write it: the engine then names no source), the foreign frame over
    the lower half; /shown reports that the main view shows it."""
    return {
        "/": page("<a id='a' target='_blank' rel='noopener noreferrer' href='/shown' "
                  "style='display:block;height:50%;"
                  "font-size:40px'>site</a><iframe src='" + foreign.url("/frame") + "' "
                  "style='display:block;width:100%;height:50%;border:0'></iframe>", top_script),
        "/shown": page("<p>shown</p>", "qmkReport({shown: location.href});"),
    }


def start(s, frame_script, top_script=""):
    """The client on a loopback site whose home frames a foreign page running
    `frame_script`; the home page itself runs `top_script`."""
    foreign = ForeignSite({"/frame": frame_page(frame_script)})
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    site = s.site(site_pages(foreign, top_script), port=port)
    s.setup(home_url=url)
    s.start_client()
    return url, site, foreign


def client_windows(s):
    return s.xdo("search", "--onlyvisible", "--pid", str(s.client.pid)).split()


def close_and_wait(s, window):
    s.close_window(window)
    code = s.wait_exit(15)
    s.check(code == 0, f"exit code after close: {code}")


def at_home(s, url):
    window = s.wait_until(lambda: s.main_window(), 20, "the revealed window")
    s.wait_until(lambda: count(s.run_log(), "页面完成 " + url) >= 1, 15, "the home page")
    return window


# ---- scenarios ---------------------------------------------------------------------------

def timer_windows(s):
    """No click at all: the foreign frame's window.open from a timer (the reported attack)
    and the site's own one are both refused, and the site's page stays."""
    url, site, foreign = start(
        s, "setTimeout(function () { window.open('/evil'); }, 300);",
        "setTimeout(function () { window.open('/by-timer'); }, 1200);"
        "setTimeout(function () { qmkReport({stayed: location.href}); }, 2500);")
    try:
        window = at_home(s, url)
        s.wait_until(lambda: site.report("stayed"), 15, "the site's page still there after 2.5 s")
        s.check(site.report("stayed") == {"stayed": url}, f"the site's page stays: {site.reports}")
        evil = foreign.url("/evil")
        log = s.run_log()
        s.check(not foreign.asked_for("/evil"), "the foreign page never loaded")
        s.check(count(log, "导航允许 " + evil) == 0, "the foreign address never passed the filter")
        s.check(count(log, "新窗口拒绝（无用户操作） " + evil) == 1, "the frame's request refused and logged")
        s.check(count(log, "新窗口拒绝（无用户操作） " + url + "by-timer") == 1,
                "the site's own request without a click refused too")
        s.check(site.report("shown") is None and "/by-timer" not in site.requests,
                "nothing shown in the main view")
        s.check(len(client_windows(s)) == 1, "no second window")
        close_and_wait(s, window)
    finally:
        foreign.stop()


def clicked_windows(s):
    """A click in the foreign frame on its _blank link is refused (the request names the
    frame's document); a click on the site's own _blank link shows it in the main view."""
    url, site, foreign = start(s, "")
    try:
        window = at_home(s, url)
        time.sleep(0.5)
        s.click_window(window, 0.5, 0.75)
        clicked = foreign.url("/clicked")
        s.wait_log("新窗口拒绝（来自框架） " + clicked, 10)
        log = s.run_log()
        s.check(count(log, "新窗口拒绝（来自框架） " + clicked) == 1, "the frame's clicked link refused")
        s.check(count(log, "导航允许 " + clicked) == 0 and not foreign.asked_for("/clicked"),
                "the frame's link never reached the main view")

        s.click_window(window, 0.5, 0.25)
        shown = url + "shown"
        s.wait_until(lambda: site.report("shown"), 10, "the site's _blank link in the main view")
        s.check(site.report("shown") == {"shown": shown}, f"shown in the main view: {site.reports}")
        s.check(count(s.run_log(), "导航允许 " + shown) == 2,
                "filter line for the request and the main view's navigation")
        s.check(len(client_windows(s)) == 1, "still one window")
        close_and_wait(s, window)
    finally:
        foreign.stop()


SCENARIOS = {f.__name__: f for f in (timer_windows, clicked_windows)}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    p.add_argument("--exe", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--shots", required=True)
    args = p.parse_args()
    h.ensure_isolated()
    h.Session(args, "new_window_" + args.scenario).run(SCENARIOS[args.scenario])


if __name__ == "__main__":
    main()
