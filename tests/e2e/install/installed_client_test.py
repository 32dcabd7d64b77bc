#!/usr/bin/env python3
"""The client as an administrator's silent installation leaves it: installed with
/HOMEURL= into Program Files of a Wine prefix of its own, then started from there.

The client probes public addresses, so everything (installer, wineserver, client) runs in
an isolated network namespace; namespace, X server, window manager and wineserver are the
end-to-end harness's. The home server is a loopback listener on a free port, so the
address in the banner can only have come from the file the installer wrote.

    installed_client_test.py (--setup OrvaneClient-setup.exe | --msi OrvaneClient-x64.msi)
                             --standin WebView2Loader.dll --work DIR --prefix WINEPREFIX

With --msi the package is the MSI, installed as deployment tools do (msiexec /i /qn).
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "client"))
import e2e_harness as h  # noqa: E402

INSTALL_DIR_WIN = "C:\\Program Files\\OrvaneClient"
EXE_WIN = INSTALL_DIR_WIN + "\\OrvaneClient.exe"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaneClient"
# Shortcuts made by the installer must not turn into menu entries of the Linux desktop.
INSTALL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"


class InstalledSession(h.Session):
    """A harness session whose client is the installed one, not a copy in the work folder."""

    def setup_installed(self, msi=None):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.app = os.path.join(self.prefix, "drive_c", "Program Files", "OrvaneClient")
        self.start_desktop()
        # A machine without an earlier installation of this run's predecessors.
        self.wine("reg", "delete", UNINSTALL_KEY, "/f")
        if msi:
            self.wine("msiexec", "/x", h.to_windows(msi), "/qn", timeout=300)
        shutil.rmtree(self.app, ignore_errors=True)

    def wine(self, *argv, timeout=120):
        # Output to /dev/null, never a pipe: a Wine process started here could keep it open.
        env = self.wine_env({"WINEDLLOVERRIDES": INSTALL_OVERRIDES})
        return subprocess.run(["wine", *argv], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode

    def start_installed_client(self):
        # By its Windows path, as the shortcut starts it, from the folder the shortcut names.
        env = self.wine_env({"WINEDLLOVERRIDES": INSTALL_OVERRIDES})
        self.client = subprocess.Popen(["wine", EXE_WIN], env=env, cwd=self.app,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)


def run(s, args):
    port = h.free_port()
    url = f"http://127.0.0.1:{port}/"
    listener = h.Listener(port)
    listener.start()
    try:
        s.setup_installed(args.msi)
        # Before the installer runs: it may look for the runtime the way the client does.
        s.install_runtime()
        if args.msi:
            # Wine's msiexec reads the per-machine setting only from the command line.
            rc = s.wine("msiexec", "/i", h.to_windows(args.msi), "/qn", "ALLUSERS=1",
                        "HOMEURL=" + url, timeout=300)
        else:
            rc = s.wine(h.to_windows(args.setup), "/S", "/HOMEURL=" + url)
        if not s.check(rc == 0, f"installer exit code {rc}"):
            return
        config = os.path.join(s.app, "地址配置.txt")
        if not s.check(os.path.isfile(config), "the installer wrote the address file"):
            return
        open(os.path.join(s.app, "调试模式.txt"), "w").close()

        s.start_installed_client()
        banner = s.wait_until(
            lambda: [m for _, m in s.log() if m.startswith("首页=")], 30, "the banner line")
        if banner:
            s.check(banner[0].startswith(f"首页={url} 数据目录="),
                    f"banner names the installed address: {banner[0]}")
            # The log escaper doubles the path's backslashes.
            s.check(banner[0].lower().endswith(" exe=" + EXE_WIN.lower().replace("\\", "\\\\")),
                    f"banner names the installed executable: {banner[0]}")
        s.wait_log(f"发起首页导航 {url}", 20)
        s.wait_journal("event", "NavigationCompleted", url, timeout=20)
        s.command("close")
        code = s.wait_exit(20)
        s.check(code == 0, f"exit code after close: {code}")
    finally:
        listener.stop()


def main():
    p = argparse.ArgumentParser()
    package = p.add_mutually_exclusive_group(required=True)
    package.add_argument("--setup")
    package.add_argument("--msi")
    p.add_argument("--standin", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--prefix", required=True)
    args = p.parse_args()
    args.recording_cmd = ""
    h.ensure_isolated()
    name = "installed_client_msi" if args.msi else "installed_client"
    InstalledSession(args, name).run(lambda s: run(s, args))


if __name__ == "__main__":
    main()
