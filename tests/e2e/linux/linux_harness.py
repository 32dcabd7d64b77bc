"""The Linux client against the real browser engine, under Xvfb + openbox, in an isolated
network namespace.

Everything is started by the scenario itself and ended again: the namespace (the process
re-runs itself under `unshare -n` when it is not isolated yet), the X server, the window
manager, a scratch home with its own XDG folders (so the engine's caches, the Save dialog's
starting folder and the desktop's settings are the scenario's own), and loopback test sites
whose pages drive the engine the way a user's page would and report back what they saw.
The client is a copy of the built binary in a scratch folder, with the address file and the
debug marker beside it, so its data directory is the scenario's own as well; its log is in
the scratch home's state folder.
"""

import argparse
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "client"))
import e2e_harness as base  # noqa: E402  (namespace check, X start, log format, verdicts)

SKIP = base.SKIP
TITLE = base.TITLE
LOG_NAME = base.LOG_NAME
BANNER = "========== 新启动 =========="
SAVE_TITLE = "保存下载的文件"
free_port = base.free_port
ensure_isolated = base.ensure_isolated


class Site:
    """A loopback web site: `pages` maps a path (without query) to (content type, body) or
    (content type, body, seconds to wait before answering); every POST to /report is kept,
    in arrival order, as the parsed JSON the page sent. `host` is another loopback address
    for a second site of another origin (an attacker's)."""

    def __init__(self, port, pages, host="127.0.0.1"):
        self.host = host
        self.port = port
        self.pages = dict(pages)
        self.requests = []
        self.reports = []
        self.server = None
        self.lock = threading.Lock()

    @property
    def url(self):
        return f"http://{self.host}:{self.port}/"

    def start(self):
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with site.lock:
                    site.requests.append(self.path)
                page = site.pages.get(self.path.split("?")[0])
                if page is None:
                    self.send_error(404)
                    return
                kind, body = page[:2]
                if len(page) > 2:
                    time.sleep(page[2])
                body = body.encode("utf-8") if isinstance(body, str) else body
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length).decode("utf-8", errors="replace")
                try:
                    value = json.loads(data)
                except ValueError:
                    value = {"unparsed": data}
                with site.lock:
                    site.reports.append(value)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer((self.host, self.port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def report(self, key):
        """The last report that carries `key`, or None."""
        with self.lock:
            found = [r for r in self.reports if isinstance(r, dict) and key in r]
        return found[-1] if found else None


class Silent:
    """A loopback server that accepts every connection and never answers: a load from it
    neither fails nor finishes."""

    def __init__(self, port):
        self.port = port
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.held = []
        self.open = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self.open:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def stop(self):
        self.open = False
        for c in self.held:
            c.close()
        self.sock.close()


# A page reports to the test through this; `keepalive` lets a report sent while the page
# is being replaced still arrive.
REPORT_JS = """
function qmkReport(value) {
  fetch('/report', {method: 'POST', body: JSON.stringify(value), keepalive: true});
}
"""


def page(body, script=""):
    """A whole-window page: the click target fills the view, so a click anywhere on the
    window is a user gesture on `body`'s first element."""
    return ("text/html; charset=utf-8",
            "<!doctype html><html><head><meta charset='utf-8'><title>site</title>"
            "<style>html,body{margin:0;height:100%} .full{display:block;width:100%;height:100%;"
            "border:0;font-size:40px}</style></head><body>" + body +
            "<script>" + REPORT_JS + script + "</script></body></html>")


def log_runs(lines):
    """The log split into runs at each start banner: [[(ms, message)], ...]."""
    runs = []
    for ms, msg in lines:
        if msg == BANNER or not runs:
            runs.append([])
        runs[-1].append((ms, msg))
    return runs


def ms_of(log, text):
    for ms, msg in log:
        if text in msg:
            return ms
    return None


def count(log, text):
    return len([1 for _, msg in log if text in msg])


CLOSE_LINE = "收到关闭请求，开始收尾"

class Session(base.Session):
    """The X side and the verdicts come from the Windows scenarios' session; the client,
    its folders and its environment are Linux ones."""

    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.work = os.path.abspath(args.work)
        self.procs = []
        self.client = None
        self.clients = []
        self.display = None
        self.failures = []
        self.sites = []
        self.app = os.path.join(self.work, "app")

    def setup(self, home_url, debug=True):
        shutil.rmtree(self.work, ignore_errors=True)
        self.app = os.path.join(self.work, "app")
        self.home = os.path.join(self.work, "home")
        self.downloads = os.path.join(self.home, "Downloads")
        for d in (self.app, self.downloads, os.path.join(self.home, ".config")):
            os.makedirs(d)
        self.exe = os.path.join(self.app, os.path.basename(self.args.exe))
        shutil.copy(self.args.exe, self.exe)
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        if debug:
            open(os.path.join(self.app, "调试模式.txt"), "w").close()
        with open(os.path.join(self.app, "地址配置.txt"), "w", encoding="utf-8") as f:
            f.write(home_url + "\n")
        self.start_x()

    def site(self, pages, port=None, start=True, host="127.0.0.1"):
        s = Site(port or free_port(), pages, host)
        self.sites.append(s)
        return s.start() if start else s

    def client_env(self):
        env = self.x_env()
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                  "ALL_PROXY", "no_proxy", "NO_PROXY", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                  "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(k, None)
        # No portal and no session bus: the Save dialog is GTK's own, which xdotool can
        # drive, and no accessibility bus is looked for.
        env.update(HOME=self.home, GTK_USE_PORTAL="0", NO_AT_BRIDGE="1", LANG="C.UTF-8")
        return env

    def start_client(self):
        self.started = time.time()
        p = subprocess.Popen([self.exe], env=self.client_env(), cwd=self.app,
                             stdout=open(os.path.join(self.work, f"client{len(self.clients)}.out"), "w"),
                             stderr=subprocess.STDOUT)
        self.clients.append(p)
        self.client = self.client or p
        return p

    def log(self):
        """This scenario's diagnostics log: in the scratch home's state folder, where it
        outlives the data directory."""
        return base.parse_log(os.path.join(self.home, ".local", "state", "orvane-client", LOG_NAME))

    def journal(self):
        return []

    def run_log(self, index=0):
        runs = log_runs(self.log())
        return runs[index] if len(runs) > index else []

    def data_dir(self, run=None):
        """The data directory the client names in its start line."""
        for _, msg in run if run is not None else self.run_log(0):
            if msg.startswith("首页=") and " 数据目录=" in msg:
                return msg.split(" 数据目录=", 1)[1].rsplit(" exe=", 1)[0]
        return None

    def wait_exit(self, timeout, proc=None):
        try:
            return (proc or self.client).wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def teardown(self):
        for p in self.clients:
            if p.poll() is None:
                p.kill()
                p.wait(5)
        for s in self.sites:
            s.stop()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    def finish(self):
        if self.failures:
            for i, c in enumerate(self.clients):
                out = os.path.join(self.work, f"client{i}.out")
                if os.path.exists(out):
                    print(f"---- client {i} output (last 30 lines) ----")
                    print("".join(open(out, errors="replace").readlines()[-30:]))
        return super().finish()

    # ---- X -------------------------------------------------------------------------

    def xdo(self, *args):
        # Bounded: "windowactivate --sync" waits for ever on a window that has gone.
        try:
            return subprocess.run(["xdotool"] + list(args), env=self.x_env(), capture_output=True,
                                  text=True, timeout=20).stdout
        except subprocess.TimeoutExpired:
            return ""

    def geometry(self, window):
        """(x, y, width, height) of a window, or None."""
        out = self.xdo("getwindowgeometry", "--shell", window)
        v = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])
        except (KeyError, ValueError):
            return None

    def main_window(self):
        """The client's visible top-level window titled APP_TITLE that is window-sized (the
        error dialogs carry the same title but are small)."""
        for w in self.windows(visible=True):
            g = self.geometry(w)
            if g and g[2] >= 900 and g[3] >= 580:
                return w
        return None

    def dialog(self, title):
        out = self.xdo("search", "--onlyvisible", "--name", "^" + title + "$")
        ids = out.split()
        return ids[0] if ids else None

    def click_window(self, window, fx=0.5, fy=0.5):
        """A real click at the fraction (fx, fy) of the window, the middle unless told: the
        page sees a user gesture."""
        x, y, w, h = self.geometry(window)
        self.xdo("windowactivate", "--sync", window)
        self.move_pointer(x + int(w * fx), y + int(h * fy))
        # The engine learns of the pointer through its own process: a press that follows
        # the motion at once may be taken before the motion (no state of it is visible here).
        time.sleep(0.1)
        self.xdo("click", "1")

    def move_pointer(self, x, y):
        """Moves the pointer and returns once the server reports it there. Not xdotool's
        --sync: a pointer already at the spot never reports the motion it waits for
        (measured: 15 s until xdotool gives up)."""
        self.xdo("mousemove", str(x), str(y))
        self.wait_until(lambda: self.pointer() == (x, y), 5, f"the pointer at {x},{y}")

    def pointer(self):
        """(x, y) of the pointer on the screen, or None."""
        v = dict(f.split(":", 1) for f in self.xdo("getmouselocation").split() if ":" in f)
        try:
            return int(v["x"]), int(v["y"])
        except (KeyError, ValueError):
            return None

    def wait_active(self, window, timeout=10):
        """Returns once `window` (a dialog, say) is the active window, so keys go to it."""
        return self.wait_until(lambda: self.xdo("getactivewindow").strip() == window, timeout,
                               f"window {window} active")

    def keys(self, window, *keys):
        self.xdo("windowactivate", "--sync", window)
        self.xdo("key", "--clearmodifiers", *keys)

    def type_text(self, window, text):
        self.xdo("windowactivate", "--sync", window)
        self.xdo("type", "--delay", "20", text)

    def close_window(self, window):
        """The user's close: the window manager's Alt+F4 asks the window to close
        (WM_DELETE_WINDOW); xdotool's windowclose would destroy it outright. On a busy
        machine a key can miss the window it was meant for, so it is pressed again (at most
        twice more) when the client has not logged the close request within 3 s."""
        for _ in range(3):
            self.keys(window, "alt+F4")
            deadline = time.time() + 3
            while time.time() < deadline:
                if any(CLOSE_LINE in m for _, m in self.log()):
                    return
                time.sleep(0.1)

    def set_clipboard(self, text, target=None):
        """Owns the X clipboard with `text`: as text in xclip's usual targets, or the bytes
        under `target` alone. xclip stays as the owner until another program takes it."""
        data = text.encode("utf-8") if isinstance(text, str) else text
        kind = ["-t", target] if target else []
        p = subprocess.Popen(["xclip", "-selection", "clipboard"] + kind + ["-i", "-quiet"],
                             env=self.x_env(), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        p.stdin.write(data)
        p.stdin.close()
        self.procs.append(p)
        # xclip owns the selection once it has read its input; until then a paste would
        # find the previous owner's text.
        wanted = target or "UTF8_STRING"
        self.wait_until(lambda: self.clipboard_bytes(wanted) == data, 10,
                        f"the clipboard holding the new {wanted}")
        # Scenarios set the clipboard right after the home page's load and then click: a
        # page only just finished takes no click until it has been laid out, which nothing
        # reports (measured: without this pause the first click is lost).
        time.sleep(0.3)

    def clipboard_bytes(self, target):
        """What the clipboard's owner gives for `target`, or None."""
        r = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"],
                           env=self.x_env(), capture_output=True, timeout=5)
        return r.stdout if r.returncode == 0 else None

    def set_clipboard_file(self, path, target):
        with open(path, "rb") as f:
            self.set_clipboard(f.read(), target)

    def clipboard(self):
        """The X clipboard's text, or None when it has none."""
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.x_env(),
                           capture_output=True, timeout=5)
        return r.stdout.decode("utf-8", errors="replace") if r.returncode == 0 else None

    def pixel(self, shot, x, y):
        return subprocess.run(["convert", shot, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                              capture_output=True, text=True).stdout.strip()


def run_scenario(scenarios, session=None):
    """The command line of every scenario file, `--scenario NAME --exe CLIENT --work DIR
    --shots DIR`: runs the named scenario, isolated from the network, in a session of
    `session`'s kind (Session unless told), and exits with its verdict."""
    p = argparse.ArgumentParser()
    p.add_argument("--scenario", required=True, choices=sorted(scenarios))
    p.add_argument("--exe", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--shots", required=True)
    args = p.parse_args()
    ensure_isolated()
    (session or Session)(args, args.scenario).run(scenarios[args.scenario])
