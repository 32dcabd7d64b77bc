#!/usr/bin/env python3
"""The Debian package end to end: builds it from this tree's client, unpacks it into a
scratch root as dpkg would install it, checks its files, and runs the installed client once
under Xvfb + openbox against a loopback site: revealed, closed with the window manager's
Alt+F4, exit code 0, data directory gone. Exit code 77 means skipped."""

import argparse
import http.server
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

LOG_NAME = "客户端诊断.log"
REVEAL = "首屏已渲染，显示窗口"
HOME_NAVIGATION = "发起首页导航"
CLOSE_REQUEST = "收到关闭请求，开始收尾"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def isolated():
    """Only loopback interfaces: nothing the client probes can leave the machine."""
    # /sys keeps showing the namespace it was mounted in; the kernel's own list does not.
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def build_package(source, build):
    env = dict(os.environ, QMK_DEB_SKIP_BUILD="1", QMK_DEB_BUILD_DIR=build)
    r = subprocess.run(["bash", os.path.join(source, "packaging/deb/build_deb.sh")], cwd=source,
                       env=env, capture_output=True, text=True)
    print(r.stdout + r.stderr)
    check(r.returncode == 0, "package built and lintian reports no error")
    debs = [f for f in os.listdir(os.path.join(build, "packages")) if f.endswith("_amd64.deb")]
    return os.path.join(build, "packages", sorted(debs)[-1]) if debs else None


def check_files(deb, root):
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    control = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True,
                             text=True).stdout
    check("libwebkit2gtk-4." in control, f"depends on the WebKitGTK runtime: {control.strip()}")
    exe = os.path.join(root, "opt/orvane-client/orvane-client")
    check(os.access(exe, os.X_OK), "client installed in /opt/orvane-client")
    # The client carries its logo inside; a copy beside it would be read by nothing.
    beside = sorted(os.listdir(os.path.dirname(exe)))
    check(beside == ["orvane-client"], f"/opt/orvane-client holds the client alone: {beside}")
    desktop = open(os.path.join(root, "usr/share/applications/orvane-client.desktop"),
                   encoding="utf-8").read()
    check("Exec=/opt/orvane-client/orvane-client\n" in desktop and "Icon=orvane-client\n" in desktop,
          "menu entry starts the installed client with its icon")
    conffiles = subprocess.run(["dpkg-deb", "-I", deb, "conffiles"], capture_output=True,
                               text=True).stdout
    conf = os.path.join(root, "etc/orvane-client/home-url.conf")
    check(conffiles.split() == ["/etc/orvane-client/home-url.conf"] and os.path.isfile(conf)
          and all(not line.strip() or line.startswith("#") for line in open(conf, encoding="utf-8")),
          "/etc/orvane-client/home-url.conf shipped as a conffile of comments only")
    categories = next((line.split("=", 1)[1] for line in desktop.splitlines()
                       if line.startswith("Categories=")), "")
    check("WebBrowser" not in categories.split(";") and "Office" in categories.split(";"),
          f"filed under Office, not among the web browsers: {categories}")
    link = os.path.join(root, "usr/bin/orvane-client")
    check(os.path.islink(link) and os.readlink(link) == "/opt/orvane-client/orvane-client",
          "the command orvane-client in /usr/bin starts the installed client")
    check(os.path.exists(os.path.join(root, "usr/share/man/man1/orvane-client.1.gz")),
          "the command has a manual page")
    check_guide(root, version_of(deb))
    check_metainfo(root)
    check_hardening(exe)
    for size in ICON_SIZES:
        icon = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/orvane-client.png")
        got = subprocess.run(["identify", "-format", "%wx%h", icon], capture_output=True,
                             text=True).stdout if os.path.exists(icon) else "missing"
        check(got == f"{size}x{size}", f"hicolor icon {size}x{size}: {got}")
    return exe


def version_of(deb):
    return subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True,
                          text=True).stdout.strip()


def check_guide(root, version):
    path = os.path.join(root, "usr/share/doc/orvane-client/部署说明.md")
    if check(os.path.exists(path), "the deployment guide is in /usr/share/doc/orvane-client"):
        guide = open(path, encoding="utf-8").read()
        check(f"版本 {version}" in guide and "@PROJECT_VERSION@" not in guide,
              f"the guide names this version ({version})")


def check_metainfo(root):
    folder = os.path.join(root, "usr/share/metainfo")
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if not check(len(files) == 1 and files[0].endswith(".metainfo.xml"),
                 f"one AppStream metainfo file: {files}"):
        return
    path = os.path.join(folder, files[0])
    r = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True,
                       text=True)
    print(r.stdout + r.stderr)
    check(r.returncode == 0, "appstreamcli validate --no-net accepts the metainfo")
    text = open(path, encoding="utf-8").read()
    check(f"<id>{files[0][:-len('.metainfo.xml')]}</id>" in text,
          "the metainfo's file is named after its id")
    check('<launchable type="desktop-id">orvane-client.desktop</launchable>' in text,
          "the metainfo launches the menu entry")


# The forms of protection the package promises, as hardening-check (devscripts) reports them.
HARDENING = ("Position Independent Executable", "Stack protected", "Fortify Source functions",
             "Read-only relocations", "Immediate binding")


def check_hardening(exe):
    out = subprocess.run(["hardening-check", exe], capture_output=True, text=True).stdout
    print(out)
    for feature in HARDENING:
        line = next((l for l in out.splitlines() if l.strip().startswith(feature + ":")), "")
        check(line.split(":", 1)[-1].strip().startswith("yes"), f"hardened: {line.strip()}")


def serve_site():
    seen = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            seen.append(self.path)
            body = "<!doctype html><meta charset=utf-8><title>站点</title><p>首页".encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, seen


def start_x(procs):
    r, w = os.pipe()
    procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24",
                                   "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL))
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(r)
    display = ":" + number.decode().strip()
    procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(1.0)
    return display


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def log_messages(path):
    try:
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    except FileNotFoundError:
        return []
    return [line.split(" ", 2)[2] for line in lines if line.count(" ") >= 2]


def main_window(xenv, pid):
    """The client's largest visible window (GTK also maps small helper windows)."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=xenv,
                         capture_output=True, text=True).stdout.split()
    best, best_area = None, 0
    for w in ids:
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], env=xenv,
                             capture_output=True, text=True).stdout
        v = dict(line.split("=", 1) for line in out.split() if "=" in line)
        area = int(v.get("WIDTH", 0)) * int(v.get("HEIGHT", 0))
        if area > best_area:
            best, best_area = w, area
    return best


def run_installed(exe, work, procs):
    app = os.path.dirname(exe)
    server, seen = serve_site()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    with open(os.path.join(app, "地址配置.txt"), "w", encoding="utf-8") as f:
        f.write(url + "\n")
    open(os.path.join(app, "调试模式.txt"), "w").close()
    home = os.path.join(work, "home")
    os.makedirs(home)
    display = start_x(procs)
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower() and not k.startswith("XDG_")}
    env.update(DISPLAY=display, HOME=home, GTK_USE_PORTAL="0", NO_AT_BRIDGE="1", LANG="C.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    shipped = sorted(os.listdir(app))
    out = open(os.path.join(work, "client.out"), "w")
    client = subprocess.Popen([exe], env=env, cwd=home, stdout=out, stderr=subprocess.STDOUT)
    procs.append(client)
    # The log outlives the run in the state home; the package's folder gets nothing.
    log = os.path.join(home, ".local", "state", "orvane-client", LOG_NAME)
    check(wait_for(lambda: REVEAL in log_messages(log), 30), "installed client revealed its window")
    check(wait_for(lambda: any(m.startswith(HOME_NAVIGATION + " " + url) for m in log_messages(log)), 15),
          "home navigation to the loopback site")
    check(wait_for(lambda: "/" in seen, 15), "the site served the home page")
    data_dir = next((m.split(" 数据目录=", 1)[1].rsplit(" exe=", 1)[0]
                     for m in log_messages(log) if m.startswith("首页=")), None)
    check(data_dir == os.path.join(app, "OrvaneClient"), f"data directory beside the installed client: {data_dir}")
    xenv = dict(os.environ, DISPLAY=display)
    window = main_window(xenv, client.pid)
    if check(window is not None, "client window found"):
        # Real key events (XTEST), so that the window manager's Alt+F4 asks the window to
        # close, as a user's would; an event sent to the window would bypass it. On a busy
        # machine a key can miss the window it was meant for: pressed again (at most twice
        # more) while the client has not logged the close request within 3 s.
        for _ in range(3):
            try:
                subprocess.run(["xdotool", "windowactivate", "--sync", window], env=xenv, timeout=10)
                subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], env=xenv, timeout=10)
            except subprocess.TimeoutExpired:
                pass
            if wait_for(lambda: CLOSE_REQUEST in log_messages(log) or client.poll() is not None, 3):
                break
        check(CLOSE_REQUEST in log_messages(log), "the client logged the close request")
    try:
        code = client.wait(30)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"exit code 0 after the close: {code}")
    check(data_dir is not None and not os.path.exists(data_dir), "data directory removed")
    check(sorted(os.listdir(app)) == shipped, f"the run as root left nothing in {app}: {sorted(os.listdir(app))}")
    server.shutdown()
    if failures:
        out.close()
        print("---- client output ----")
        print(open(os.path.join(work, "client.out"), errors="replace").read()[-3000:])
        print("---- log ----")
        print("\n".join(log_messages(log)[-40:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if not isolated():
        print("skipped: not inside an isolated network namespace (run through unshare -n)")
        return 77
    for tool in ("dpkg-deb", "lintian", "Xvfb", "openbox", "xdotool", "identify", "appstreamcli",
                 "hardening-check"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing (scripts/setup.sh installs it)")
            return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    procs = []
    try:
        deb = build_package(args.source, args.build)
        if check(deb is not None, "package file made"):
            exe = check_files(deb, os.path.join(args.work, "root"))
            if not failures:
                run_installed(exe, args.work, procs)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
    print("FAILED: " + "; ".join(failures) if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
