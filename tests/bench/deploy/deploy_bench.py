#!/usr/bin/env python3
"""Benchmark (figures, not a test): the release executable's size, and the client process's
own working set and private bytes under Wine with the stand-in runtime, measured once the
home navigation has started.

    python3 tests/bench/deploy/deploy_bench.py \\
        --exe build/release/OrvaneClient.exe \\
        --standin <stand-in runtime DLL from the windows tree> \\
        --probe build/windows/tests/bench/deploy/process_memory_probe.exe

The client probes public addresses, so it only ever runs in an isolated network namespace:
the script re-runs itself under `unshare -n` (with lo up) and refuses to start the client
when any interface besides lo is present. The home server is a loopback listener.
"""

import argparse
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

LOG = "客户端诊断.log"


def isolated():
    return sorted(os.listdir("/sys/class/net")) == ["lo"]


def reexec_isolated():
    if isolated():
        return
    if os.environ.get("QMK_BENCH_IN_NAMESPACE"):
        sys.exit("deploy_bench: not isolated even inside the namespace; not starting the client")
    env = dict(os.environ, QMK_BENCH_IN_NAMESPACE="1")
    cmd = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
           sys.executable, *sys.argv]
    sys.exit(subprocess.run(cmd, env=env).returncode)


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><title>home</title><p>home"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--prefix", default="build/windows/wineprefix-bench")
    parser.add_argument("--display", default=":67")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds between the home navigation and the measurement")
    args = parser.parse_args()
    reexec_isolated()

    size = os.path.getsize(args.exe)
    print(f"exe size: {size} bytes ({size / 1024:.1f} KB)")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    home = f"http://127.0.0.1:{server.server_address[1]}/"

    run_dir = tempfile.mkdtemp(prefix="qmk-bench-")
    shutil.copy(args.exe, os.path.join(run_dir, "OrvaneClient.exe"))
    shutil.copy(args.standin, os.path.join(run_dir, "WebView2Loader.dll"))
    open(os.path.join(run_dir, "调试模式.txt"), "wb").close()
    with open(os.path.join(run_dir, "地址配置.txt"), "w", encoding="utf-8") as f:
        f.write(home + "\n")

    prefix = os.path.abspath(args.prefix)
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    xvfb = None
    if not env.get("DISPLAY"):
        xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        env["DISPLAY"] = args.display
        time.sleep(1)
    try:
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run(["wine", "wineboot", "-i"], env=env, capture_output=True)
        win_exe = "Z:" + os.path.join(run_dir, "OrvaneClient.exe").replace("/", "\\")
        client = subprocess.Popen(["wine", win_exe], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        log = os.path.join(run_dir, LOG)

        def navigated():
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    return ("发起首页导航 " + home) in f.read()
            except OSError:
                return False

        if not wait_for(navigated, 90):
            sys.exit("deploy_bench: no home navigation in the log within 90 s")
        time.sleep(args.settle)
        probe = subprocess.run(["wine", os.path.abspath(args.probe), "OrvaneClient.exe"],
                               env=env, capture_output=True, text=True)
        for line in probe.stdout.splitlines():
            fields = dict(part.split("=") for part in line.split())
            ws, private = int(fields["working_set"]), int(fields["private"])
            print(f"client pid {fields['pid']}: working set {ws} bytes ({ws / 2**20:.1f} MB), "
                  f"private bytes {private} bytes ({private / 2**20:.1f} MB)")
        if probe.returncode != 0:
            print("deploy_bench: the client process was not found", file=sys.stderr)
        client.terminate()
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        if xvfb:
            xvfb.terminate()
        server.shutdown()
        shutil.rmtree(run_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
