#!/usr/bin/env python3
"""Benchmark (figures, not a test): the release executable's size, and the client process's
own working set and private bytes under Wine with the stand-in runtime, measured once the
home navigation has completed.

    python3 tests/bench/deploy/deploy_bench.py \\
        [--exe build/release/src/app/OrvaneClient.exe] \\
        [--standin build/windows/standin/WebView2Loader.dll] \\
        [--probe build/windows/tests/bench/deploy/process_memory_probe.exe]

The client probes public addresses, so it only ever runs in an isolated network namespace.
Namespace, X server, window manager and the prefix's wineserver (started inside the
namespace) are the end-to-end harness's; the home server is a loopback listener.
"""

import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "client"))
import e2e_harness as h  # noqa: E402


def measure(s, probe):
    """[(pid, working set, private bytes, source of the private figure)] of every process
    named OrvaneClient.exe, as Windows reports them to another process."""
    r = subprocess.run(["wine", h.to_windows(probe), "OrvaneClient.exe"], env=s.wine_env(),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    rows = []
    for line in r.stdout.splitlines():
        fields = dict(part.split("=", 1) for part in line.split())
        private, source = int(fields["private"]), "PrivateUsage"
        if private == 0:
            # Wine leaves PrivateUsage empty for another process; the commit charge is the
            # figure Windows documents as the same.
            private, source = int(fields["commit"]), "PagefileUsage"
        rows.append((fields["pid"], int(fields["working_set"]), private, source))
    return rows


def linux_view():
    """(VmRSS, RssAnon) in bytes of the Linux process running OrvaneClient.exe: a check on
    Wine's figures from the side of the kernel."""
    for pid in [p for p in os.listdir("/proc") if p.isdigit()]:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
            if not argv0.lower().endswith(b"orvaneclient.exe"):
                continue
            with open(f"/proc/{pid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            return tuple(int(status[key].split()[0]) * 1024 for key in ("VmRSS", "RssAnon"))
        except (OSError, KeyError, ValueError):
            continue
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", default=os.path.join(ROOT, "build/release/src/app/OrvaneClient.exe"))
    p.add_argument("--standin", default=os.path.join(ROOT, "build/windows/standin/WebView2Loader.dll"))
    p.add_argument("--probe", default=os.path.join(
        ROOT, "build/windows/tests/bench/deploy/process_memory_probe.exe"))
    p.add_argument("--prefix", default=os.path.join(ROOT, "build/windows/wineprefix-bench"))
    p.add_argument("--work", default=os.path.join(ROOT, "build/windows/bench-deploy"))
    p.add_argument("--settle", type=float, default=3.0,
                   help="seconds between the completed home navigation and the measurement")
    args = p.parse_args()
    args.recording_cmd = ""
    for name in ("exe", "standin", "probe"):
        if not os.path.isfile(getattr(args, name)):
            sys.exit(f"deploy_bench: no {name} at {getattr(args, name)}")
    h.ensure_isolated()

    size = os.path.getsize(args.exe)
    print(f"exe size: {size} bytes ({size / 1024:.1f} KB)", flush=True)

    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    listener = h.Listener(port)
    listener.start()
    s = h.Session(args, "deploy_bench")
    try:
        s.setup(home_url=url)
        s.start_client()
        if not s.wait_journal("event", "NavigationCompleted", url, timeout=60):
            sys.exit("deploy_bench: the home navigation did not complete within 60 s")
        time.sleep(args.settle)
        rows = measure(s, args.probe)
        if not rows:
            sys.exit("deploy_bench: the client process was not found")
        for pid, ws, private, source in rows:
            print(f"client pid {pid} after the home navigation (+{args.settle:.0f} s): "
                  f"working set {ws} bytes ({ws / 2**20:.1f} MB), "
                  f"private bytes {private} bytes ({private / 2**20:.1f} MB, {source})",
                  flush=True)
        linux = linux_view()
        if linux:
            print(f"same process seen by Linux: VmRSS {linux[0] / 2**20:.1f} MB, "
                  f"RssAnon {linux[1] / 2**20:.1f} MB", flush=True)
        s.command("close")
        code = s.wait_exit(20)
        print(f"client exit code after close: {code}")
    finally:
        s.teardown()
        listener.stop()


if __name__ == "__main__":
    main()
