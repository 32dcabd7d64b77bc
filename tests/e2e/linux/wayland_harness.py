"""The Linux client in a Wayland session: Weston on its X11 backend, nested in the test's own
Xvfb, which gives Weston a seat (pointer, keyboard, clipboard) that headless Weston lacks. The
client talks Wayland only (GDK_BACKEND=wayland, no DISPLAY); the test reaches the session the
way a user's hands and eyes would: pointer and keys go into Weston's output window through
Xvfb (Weston turns them into Wayland input for the focused surface), pictures come from that
window's pixels, and the clipboard is Wayland's own (wl-copy / wl-paste).

Weston's screenshot tool (weston-screenshooter) answers only when Weston was started with
its debugging protocols on; Weston draws into its X window with pixman here, so that window's
pixels are the same picture without widening what Weston lets clients do."""

import os
import shutil
import subprocess
import time

import linux_harness as h

OUTPUT = (1400, 900)
SOCKET = "qmk-wayland-0"


class WaylandSession(h.Session):
    def start_x(self):
        """Xvfb as the X side, then Weston in one X window at (0, 0); no X window manager,
        Weston's desktop shell manages the client's window."""
        r, w = os.pipe()
        x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24",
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
        self.runtime = os.path.join(self.work, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--socket={SOCKET}",
             f"--width={OUTPUT[0]}", f"--height={OUTPUT[1]}", "--idle-time=0"],
            env=dict(self.x_env(), XDG_RUNTIME_DIR=self.runtime),
            stdout=open(os.path.join(self.work, "weston.out"), "w"), stderr=subprocess.STDOUT)
        self.procs.append(weston)
        socket = os.path.join(self.runtime, SOCKET)
        end = time.time() + 20
        while time.time() < end and not os.path.exists(socket):
            time.sleep(0.1)
        if not os.path.exists(socket):
            raise RuntimeError("Weston did not open its socket")
        # The desktop shell draws its panel a moment after the socket appears.
        self.wait_until(lambda: self.output_drawn(), 15, "Weston's desktop drawn")

    def wl_env(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET)
        return env

    extra_env = {}

    def client_env(self):
        env = super().client_env()
        env.pop("DISPLAY", None)
        env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET, GDK_BACKEND="wayland")
        env.update(self.extra_env)
        return env

    # ---- the picture -------------------------------------------------------------------

    def shot(self, name):
        path = os.path.join(self.work, f"{name}.png")
        subprocess.run(["import", "-window", "root", "-crop", f"{OUTPUT[0]}x{OUTPUT[1]}+0+0",
                        path], env=self.x_env(), capture_output=True, timeout=20)
        return path if os.path.exists(path) else None

    def column(self, shot, x, y0, y1):
        """The pixels of column x from y0 to y1 as (r, g, b) tuples."""
        out = subprocess.run(["convert", shot, "-crop", f"1x{y1 - y0}+{x}+{y0}", "-depth", "8",
                              "rgb:-"], capture_output=True).stdout
        return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]

    def row(self, shot, y, x0, x1):
        out = subprocess.run(["convert", shot, "-crop", f"{x1 - x0}x1+{x0}+{y}", "-depth", "8",
                              "rgb:-"], capture_output=True).stdout
        return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]

    def output_drawn(self):
        shot = self.shot("desktop")
        return shot is not None and any(sum(p) > 30 for p in self.column(shot, 10, 0, 40))

    def title_bar_top(self, shot):
        """The first light row below Weston's dark panel, in a column right of the title's
        text: where the client's title bar begins."""
        col = self.column(shot, OUTPUT[0] - 200, 0, 200)
        return next((y for y, p in enumerate(col) if sum(p) > 500), None)

    def title_bar(self, shot):
        return self.title_bar_top(shot) is not None

    def close_button(self, shot):
        """The middle of the close button, the rightmost mark on the title bar: the box
        around the dark pixels of its glyph, in the bar's right end (GTK draws the bar
        itself on Wayland, with the close button last)."""
        top = self.title_bar_top(shot)
        if top is None:
            return None
        x0, width, height = OUTPUT[0] - 120, 120, 48
        out = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x0}+{top}", "-depth",
                              "8", "rgb:-"], capture_output=True).stdout
        dark = [(i // 3 % width, i // 3 // width) for i in range(0, len(out) - 2, 3)
                if sum(out[i:i + 3]) < 300]
        if not dark:
            return None
        right = max(x for x, _ in dark)
        glyph = [(x, y) for x, y in dark if x > right - 24]
        xs, ys = [x for x, _ in glyph], [y for _, y in glyph]
        return x0 + (min(xs) + max(xs)) // 2, top + (min(ys) + max(ys)) // 2

    # ---- input -------------------------------------------------------------------------

    def click_at(self, x, y, button="1"):
        # Weston's X11 backend takes the pointer as in its seat only from the moment it
        # enters the output window; Xvfb starts with the pointer inside it already, so the
        # pointer leaves once, to the part of the screen Weston does not cover, and comes back.
        self.xdo("mousemove", "1590", "990")
        time.sleep(0.1)
        self.xdo("mousemove", str(x), str(y))
        time.sleep(0.2)
        self.xdo("click", button)

    # ---- the Wayland clipboard ---------------------------------------------------------

    def set_clipboard(self, text, target=None):
        data = text.encode("utf-8") if isinstance(text, str) else text
        kind = ["--type", target] if target else []
        # wl-copy stays in the foreground (as the clipboard's owner) until another takes it.
        p = subprocess.Popen(["wl-copy", "--foreground"] + kind, env=self.wl_env(),
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        p.stdin.write(data)
        p.stdin.close()
        self.procs.append(p)
        self.wait_until(lambda: self.clipboard() == (text if isinstance(text, str) else None)
                        or target, 5, "the Wayland clipboard owned")

    def clipboard(self):
        r = subprocess.run(["wl-paste", "--no-newline"], env=self.wl_env(), capture_output=True,
                           timeout=5)
        return r.stdout.decode("utf-8", errors="replace") if r.returncode == 0 else None


def tools_missing():
    return [t for t in ("weston", "wl-copy", "wl-paste", "Xvfb", "xdotool", "import", "convert")
            if shutil.which(t) is None]
