#!/usr/bin/env python3
"""Benchmark (figures, not a test): the Linux client beside a bare WebKitGTK window program of
the same engine, in the same run, under Xvfb + openbox with a loopback site.

    python3 tests/bench/floor/floor_bench.py [--rounds 5] \\
        [--exe build/linux/src/app/orvane-client] \\
        [--bare build/linux/tests/bench/floor/bare_webkit_window]

Each round starts both programs, one after the other, in an order that alternates from round
to round (a warm-up of each comes first and is left out), on a realistic page of about 195 KB
with its images. For every start it measures:

- exec → on screen: from the moment the process is started to the first look at which its
  window is visible (xdotool, every 10 ms). The client shows its window only once its loading
  page has finished, so this is "its own loading page on screen"; the bare window is shown
  at once, so its figure is its first pixels. The client's debug log adds where its time goes
  (start banner → loop start → loading page finished → reveal, from its own time stamps).
- web process memory: the anonymous proportional set size (Pss_Anon of
  /proc/<pid>/smaps_rollup) summed over the program's WebKitWebProcess children, read 2 s
  after the site's page and all of its images have been served.
- close → exit: from the window manager's Alt+F4 to the end of the process, and the CPU time
  its main thread used in between (utime + stime, sampled every 10 ms).

It prints every start, then the medians and the client's figure divided by the bare
window's. The client probes public addresses, so everything runs in an isolated network
namespace (the script re-runs itself under `unshare -n` when it is not isolated yet).
The Windows edition's row (process start → controller request beyond a bare Win32 window,
under Wine with the stand-in runtime) is tests/bench/startup/startup_bench.py.
"""

import argparse
import http.server
import os
import shutil
import statistics
import struct
import subprocess
import sys
import threading
import time
import zlib

sys.dont_write_bytecode = True  # nothing written into the source tree
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "linux"))
import linux_harness as h  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
IMAGES = 8


# ---- the site --------------------------------------------------------------------------

def png(width, height, seed):
    """A gradient picture, different for each seed, as PNG bytes."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 255 // width + seed * 37) % 256, (y * 255 // height) % 256,
                           (seed * 91 + x * y) % 256))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def site_page():
    """A procurement list as a site would send it: a style sheet, a header, a long table,
    text and pictures, about 195 KB."""
    style = ("body{font-family:sans-serif;margin:0;color:#222}header{background:#0b4f8a;color:#fff;"
             "padding:16px 32px}table{border-collapse:collapse;width:100%}td,th{border:1px solid #ccc;"
             "padding:4px 8px;font-size:13px}tr:nth-child(even){background:#f4f7fa}.pics img{width:240px;"
             "height:150px;margin:8px}main{padding:16px 32px}")
    rows = []
    for i in range(1300):
        rows.append(f"<tr><td>{i + 1:05d}</td><td>采购项目 {i} 办公设备与耗材</td><td>{(i * 7919) % 100000}.00</td>"
                    f"<td>2026-12-{i % 28 + 1:02d}</td><td><a href='/item/{i}'>详情</a></td></tr>")
    text = "<p>" + "招标公告与采购结果公示。" * 40 + "</p>"
    pics = "".join(f"<img src='/img/{n}.png' alt=''>" for n in range(IMAGES))
    body = (f"<!doctype html><html><head><meta charset='utf-8'><title>site</title><style>{style}</style>"
            f"</head><body><header><h1>采购平台</h1></header><main><div class='pics'>{pics}</div>{text * 3}"
            "<table><tr><th>编号</th><th>项目</th><th>金额</th><th>日期</th><th></th></tr>"
            + "".join(rows) + f"</table>{text * 3}</main></body></html>")
    return body.encode("utf-8")


class BenchSite:
    def __init__(self):
        self.pages = {"/": ("text/html; charset=utf-8", site_page())}
        for n in range(IMAGES):
            self.pages[f"/img/{n}.png"] = ("image/png", png(240, 150, n))
        self.served = 0
        self.lock = threading.Lock()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                kind, body = site.pages.get(self.path.split("?")[0], ("text/plain", b"none"))
                self.send_response(200 if self.path.split("?")[0] in site.pages else 404)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)
                with site.lock:
                    site.served += 1

            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", h.free_port()), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def count(self):
        with self.lock:
            return self.served


# ---- measuring a process ---------------------------------------------------------------

def thread_cpu_seconds(pid):
    """utime + stime of the process's main thread, or None once it has ended."""
    try:
        with open(f"/proc/{pid}/task/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    if fields[0] == "Z":
        return None
    return (int(fields[11]) + int(fields[12])) / TICK


def web_processes(pid):
    found = []
    for p in [p for p in os.listdir("/proc") if p.isdigit()]:
        try:
            with open(f"/proc/{p}/stat") as f:
                after = f.read().rsplit(")", 1)
            comm = open(f"/proc/{p}/comm").read().strip()
        except OSError:
            continue
        if int(after[1].split()[1]) == pid and comm.startswith("WebKitWebProces"):
            found.append(int(p))
    return found


def anon_pss_mb(pids):
    total = 0
    for p in pids:
        try:
            for line in open(f"/proc/{p}/smaps_rollup"):
                if line.startswith("Pss_Anon:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


class Bench(h.Session):
    def __init__(self, args):
        self.args = args
        self.name = "floor_bench"
        self.work = os.path.abspath(args.work)
        self.procs, self.clients, self.sites, self.failures = [], [], [], []
        self.client = None
        self.display = None
        self.app = os.path.join(self.work, "app")

    def prepare(self, url):
        """A fresh scratch home and client folder for one start, X left running."""
        shutil.rmtree(os.path.join(self.work, "app"), ignore_errors=True)
        shutil.rmtree(os.path.join(self.work, "home"), ignore_errors=True)
        self.app = os.path.join(self.work, "app")
        self.home = os.path.join(self.work, "home")
        for d in (self.app, os.path.join(self.home, ".config")):
            os.makedirs(d)
        self.exe = os.path.join(self.app, os.path.basename(self.args.exe))
        shutil.copy(self.args.exe, self.exe)
        open(os.path.join(self.app, "调试模式.txt"), "w").close()
        with open(os.path.join(self.app, "地址配置.txt"), "w", encoding="utf-8") as f:
            f.write(url + "\n")

    def visible_window(self, pid):
        for w in self.xdo("search", "--onlyvisible", "--pid", str(pid)).split():
            g = self.geometry(w)
            if g and g[2] >= 900 and g[3] >= 580:
                return w
        return None

    def one_start(self, kind, site):
        self.prepare(site.url)
        served_before = site.count()
        cmd = [self.exe] if kind == "client" else [self.args.bare, site.url]
        asked = time.time()
        p = subprocess.Popen(cmd, env=self.client_env(), cwd=self.app, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            return self.measure(kind, p, asked, site, served_before)
        finally:
            if p.poll() is None:
                p.kill()
            p.wait()

    def measure(self, kind, p, asked, site, served_before):
        r = {}
        window = None
        end = time.time() + 30
        while not window and time.time() < end:
            window = self.visible_window(p.pid)
            if not window:
                time.sleep(0.01)
        if not window:
            raise RuntimeError(f"{kind}: no window within 30 s")
        r["on_screen"] = (time.time() - asked) * 1000
        end = time.time() + 30
        while site.count() - served_before < 1 + IMAGES and time.time() < end:
            time.sleep(0.05)
        time.sleep(2.0)
        r["anon_pss"] = anon_pss_mb(web_processes(p.pid))
        if kind == "client":
            log = self.log()
            r["log"] = {k: h.ms_of(log, t) for k, t in (("loop", "事件循环启动"),
                                                          ("loaded", "页面完成 about:blank"),
                                                          ("reveal", "首屏已渲染"))}
        before = thread_cpu_seconds(p.pid)
        self.xdo("windowactivate", "--sync", window)
        pressed = time.time()
        self.xdo("key", "--clearmodifiers", "alt+F4")
        last = before
        while p.poll() is None and time.time() < pressed + 15:
            now = thread_cpu_seconds(p.pid)
            if now is None:
                break
            last = now
            time.sleep(0.01)
        p.wait(15)
        r["close"] = (time.time() - pressed) * 1000
        r["close_cpu"] = (last - before) * 1000
        return r


def median(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else float("nan")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--exe", default=os.path.join(ROOT, "build", "linux", "src", "app", "orvane-client"))
    p.add_argument("--bare", default=os.path.join(ROOT, "build", "linux", "tests", "bench", "floor",
                                                  "bare_webkit_window"))
    p.add_argument("--work", default="/tmp/qmk-floor-bench")
    args = p.parse_args()
    for path in (args.exe, args.bare):
        if not os.access(path, os.X_OK):
            sys.exit(f"floor_bench: {path} is missing (build the linux preset)")
    args.exe, args.bare = os.path.abspath(args.exe), os.path.abspath(args.bare)
    h.ensure_isolated()
    b = Bench(args)
    site = BenchSite()
    print(f"page {len(site.pages['/'][1]) / 1024:.0f} KB + {IMAGES} images, {args.rounds} rounds")
    b.start_x()
    runs = {"client": [], "bare": []}
    try:
        for kind in ("client", "bare"):
            b.one_start(kind, site)  # warm-up: fills the file cache, left out
        for n in range(args.rounds):
            order = ("client", "bare") if n % 2 == 0 else ("bare", "client")
            for kind in order:
                r = b.one_start(kind, site)
                runs[kind].append(r)
                extra = ""
                if "log" in r:
                    extra = "  log: loop {loop} ms, loading page finished {loaded} ms, reveal {reveal} ms".format(**r["log"])
                print(f"round {n + 1} {kind:6}: on screen {r['on_screen']:6.0f} ms, web process anon PSS "
                      f"{r['anon_pss']:6.1f} MB, close {r['close']:5.0f} ms ({r['close_cpu']:4.0f} ms CPU)" + extra,
                      flush=True)
    finally:
        b.teardown()
        site.server.shutdown()
    print()
    print(f"{'median':32} {'client':>10} {'bare':>10} {'ratio':>7}")
    for key, label, unit in (("on_screen", "exec -> on screen", "ms"), ("anon_pss", "web process anon PSS", "MB"),
                             ("close", "close -> exit", "ms"), ("close_cpu", "CPU during close", "ms")):
        c, bare = median(runs["client"], key), median(runs["bare"], key)
        ratio = c / bare if bare else float("inf")
        print(f"{label + ' (' + unit + ')':32} {c:10.1f} {bare:10.1f} {ratio:7.2f}")
    for key in ("loop", "loaded", "reveal"):
        values = [r["log"][key] for r in runs["client"] if r["log"].get(key) is not None]
        if values:
            print(f"client log, banner -> {key}: median {statistics.median(values):.0f} ms")


if __name__ == "__main__":
    main()
