#!/usr/bin/env python3
"""End-to-end scenarios of the runtime the client starts: one per CTest entry.

    scenarios_runtime.py --scenario NAME --exe OrvaneClient.exe --standin WebView2Loader.dll
                         --marker-dll marker.dll --probe dialog_probe.exe --work DIR
                         --prefix WINEPREFIX --shots DIR
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402


def served(s):
    """A home server on a free loopback port; returns (url, listener)."""
    port = h.free_port()
    listener = h.Listener(port)
    listener.start()
    return f"http://127.0.0.1:{port}/", listener


def run_to_home(s, env=None):
    """Starts the client, waits until it asked for the home page, closes it."""
    s.start_client(env=env)
    s.wait_log("发起首页导航", 20)
    sc.close_and_wait(s)


def planted_loader(s):
    """A WebView2Loader.dll beside the exe (as a page's download could put it there) is never
    loaded: the client starts through the discovery as if it were not there."""
    url, listener = served(s)
    try:
        s.setup(home_url=url)
        markers = os.path.join(s.work, "markers")
        os.makedirs(markers)
        shutil.copy(s.args.marker_dll, os.path.join(s.app, "WebView2Loader.dll"))
        marker_env = {"QMK_MARKER_DIR": h.to_windows(markers)}

        # The marker works: loading the same file on purpose leaves it.
        probe_dir = os.path.join(s.work, "probe")
        os.makedirs(probe_dir)
        shutil.copy(s.args.marker_dll, os.path.join(probe_dir, "WebView2Loader.dll"))
        subprocess.run(["wine", "rundll32", h.to_windows(os.path.join(probe_dir, "WebView2Loader.dll")) + ",Probe"],
                       env=s.wine_env(marker_env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proof = os.path.join(markers, "WebView2Loader.dll.loaded")
        if not s.check(os.path.exists(proof), "the marker DLL leaves its mark when it is loaded"):
            return
        os.remove(proof)

        run_to_home(s, marker_env)
        got = s.wait_journal("call", "CreateWebViewEnvironmentWithOptionsInternal", "check=1 type=0")
        s.check(got is not None, "started through the discovery")
        s.check(not os.path.exists(proof), "the planted WebView2Loader.dll was not loaded")
    finally:
        listener.stop()


SCENARIOS = {f.__name__: f for f in (planted_loader,)}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    p.add_argument("--exe", required=True)
    p.add_argument("--standin", required=True)
    p.add_argument("--marker-dll", required=True)
    p.add_argument("--probe", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--prefix", required=True)
    p.add_argument("--shots", required=True)
    args = p.parse_args()
    args.recording_cmd = ""
    h.ensure_isolated()
    h.Session(args, args.scenario).run(SCENARIOS[args.scenario])


if __name__ == "__main__":
    main()
