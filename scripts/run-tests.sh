#!/usr/bin/env bash
# Runs the CTest trees (fuzz, native, windows, linux) with one Xvfb display and one Wine server
# for the whole run.
# Called by test.sh inside the isolated network namespace.
set -uo pipefail
cd "$(dirname "$0")/.."
ip link set lo up 2>/dev/null || true

# Xvfb picks a free display itself and writes its number once it accepts clients: no
# guessed number that another run may already hold, and no waiting for its socket to
# appear. A server that cannot start closes the pipe, and the run goes on without one.
display_pipe=$(mktemp -u)
mkfifo "$display_pipe"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_pipe" >/dev/null 2>&1 &
xvfb_pid=$!
display_number=
read -r -t 60 display_number <"$display_pipe" || true
rm -f "$display_pipe"
if [ -n "$display_number" ]; then
    export DISPLAY=:$display_number
else
    unset DISPLAY
    echo "run-tests: Xvfb did not start; tests that need a display will fail or skip" >&2
fi
export QMK_WINE_PREFIX=$PWD/build/windows/wineprefix

# Wine creates sockets in the wineserver, so a Wine program gets the network of the
# namespace its prefix's wineserver was started in. A server left over from a run outside
# this namespace would hand the tests the open network: end every one of ours first, so
# each is started afresh in here.
stop_wineservers() {
    for prefix in "$PWD"/build/*/wineprefix*; do
        [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    done
    return 0
}
stop_wineservers
wm_pid=
cleanup() {
    stop_wineservers
    [ -n "$wm_pid" ] && kill "$wm_pid" >/dev/null 2>&1
    kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

rc=0
# The fuzz targets come first and alone: for their short pass each keeps one core busy,
# which would only disturb the timing of the Wine tests.
if [ -f build/fuzz/CTestTestfile.cmake ]; then
    ctest --preset fuzz "$@" || rc=1
else
    echo "run-tests: build/fuzz is not built (scripts/test.sh builds it); fuzz targets not run" >&2
fi
ctest --preset native "$@" || rc=1
# Wine now and then fails to start a program at all (measured: no output, 0.01 s, the same
# test passing in 15 runs of its own): a test under Wine that fails gets one more run, and
# CTest's output still shows the first failure.
ctest --preset windows --repeat until-pass:2 "$@" || rc=1
# The Linux edition last, with a window manager on the display: GTK windows are maximised
# and activated by one, as on a desktop. The Windows tests start their own when they need
# one, so it runs only now.
if [ -f build/linux/CTestTestfile.cmake ]; then
    if command -v openbox >/dev/null; then
        openbox >/dev/null 2>&1 &
        wm_pid=$!
        # A window manager announces itself on the root window once it manages windows.
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            kill -0 "$wm_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    ctest --preset linux "$@" || rc=1
    # The same Linux and end-to-end tests against the client built on the engine's 4.0 API.
    if [ -f build/linux-webkit40/CTestTestfile.cmake ]; then
        ctest --preset linux-webkit40 "$@" || rc=1
    fi
    # The arm64 client and its portable and POSIX tests, under qemu.
    if [ -f build/linux-arm64/CTestTestfile.cmake ]; then
        bash scripts/run-arm64-tests.sh "$@" || rc=1
    fi
else
    echo "run-tests: build/linux is not built (scripts/test.sh builds it); Linux edition not tested" >&2
fi
exit $rc
