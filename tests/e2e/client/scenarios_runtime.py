#!/usr/bin/env python3
"""End-to-end scenarios of the runtime the client starts: one per CTest entry.

    scenarios_runtime.py --scenario NAME --exe OrvaneClient.exe --standin WebView2Loader.dll
                         --standin-old old/WebView2Loader.dll --marker-dll marker.dll
                         --probe dialog_probe.exe --work DIR --prefix WINEPREFIX --shots DIR

The administrator's settings live in the prefix's registry (policies, channel entries) and
in the client's environment; every scenario removes what it set, also when it fails.
"""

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


def start_fresh(s, env=None):
    # The stand-in reads its command file from the start: a close meant for an earlier run
    # of the scenario would end this one at once.
    open(s.commands_path, "w").close()
    s.start_client(env=env)


def run_to_home(s, env=None):
    """Starts the client, waits until it asked for the home page, closes it. The log goes
    on across the runs of one scenario: this run's line is the one after the earlier ones."""
    before = len([1 for _, m in s.log() if "发起首页导航" in m])
    start_fresh(s, env)
    s.wait_log("发起首页导航", 20, count=before + 1)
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


RUNTIME_TOO_OLD = sc.RUNTIME_TOO_OLD
POLICIES = r"HKCU\Software\Policies\Microsoft\Edge\WebView2"
CLIENT_STATE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState"
BETA = CLIENT_STATE + r"\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
DEV = CLIENT_STATE + r"\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
CANARY = CLIENT_STATE + r"\{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
MINIMUM = "94.0.992.31"
ENV_CALL = "CreateWebViewEnvironmentWithOptionsInternal"


def clean_settings(s):
    s.reg("delete", POLICIES, "/f")
    for key in (BETA, DEV, CANARY):
        s.remove_runtime(key)


def policy(s, setting, name, value, kind="REG_SZ"):
    s.reg("add", POLICIES + "\\" + setting, "/v", name, "/t", kind, "/d", value, "/f")


def last_runtime_line(s):
    lines = [m for _, m in s.log() if m.startswith("浏览器内核 ")]
    return lines[-1] if lines else ""


def env_calls(s):
    return [f for _, k, f in s.journal() if k == "call" and f and f[0] == ENV_CALL]


def field(call, name):
    for f in call:
        if f.startswith(name + "="):
            return f[len(name) + 1:]
    return None


def with_clean_settings(body):
    def scenario(s):
        try:
            body(s)
        finally:
            clean_settings(s)
    scenario.__name__ = body.__name__
    return scenario


@with_clean_settings
def fixed_by_policy(s):
    """The administrator's Fixed Version folder, extra arguments and (ignored) user-data
    folder, all as policies for this executable or for every program."""
    url, listener = served(s)
    try:
        s.setup(loader=False, home_url=url)
        clean_settings(s)
        folder = s.runtime_folder("Fixed")  # no version in the name: read from the module
        elsewhere = os.path.join(s.work, "policy-udf")
        # An expandable string, as group policy may write a path with a variable in it.
        policy(s, "BrowserExecutableFolder", "OrvaneClient.exe", r"%QMK_RUNTIMES%\Fixed",
               "REG_EXPAND_SZ")
        policy(s, "AdditionalBrowserArguments", "*", "--proxy-server=http://127.0.0.1:9")
        policy(s, "UserDataFolder", "OrvaneClient.exe", h.to_windows(elsewhere))
        run_to_home(s, {"QMK_RUNTIMES": h.to_windows(os.path.dirname(folder))})
        calls = env_calls(s)
        if not s.check(len(calls) == 1, f"one environment created: {calls}"):
            return
        s.check(calls[0][1] == "check=1 type=1", f"fixed-version runtime type: {calls[0][1]}")
        s.check((field(calls[0], "args") or "").endswith(
            "--autoplay-policy=no-user-gesture-required --proxy-server=http://127.0.0.1:9"),
            f"policy arguments after the client's own: {field(calls[0], 'args')}")
        udf = field(calls[0], "udf") or ""
        s.check(udf.endswith("\\OrvaneClient") and "policy-udf" not in udf,
                f"the client's own data directory: {udf}")
        s.check(not os.path.exists(elsewhere), "nothing made in the policy's user-data folder")
        s.check(last_runtime_line(s) == f"浏览器内核 {h.STANDIN_VERSION} {h.to_windows(folder)}"
                "（来源：策略 BrowserExecutableFolder（当前用户））", last_runtime_line(s))
    finally:
        listener.stop()


@with_clean_settings
def environment_over_policy(s):
    """The environment variables win over the policies; a relative folder is beside the
    executable."""
    url, listener = served(s)
    try:
        s.setup(home_url=url)  # a stable runtime too: the fixed folder must still win
        clean_settings(s)
        local = os.path.join(s.app, "wv2", "fixed")
        os.makedirs(os.path.join(local, "EBWebView", "x64"))
        shutil.copy(s.args.standin, os.path.join(local, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        policy(s, "BrowserExecutableFolder", "*", r"C:\nowhere")
        policy(s, "AdditionalBrowserArguments", "*", "--from-policy")
        run_to_home(s, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "wv2\\fixed\\",
                        "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--from-environment"})
        calls = env_calls(s)
        if not s.check(len(calls) == 1, f"one environment created: {calls}"):
            return
        s.check(calls[0][1] == "check=1 type=1", f"fixed-version runtime type: {calls[0][1]}")
        args = field(calls[0], "args") or ""
        s.check(args.endswith(" --from-environment") and "--from-policy" not in args, args)
        s.check(last_runtime_line(s) == f"浏览器内核 {h.STANDIN_VERSION} {h.to_windows(local)}"
                "（来源：环境变量 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER）", last_runtime_line(s))
    finally:
        listener.stop()


@with_clean_settings
def channels(s):
    """No stable runtime: the channels are searched in the configured order."""
    url, listener = served(s)
    try:
        s.setup(loader=False, home_url=url)
        clean_settings(s)
        beta = s.install_runtime("139.0.1.0", BETA)
        canary = s.install_runtime("141.0.2.0", CANARY)
        runs = [
            ({}, None, f"浏览器内核 139.0.1.0 {h.to_windows(beta)}（来源：Beta 通道，当前用户安装）"),
            ({}, ("ChannelSearchKind", "REG_DWORD", "1"),
             f"浏览器内核 141.0.2.0 {h.to_windows(canary)}（来源：Canary 通道，当前用户安装，"
             "策略 ChannelSearchKind（当前用户））"),
            ({"WEBVIEW2_RELEASE_CHANNELS": "1,0"}, None,
             f"浏览器内核 139.0.1.0 {h.to_windows(beta)}（来源：Beta 通道，当前用户安装，"
             "环境变量 WEBVIEW2_RELEASE_CHANNELS，策略 ChannelSearchKind（当前用户））"),
        ]
        for env, setting, expected in runs:
            if setting:
                policy(s, setting[0], "OrvaneClient.exe", setting[2], setting[1])
            run_to_home(s, env)
            s.check(last_runtime_line(s) == expected, f"{last_runtime_line(s)!r} != {expected!r}")
        calls = env_calls(s)
        s.check([c[1] for c in calls] == ["check=1 type=0"] * 3, f"installed runtime type: {calls}")
    finally:
        listener.stop()


def refused_as_too_old(s, found, env=None):
    start_fresh(s, env)
    dialog = s.probe_dialog(h.TITLE, 20000)
    if s.check(dialog is not None, "the error dialog appears"):
        expected = (f"浏览器内核版本过低：已找到 {found}，至少需要 {MINIMUM}。\n\n请将 Microsoft Edge "
                    f"WebView2 Runtime 更新到 {MINIMUM} 或更高版本，更新后重新打开客户端即可。")
        s.check(expected in dialog["texts"], f"dialog text: {dialog['texts']}")
        s.check(dialog["caption"] == h.TITLE and dialog["owner"] == "none", "caption, no owner")
        s.screenshot(f"e2e_{s.name}_dialog.png")
        s.check(sc.main_window(s) is None, "main window never shown")
        s.probe_dialog(h.TITLE, 2000, press="ok")
    code = s.wait_exit(15)
    s.check(code == RUNTIME_TOO_OLD, f"exit code {code}, the old runtime's")
    lines = [m for _, m in s.log() if m.startswith("内核创建失败：")]
    s.check(lines[-1:] == [f"内核创建失败：浏览器内核版本过低：已找到 {found}，至少需要 {MINIMUM}"],
            f"log line: {lines}")


@with_clean_settings
def old_runtime(s):
    """A runtime older than the minimum is named in a dialog of its own and never loaded:
    the installed one by its folder's version, a fixed one by its module's."""
    s.setup(loader=False, home_url=sc.unused_home())
    clean_settings(s)
    s.install_runtime("90.0.818.66")
    refused_as_too_old(s, "90.0.818.66")
    fixed = s.runtime_folder("OldFixed", s.args.standin_old)
    refused_as_too_old(s, "90.0.818.66", {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": h.to_windows(fixed)})
    s.check(env_calls(s) == [], "the old runtime's entry point was never called")
    s.remove_runtime()


SCENARIOS = {f.__name__: f for f in (planted_loader, fixed_by_policy, environment_over_policy,
                                     channels, old_runtime)}


def main():
    h.run_scenarios(SCENARIOS, ("--standin-old", "--marker-dll"))


if __name__ == "__main__":
    main()
