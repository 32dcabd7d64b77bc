#!/usr/bin/env bash
# Builds the Linux edition and starts it on this desktop:
#   bash scripts/run.sh          the built-in home page (or the address file's)
#   bash scripts/run.sh URL      URL as the home page of this run only
# The URL goes to the client the way an administrator's would: as the address file beside
# the executable, written for this run and put back as it was when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then
    bash scripts/setup.sh
elif command -v sudo >/dev/null 2>&1; then
    sudo bash scripts/setup.sh
else
    echo "run: not root and no sudo; assuming scripts/setup.sh has been run" >&2
fi
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvane-client
bin_dir=build/linux/src/app
client=$bin_dir/orvane-client

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no desktop session (DISPLAY and WAYLAND_DISPLAY are unset); start it from one" >&2
    exit 1
fi

if [ $# -ge 1 ]; then
    case "$1" in
        http://* | https://* | HTTP://* | HTTPS://*) ;;
        *) echo "run: the home URL must start with http:// or https://: $1" >&2; exit 2 ;;
    esac
    address_file=$bin_dir/地址配置.txt
    saved=
    if [ -e "$address_file" ]; then
        saved=$(mktemp)
        cp -p "$address_file" "$saved"
    fi
    restore() {
        if [ -n "$saved" ]; then
            mv -f "$saved" "$address_file"
        else
            rm -f "$address_file"
        fi
    }
    trap restore EXIT
    printf '%s\n' "$1" >"$address_file"
    "$client" && rc=0 || rc=$?
    exit $rc
fi
exec "$client"
