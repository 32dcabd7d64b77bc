"""The shipping executable under Wine + Xvfb + openbox, in an isolated network namespace.

Everything here is started by the scenario itself and ended again: the namespace (the
process re-runs itself under `unshare -n` when it is not isolated yet), the X server, the
window manager, a Wine prefix of its own with its own wineserver (started inside the
namespace: Wine creates sockets in the wineserver, so a server from outside would give the
client the open network), loopback HTTP listeners standing in for the home server, and the
stand-in WebView2 runtime, whose journal and command file the scenarios read and write.
"""

import http.server
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

SKIP = 77
TITLE = "Orvane（QuillmarkNet）"
LOG_NAME = "客户端诊断.log"
STANDIN_VERSION = "138.0.3351.48"
# Where the client's discovery reads the installed runtime's folder (the 32-bit view, as
# the runtime's own updater writes it).
CLIENT_STATE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def only_loopback():
    """True when this process's network namespace has no interface but lo (read from
    /proc/net/dev, which is per namespace; nothing is sent anywhere)."""
    with open("/proc/net/dev") as f:
        names = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    return names == ["lo"]


def loopback_up():
    try:
        with open("/sys/class/net/lo/operstate") as f:
            state = f.read().strip()
        with open("/sys/class/net/lo/flags") as f:
            flags = int(f.read().strip(), 16)
    except OSError:
        return False
    return state != "down" and bool(flags & 0x1)


def ensure_isolated():
    if only_loopback():
        # Inside a user namespace of its own (the arm64 run) the test may not change the
        # interface, which its parent has brought up already.
        if not loopback_up():
            subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    if os.environ.get("QMK_E2E_IN_NAMESPACE"):
        print("SKIP: still not isolated after unshare -n", flush=True)
        sys.exit(SKIP)
    try:
        allowed = subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        allowed = False
    if not allowed:
        print("SKIP: cannot isolate the network (unshare -n refused); the client is never "
              "run in the open network", flush=True)
        sys.exit(SKIP)
    env = dict(os.environ, QMK_E2E_IN_NAMESPACE="1")
    r = subprocess.run(["unshare", "-n", sys.executable] + sys.argv, env=env)
    sys.exit(r.returncode)


def to_windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Listener:
    """A loopback HTTP server that answers every GET with a small page."""

    def __init__(self, port):
        self.port = port
        self.server = None

    def start(self):
        class Quiet(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b"<html><body>home</body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Quiet)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


def parse_log(path):
    """[(ms since the run's first line, message)] of the diagnostics log."""
    if not os.path.exists(path):
        return []
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"\[(\d+)\] \+(\d+)ms (.*)$", line.rstrip("\n"))
            if m:
                out.append((int(m.group(2)), m.group(3)))
    return out


def unescape(field):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), field)


def parse_journal(path):
    """[(epoch ms, kind, [fields])] of the stand-in's journal."""
    if not os.path.exists(path):
        return []
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 2 and parts[0].isdigit():
                out.append((int(parts[0]), parts[1], [unescape(p) for p in parts[2:]]))
    return out


class Session:
    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.work = os.path.abspath(args.work)
        self.prefix = os.path.abspath(args.prefix)
        self.procs = []
        self.client = None
        self.display = None
        self.failures = []

    # ---- environment ---------------------------------------------------------------

    def setup(self, loader=True, debug=True, home_url=None):
        """loader: the stand-in is installed as the stable runtime, where the client's
        discovery finds it; without it the prefix has no runtime at all."""
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.app = os.path.join(self.work, "app")
        os.makedirs(self.app)
        shutil.copy(self.args.exe, os.path.join(self.app, "OrvaneClient.exe"))
        if debug:
            open(os.path.join(self.app, "调试模式.txt"), "w").close()
        if home_url:
            with open(os.path.join(self.app, "地址配置.txt"), "w", encoding="utf-8") as f:
                f.write(home_url + "\n")
        self.start_desktop()
        if loader:
            self.install_runtime()
        else:
            self.remove_runtime()

    # ---- the stand-in runtime --------------------------------------------------------

    def runtime_folder(self, name, standin=None):
        """<work>/runtimes/<name> holding the stand-in as EBWebView/x64/EmbeddedBrowserWebView.dll,
        the layout of an installed or a fixed-version runtime."""
        folder = os.path.join(self.work, "runtimes", name)
        dll_dir = os.path.join(folder, "EBWebView", "x64")
        os.makedirs(dll_dir, exist_ok=True)
        shutil.copy(standin or self.args.standin, os.path.join(dll_dir, "EmbeddedBrowserWebView.dll"))
        return folder

    def reg(self, *args):
        return subprocess.run(["wine", "reg"] + list(args), env=self.wine_env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def install_runtime(self, version=STANDIN_VERSION, key=CLIENT_STATE, standin=None):
        """The stand-in as an installed runtime of `version` under the channel key `key`."""
        folder = self.runtime_folder(version, standin)
        self.reg("add", key, "/v", "EBWebView", "/t", "REG_SZ", "/d", to_windows(folder), "/f",
                 "/reg:32")
        return folder

    def remove_runtime(self, key=CLIENT_STATE):
        # The prefix is shared by the scenarios: what one installed must not reach the next.
        self.reg("delete", key, "/f", "/reg:32")

    def start_desktop(self):
        """The stand-in's journal and command files, then X and Wine for the client."""
        self.journal_path = os.path.join(self.work, "journal.txt")
        self.commands_path = os.path.join(self.work, "commands.txt")
        self.cmd_record = os.path.join(self.work, "cmd_record.txt")
        open(self.commands_path, "w").close()
        self.start_x()
        self.start_wine()

    def start_x(self):
        r, w = os.pipe()
        x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.procs.append(x)
        self.display = ":" + number.decode().strip()
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.x_env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        self.wait_until(lambda: self.window_manager_ready() or wm.poll() is not None, 20,
                        "the window manager")

    def window_manager_ready(self):
        """True once a window manager has announced itself on the root window, which it
        does when it manages windows."""
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.x_env(),
                           capture_output=True, text=True, timeout=10)
        return "window id" in r.stdout

    def x_env(self):
        return dict(os.environ, DISPLAY=self.display)

    def wine_env(self, extra=None):
        env = self.x_env()
        env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                   QMK_STANDIN_JOURNAL=to_windows(self.journal_path),
                   QMK_STANDIN_COMMANDS=to_windows(self.commands_path),
                   QMK_CMD_RECORD=to_windows(self.cmd_record))
        overrides = "mscoree,mshtml="
        if self.args.recording_cmd:
            overrides += ";cmd.exe=n"
        env["WINEDLLOVERRIDES"] = overrides
        env.update(extra or {})
        return env

    def start_wine(self):
        env = self.wine_env()
        # A server of this prefix left from elsewhere would carry another namespace.
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        # -w returns once that server has ended (at once when none runs).
        subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL, timeout=30)
        if not os.path.exists(os.path.join(self.prefix, ".qmk-ready")):
            subprocess.run(["wine", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            # Chinese text in dialogs and titles: link Wine's dialog fonts to the system's CJK
            # font, so screenshots show the texts instead of boxes.
            for face in ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif"):
                subprocess.run(["wine", "reg", "add",
                                r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink",
                                "/v", face, "/t", "REG_MULTI_SZ", "/d",
                                "wqy-microhei.ttc,WenQuanYi Micro Hei", "/f"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env)
            open(os.path.join(self.prefix, ".qmk-ready"), "w").close()
        if self.args.recording_cmd:
            shutil.copy(self.args.recording_cmd,
                        os.path.join(self.prefix, "drive_c", "windows", "system32", "cmd.exe"))
        subprocess.run(["wineserver", "-p5"], env=env)
        self.check_wineserver_namespace()

    def check_wineserver_namespace(self):
        mine = os.readlink("/proc/self/ns/net")
        found = False
        for pid in [p for p in os.listdir("/proc") if p.isdigit()]:
            try:
                if not open(f"/proc/{pid}/comm").read().startswith("wineserver"):
                    continue
                env = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
                prefix = [e for e in env if e.startswith(b"WINEPREFIX=")]
                if prefix and prefix[0][len(b"WINEPREFIX="):].decode() == self.prefix:
                    found = True
                    if os.readlink(f"/proc/{pid}/ns/net") != mine:
                        print("SKIP: the prefix's wineserver runs outside this namespace", flush=True)
                        self.teardown()
                        sys.exit(SKIP)
            except OSError:
                continue
        if not found:
            raise RuntimeError("no wineserver for the scenario's prefix")

    def teardown(self):
        if self.client and self.client.poll() is None:
            self.client.kill()
        subprocess.run(["wineserver", "-k"], env=self.wine_env(), stderr=subprocess.DEVNULL)
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    # ---- the client ----------------------------------------------------------------

    def start_client(self, mode="", env=None):
        self.started = time.time()
        env = self.wine_env(dict(env or {}, QMK_STANDIN_MODE=mode))
        self.client = subprocess.Popen(["wine", os.path.join(self.app, "OrvaneClient.exe")],
                                       env=env, cwd=self.app, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)

    def wait_exit(self, timeout):
        try:
            return self.client.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def command(self, *fields):
        with open(self.commands_path, "a", encoding="utf-8") as f:
            f.write("\t".join(fields) + "\n")

    def log(self):
        return parse_log(os.path.join(self.app, LOG_NAME))

    def journal(self):
        return parse_journal(self.journal_path)

    def wait_until(self, predicate, timeout, what):
        end = time.time() + timeout
        while time.time() < end:
            value = predicate()
            if value:
                return value
            time.sleep(0.05)
        self.fail(f"timed out waiting for {what}")
        return None

    def wait_log(self, text, timeout=10, count=1):
        return self.wait_until(lambda: len([m for m in self.log() if text in m[1]]) >= count,
                               timeout, f"log line {text!r}")

    def wait_journal(self, kind, *prefix, timeout=10):
        def found():
            for t, k, f in self.journal():
                if k == kind and f[:len(prefix)] == list(prefix):
                    return (t, k, f)
            return None
        return self.wait_until(found, timeout, f"journal {kind} {prefix}")

    # ---- X -------------------------------------------------------------------------

    def windows(self, visible=True):
        cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", "^" + TITLE + "$"]
        out = subprocess.run(cmd, env=self.x_env(), capture_output=True, text=True).stdout
        return out.split()

    def xprop(self, window, prop, *format_args):
        return subprocess.run(["xprop", "-id", window] + list(format_args) + [prop], env=self.x_env(),
                              capture_output=True, text=True).stdout

    def screenshot(self, name):
        path = os.path.join(self.args.shots, name)
        subprocess.run(["import", "-display", self.display, "-window", "root", path],
                       stderr=subprocess.DEVNULL)
        return path

    def probe_dialog(self, caption, timeout_ms=15000, press=""):
        cmd = ["wine", self.args.probe, caption, str(timeout_ms)] + ([press] if press else [])
        r = subprocess.run(cmd, env=self.wine_env(), capture_output=True)
        if r.returncode != 0:
            return None
        lines = r.stdout.decode("utf-8", errors="replace").splitlines()
        info = {"caption": None, "owner": None, "texts": []}
        for line in lines:
            parts = line.split("\t")
            if parts[0] == "caption":
                info["caption"] = parts[1] if len(parts) > 1 else ""
            elif parts[0] == "owner":
                info["owner"] = parts[1]
            elif parts[0] == "child" and len(parts) >= 4:
                info["texts"].append(parts[3].replace("\x1f", "\n"))
        return info

    # ---- verdicts ------------------------------------------------------------------

    def check(self, condition, message):
        if not condition:
            self.fail(message)
        return condition

    def fail(self, message):
        print("FAIL:", message, flush=True)
        self.failures.append(message)

    def run(self, body):
        """Runs body(self) and exits with the session's verdict; a body that raises is a
        failure, reported with what happened so far."""
        try:
            body(self)
        except Exception as e:
            self.fail(f"exception: {e!r}")
        finally:
            result = self.finish()
            self.teardown()
        sys.exit(result)

    def finish(self):
        if self.failures:
            print("---- log ----")
            for ms, msg in self.log():
                print(f"+{ms}ms {msg[:160]}")
            print("---- journal (last 40) ----")
            for t, k, f in self.journal()[-40:]:
                print(t, k, " | ".join(x[:100] for x in f))
        print(f"{self.name}: {'FAILED' if self.failures else 'passed'}", flush=True)
        return 1 if self.failures else 0


def run_scenarios(scenarios, extra_args=(), session_prefix=""):
    """The command line every scenario file shares: picks one of `scenarios` (functions by
    name), checks the isolation, and runs it in a fresh session. `extra_args` names the
    further required paths a file needs (e.g. "--holder")."""
    p = argparse.ArgumentParser()
    p.add_argument("--scenario", required=True, choices=sorted(scenarios))
    for name in ("--exe", "--standin", "--probe", "--work", "--prefix", "--shots") + tuple(extra_args):
        p.add_argument(name, required=True)
    p.add_argument("--recording-cmd", default="")
    args = p.parse_args()
    ensure_isolated()
    Session(args, session_prefix + args.scenario).run(scenarios[args.scenario])
