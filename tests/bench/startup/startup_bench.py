#!/usr/bin/env python3
"""Benchmark (figures, not a test): the client's own start-up cost under Wine with the
stand-in runtime, beside a bare Win32 window program started the same way in the same run.

    python3 tests/bench/startup/startup_bench.py [--runs 7] \\
        [--exe build/release/src/app/OrvaneClient.exe] \\
        [--standin build/windows/standin/WebView2Loader.dll] \\
        [--bare build/windows/tests/bench/startup/bare_window_start.exe]

For each run it prints, in milliseconds from the moment the process was asked for (the
`wine` command, as a user's double click is for Windows): the client's environment-creation
call and its controller-creation request (both from the stand-in's journal, on the same wall
clock), and the bare program's window. Then the medians, and the client's figures less the
bare program's median: what the client itself adds before the core is asked for. Run one
warm-up of each first, which the figures leave out (Wine's first start fills caches).

The client probes public addresses, so it only ever runs in an isolated network namespace;
namespace, X server, window manager and the prefix's wineserver are the end-to-end
harness's. Each client run is ended by a kill once its controller was requested: a normal
close would leave its cleanup holding the data folder, and the next start would wait for it.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "client"))
import e2e_harness as h  # noqa: E402


def first_call(journal, name):
    for t, kind, fields in journal:
        if kind == "call" and fields and fields[0] == name:
            return t
    return None


def client_run(s):
    open(s.journal_path, "w").close()
    asked = time.time() * 1000
    s.start_client()
    try:
        found = s.wait_until(lambda: first_call(s.journal(), "CreateCoreWebView2Controller"), 60,
                             "the controller request")
        if not found:
            sys.exit("startup_bench: no controller request within 60 s")
        journal = s.journal()
        env = first_call(journal, "CreateWebViewEnvironmentWithOptionsInternal")
        return env - asked, found - asked
    finally:
        s.client.kill()
        s.client.wait()
        s.client = None


def bare_run(s, bare):
    asked = time.time() * 1000
    r = subprocess.run(["wine", h.to_windows(bare)], env=s.wine_env(), capture_output=True,
                       text=True, timeout=60)
    for line in r.stdout.splitlines():
        if line.startswith("window="):
            return int(line[len("window="):]) - asked
    sys.exit(f"startup_bench: the bare program printed no window time ({r.returncode})")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", default=os.path.join(ROOT, "build/release/src/app/OrvaneClient.exe"))
    p.add_argument("--standin", default=os.path.join(ROOT, "build/windows/standin/WebView2Loader.dll"))
    p.add_argument("--bare", default=os.path.join(
        ROOT, "build/windows/tests/bench/startup/bare_window_start.exe"))
    p.add_argument("--prefix", default=os.path.join(ROOT, "build/windows/wineprefix-bench"))
    p.add_argument("--work", default=os.path.join(ROOT, "build/windows/bench-startup"))
    p.add_argument("--runs", type=int, default=7)
    args = p.parse_args()
    args.recording_cmd = ""
    for name in ("exe", "standin", "bare"):
        if not os.path.isfile(getattr(args, name)):
            sys.exit(f"startup_bench: no {name} at {getattr(args, name)}")
    h.ensure_isolated()

    size = os.path.getsize(args.exe)
    print(f"exe {args.exe}: {size} bytes ({size / 1024:.1f} KB)", flush=True)
    port = h.free_port()
    listener = h.Listener(port)
    listener.start()
    s = h.Session(args, "startup_bench")
    try:
        s.setup(home_url=f"http://127.0.0.1:{port}/")
        client_run(s)
        bare_run(s, args.bare)
        envs, controllers, bares = [], [], []
        for i in range(args.runs):
            env, controller = client_run(s)
            bare = bare_run(s, args.bare)
            envs.append(env)
            controllers.append(controller)
            bares.append(bare)
            print(f"run {i + 1}: client environment call {env:.0f} ms, controller request "
                  f"{controller:.0f} ms; bare window {bare:.0f} ms", flush=True)
        env_m, ctl_m, bare_m = (statistics.median(x) for x in (envs, controllers, bares))
        print(f"median of {args.runs}: environment call {env_m:.0f} ms, controller request "
              f"{ctl_m:.0f} ms, bare window {bare_m:.0f} ms")
        print(f"the client's own cost beyond the bare window: {env_m - bare_m:.0f} ms to the "
              f"environment call, {ctl_m - bare_m:.0f} ms to the controller request")
    finally:
        s.teardown()
        listener.stop()


if __name__ == "__main__":
    main()
