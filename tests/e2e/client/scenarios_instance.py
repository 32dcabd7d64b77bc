#!/usr/bin/env python3
"""End-to-end scenarios of one client per data folder and of DLLs planted beside the exe.

    scenarios_instance.py --scenario NAME --exe OrvaneClient.exe --standin WebView2Loader.dll
                          --probe dialog_probe.exe --holder instance_holder.exe
                          --planted a.dll,b.dll --work DIR --prefix WINEPREFIX --shots DIR
                          [--recording-cmd cmd.exe]
"""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402
from scenarios import calls, close_and_wait, count, main_window, start_typical  # noqa: E402

SWITCH_LINE = "客户端已在运行，切换到已打开的窗口"
OTHER_USER_TEXT = "客户端正在被本机的其他用户使用，无法同时打开。"


def data_dir(s, app=None):
    return os.path.join(app or s.app, "OrvaneClient")


def second_start(s, app=None, journal=None, commands=None):
    """Another start of the client, beside the session's own one. With `journal` and
    `commands` it talks to the stand-in through files of its own."""
    extra = {}
    if journal:
        open(commands, "w").close()
        extra = {"QMK_STANDIN_JOURNAL": h.to_windows(journal),
                 "QMK_STANDIN_COMMANDS": h.to_windows(commands)}
    app = app or s.app
    return subprocess.Popen(["wine", os.path.join(app, "OrvaneClient.exe")], env=s.wine_env(extra),
                            cwd=app, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_proc(proc, timeout):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None


def active_window(s):
    return subprocess.run(["xdotool", "getactivewindow"], env=s.x_env(), capture_output=True,
                          text=True).stdout.strip()


def write_marker(s, app=None):
    marker = os.path.join(data_dir(s, app), "marker.txt")
    with open(marker, "w") as f:
        f.write("mine")
    return marker


def environments(journal):
    return calls(journal, "CreateWebViewEnvironmentWithOptionsInternal")


# ---- scenarios ---------------------------------------------------------------------------

def instance_switch(s):
    url, listener = start_typical(s)
    window = s.wait_until(lambda: main_window(s), 20, "the revealed window")
    s.wait_log("发起首页导航", 15)
    marker = write_marker(s)
    subprocess.run(["xdotool", "windowminimize", "--sync", window], env=s.x_env(), timeout=10)
    s.wait_until(lambda: main_window(s) is None, 5, "the window minimised")

    started = time.time()
    code = wait_proc(second_start(s), 30)
    s.check(code == 0, f"second start's exit code {code}")
    s.check(time.time() - started < 15, "the second start did not wait for a shown window")
    s.check(s.wait_until(lambda: main_window(s) == window, 10, "the first window restored"),
            "first window visible again")
    s.check(s.wait_until(lambda: active_window(s) == window, 5, "the first window active"),
            f"first window in the foreground: active {active_window(s)}, first {window}")
    s.check(os.path.exists(marker) and open(marker).read() == "mine",
            "the data directory was not touched by the second start")
    log = s.log()
    s.check(count(log, SWITCH_LINE) == 1, "the switch line once")
    s.check(count(log, "========== 新启动 ==========") == 1, "the second start wrote no banner")
    s.check(len(environments(s.journal())) == 1, "the second start created no core")
    s.check(s.client.poll() is None, "the first client still runs")
    close_and_wait(s)
    listener.stop()


def instance_after_close(s):
    if not s.args.recording_cmd:
        print("SKIP: needs the recording cmd.exe (Wine's own cmd removes no quoted path)")
        sys.exit(h.SKIP)
    url, listener = start_typical(s)
    s.wait_until(lambda: main_window(s), 20, "the revealed window")
    s.wait_log("发起首页导航", 15)
    first = s.client
    s.command("close")
    time.sleep(1.0)
    journal2 = os.path.join(s.work, "journal2.txt")
    second = second_start(s, journal=journal2, commands=os.path.join(s.work, "commands2.txt"))
    s.check(wait_proc(first, 15) == 0, "the first client ended with exit code 0")
    s.wait_until(lambda: os.path.exists(s.cmd_record), 15, "the first client's cleanup ended")
    cleanup_end_ms = os.path.getmtime(s.cmd_record) * 1000 if os.path.exists(s.cmd_record) else None

    created = s.wait_until(lambda: environments(h.parse_journal(journal2)), 30,
                           "the second client's core")
    if created and cleanup_end_ms:
        s.check(created[0][0] >= cleanup_end_ms - 100,
                f"second core created {created[0][0] - cleanup_end_ms:.0f} ms after the cleanup ended")
    s.wait_until(lambda: main_window(s), 20, "the second client's window")
    s.check(os.path.isdir(data_dir(s)), "the second client's data directory exists")
    marker = write_marker(s)
    time.sleep(8.0)  # longer than any cleanup of the first run could still take
    s.check(os.path.exists(marker), "the second client's folder stayed intact")
    s.check(second.poll() is None, "the second client still runs")
    s.client = second
    with open(os.path.join(s.work, "commands2.txt"), "a") as f:
        f.write("close\n")
    s.check(wait_proc(second, 15) == 0, "the second client ended with exit code 0")
    listener.stop()


def instance_two_folders(s):
    url, listener = start_typical(s)
    app2 = os.path.join(s.work, "app2")
    shutil.copytree(s.app, app2, ignore=shutil.ignore_patterns("OrvaneClient", h.LOG_NAME))
    s.wait_until(lambda: main_window(s), 20, "the first window")
    second = second_start(s, app=app2)
    s.wait_until(lambda: len([w for w in s.windows() if w]) >= 2, 30, "two windows")
    log2 = lambda: h.parse_log(os.path.join(app2, h.LOG_NAME))  # noqa: E731
    s.wait_until(lambda: [m for _, m in log2() if "发起首页导航" in m], 20, "the second home navigation")
    s.check(count(log2(), SWITCH_LINE) == 0, "the second client did not give way")
    s.check(os.path.isdir(data_dir(s)) and os.path.isdir(data_dir(s, app2)), "two data directories")
    s.check(len(environments(s.journal())) == 2, "two cores")
    s.command("close")  # both stand-ins read the one command file
    s.check(wait_proc(second, 15) == 0, "the second client ended with exit code 0")
    close_wait = s.wait_exit(15)
    s.check(close_wait == 0, f"the first client's exit code {close_wait}")
    listener.stop()


def instance_other_user(s):
    s.setup(home_url=f"http://127.0.0.1:{h.free_port()}/")
    os.makedirs(data_dir(s))
    marker = write_marker(s)
    holder = subprocess.Popen(["wine", s.args.holder, h.to_windows(data_dir(s)), "60"],
                              env=s.wine_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        s.check(holder.stdout.readline().strip() == b"held", "the holder took the mutex")
        s.start_client()
        dialog = s.probe_dialog(h.TITLE, 20000)
        s.check(dialog is not None, "the message box appears")
        if dialog:
            texts = [t for t in dialog["texts"] if t.startswith(OTHER_USER_TEXT)]
            s.check(len(texts) == 1, f"message text: {dialog['texts']}")
            s.check(dialog["owner"] == "none", "message box without owner")
            s.screenshot("e2e_instance_other_user.png")
            s.check(main_window(s) is None, "no main window")
            s.probe_dialog(h.TITLE, 2000, press="ok")
        code = s.wait_exit(15)
        s.check(code == 0, f"exit code {code}")
        s.check(os.path.exists(marker), "the data directory was not touched")
        s.check(not environments(s.journal()), "no core created")
    finally:
        holder.kill()


def planted_dlls(s):
    url, listener = start_typical_with_planted(s)
    s.wait_until(lambda: main_window(s), 20, "the revealed window")
    s.wait_log("发起首页导航", 15)
    close_and_wait(s)
    listener.stop()
    loaded = [n for n in os.listdir(s.app) if n.endswith(".loaded")]
    s.check(not loaded, f"planted DLLs were loaded: {loaded}")


def start_typical_with_planted(s):
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    listener = h.Listener(port)
    listener.start()
    s.setup(home_url=url)
    for dll in s.args.planted.split(","):
        shutil.copy(dll, s.app)
    s.start_client()
    return url, listener


SCENARIOS = {f.__name__: f for f in (instance_switch, instance_after_close, instance_two_folders,
                                     instance_other_user, planted_dlls)}


def main():
    h.run_scenarios(SCENARIOS, ("--holder", "--planted"))


if __name__ == "__main__":
    main()
