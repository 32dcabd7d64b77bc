#!/usr/bin/env bash
# Runs a command whose name look-ups can reach only one loopback name server: in a mount
# namespace of its own, /etc/resolv.conf names just that server and /etc/nsswitch.conf asks
# only /etc/hosts and DNS. The command finds the server's address in QMK_TEST_NAME_SERVER.
# Usage: private_resolver.sh NAME_SERVER_ADDRESS COMMAND [ARGS...]
# Exits 77 (skipped) when no private mount namespace can be made.
set -uo pipefail
server=$1
shift
if ! unshare -m true 2>/dev/null; then
    echo "skipped: no private mount namespace (unshare -m) for the name server's resolv.conf"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Long time-outs, so that a swallowed query keeps the system resolver waiting far beyond
# the client's budget.
printf 'nameserver %s\noptions timeout:5 attempts:2\n' "$server" >"$dir/resolv.conf"
printf 'hosts: files dns\n' >"$dir/nsswitch.conf"
unshare -m bash -c '
    mount --bind "$1/resolv.conf" /etc/resolv.conf &&
        mount --bind "$1/nsswitch.conf" /etc/nsswitch.conf || {
        echo "skipped: could not bind-mount resolv.conf and nsswitch.conf"
        exit 77
    }
    shift
    QMK_TEST_NAME_SERVER=$0 "$@"' "$server" "$dir" "$@"
