#!/usr/bin/env python3
"""Runs a command in a user and mount namespace of its own in which arm64 programs start under
qemu: a private binfmt_misc (Linux 6.7 or later) with qemu-aarch64 registered, so programs that
the tests start themselves run too, not only the ones CTest's emulator starts. The machine's
own binfmt_misc is not touched.

The namespace maps the first 65536 users one to one, so tests that hand a file to another
user (nobody, 65534) still see that user. Only a privileged process outside the namespace may
write such a map, so the parent writes it for the child.

    arm64_userns.py [--bind ROOT_DIR:DIR]... QEMU COMMAND...
                                    exit code: the command's; 77 when not possible here

qemu finds the target's libraries in its root (QEMU_LD_PREFIX), but a program that starts
another by its absolute path (WebKit its web and network processes) gets no such help:
--bind mounts a folder of the root over the same path here, in this namespace only.
"""

import ctypes
import os
import sys

CLONE_NEWNS, CLONE_NEWUSER = 0x00020000, 0x10000000
MS_BIND, MS_REC, MS_PRIVATE = 0x1000, 0x4000, 1 << 18
BINFMT = "/proc/sys/fs/binfmt_misc"
# A little-endian 64-bit ELF program for machine 183 (aarch64); the kernel decodes the \x
# escapes. F opens the interpreter at registration, so any root a program runs in will do.
MAGIC = r"\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00"
MASK = r"\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
SKIP = 77

libc = ctypes.CDLL(None, use_errno=True)


def fail(what, code=SKIP):
    print(f"arm64_userns: {what}: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
    os._exit(code)


def child(ready_w, go_r, qemu, binds, command):
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
        fail("no user namespace")
    os.write(ready_w, b"1")
    if os.read(go_r, 1) != b"1":
        os._exit(SKIP)
    if libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        fail("mounts not made private")
    for source, target in binds:
        if libc.mount(source.encode(), target.encode(), None, MS_BIND | MS_REC, None) != 0:
            fail(f"{source} not mounted on {target}", 1)
    if libc.mount(b"binfmt_misc", BINFMT.encode(), b"binfmt_misc", 0, None) != 0:
        fail("no binfmt_misc of this namespace's own (Linux 6.7 or later)")
    with open(os.path.join(BINFMT, "register"), "w") as f:
        f.write(f":qemu-aarch64:M::{MAGIC}:{MASK}:{qemu}:F")
    os.execvp(command[0], command)


def main(argv):
    args = argv[1:]
    binds = []
    while len(args) >= 2 and args[0] == "--bind":
        binds.append(tuple(args[1].split(":", 1)))
        args = args[2:]
    if len(args) < 2 or any(len(b) != 2 for b in binds):
        print(__doc__, file=sys.stderr)
        return 2
    qemu, command = args[0], args[1:]
    ready_r, ready_w = os.pipe()
    go_r, go_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(ready_r)
        os.close(go_w)
        child(ready_w, go_r, qemu, binds, command)
    os.close(ready_w)
    os.close(go_r)
    if os.read(ready_r, 1) == b"1":
        try:
            for name in ("uid_map", "gid_map"):
                with open(f"/proc/{pid}/{name}", "w") as f:
                    f.write("0 0 65536\n")
            os.write(go_w, b"1")
        except OSError as e:
            print(f"arm64_userns: users not mapped: {e}", file=sys.stderr)
    os.close(go_w)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
