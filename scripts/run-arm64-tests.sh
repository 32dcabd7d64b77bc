#!/usr/bin/env bash
# Runs the arm64 tree's tests (portable, POSIX, the start-up scenario) under user-mode
# emulation. Test programs start arm64 programs of their own, so CTest's emulator alone is not
# enough: scripts/arm64_userns.py gives the run a user namespace with a private binfmt_misc
# (Linux 6.7 or later) in which every arm64 program runs under qemu. QEMU_LD_PREFIX hands qemu
# the arm64 root.
# Called by run-tests.sh inside the isolated network namespace, with DISPLAY set.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/sysroot-arm64
qemu=$(command -v qemu-aarch64-static || true)
if [ ! -f build/linux-arm64/CTestTestfile.cmake ] || [ -z "$qemu" ] || [ ! -d "$root" ]; then
    echo "run-arm64-tests: build/linux-arm64, qemu-aarch64-static or the arm64 root is missing; arm64 not tested" >&2
    exit 1
fi
major=$(uname -r | cut -d. -f1); minor=$(uname -r | cut -d. -f2)
if [ "$major" -lt 6 ] || { [ "$major" -eq 6 ] && [ "$minor" -lt 7 ]; }; then
    echo "run-arm64-tests: SKIPPED: Linux $(uname -r) has no binfmt_misc of a user namespace's own (6.7 or later)" >&2
    exit 0
fi
export QEMU_LD_PREFIX=$root
# WebKit starts its processes by their absolute paths in the target's library folder.
python3 scripts/arm64_userns.py --bind "$root/usr/lib/aarch64-linux-gnu:/usr/lib/aarch64-linux-gnu" \
    "$qemu" ctest --preset linux-arm64 "$@"
rc=$?
if [ $rc -eq 77 ]; then
    echo "run-arm64-tests: SKIPPED: no user namespace with a binfmt_misc of its own here" >&2
    exit 0
fi
exit $rc
