#!/usr/bin/env bash
# Runs the window probe under a real window manager (maximising and interactive resizing
# only mean something with one) and resizes the window from the X side.
# Usage: wm_test.sh WINE_RUN PREFIX PROBE.exe
set -uo pipefail
wine_run=$1 prefix=$2 probe=$3
[ -n "${DISPLAY:-}" ] || { echo "wm_test: no DISPLAY"; exit 1; }
work=$(mktemp -d)
wm_pid=""
probe_pid=""
cleanup() {
    [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Start openbox only when no window manager runs on this display; stop only our own.
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi

marker="$work/resized"
"$wine_run" "$prefix" "$probe" "Z:${marker//\//\\}" >"$work/out" 2>&1 &
probe_pid=$!
for _ in $(seq 600); do
    grep -q '^ready' "$work/out" && break
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
done
id=$(xdotool search --name '^qmk wm probe$' | head -1)
if [ -n "$id" ] && grep -q '^ready' "$work/out"; then
    xdotool windowsize "$id" 300 200
    sleep 1
fi
touch "$marker"
wait "$probe_pid"
rc=$?
probe_pid=""
cat "$work/out"
[ -n "$id" ] || { echo "wm_test: the probe's window never appeared"; exit 1; }
exit $rc
