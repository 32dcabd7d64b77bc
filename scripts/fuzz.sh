#!/usr/bin/env bash
# Runs the fuzz targets for longer than the test command's short pass, all at once, each
# on its own core:
#     bash scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS defaults to 600; TARGET names a folder of tests/fuzz/ (default: every one).
# Each target grows its corpus in build/fuzz/tests/fuzz/corpus/ and leaves a crashing input
# in build/fuzz/tests/fuzz/artifacts/; its output goes to build/fuzz/logs/<target>.log.
# The targets open no sockets, but like every test they run in an isolated network
# namespace, so a future mistake cannot reach the network either.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_dir=$PWD/build/fuzz/tests/fuzz
log_dir=$PWD/build/fuzz/logs

run_targets() {
    local seconds=$1
    shift
    ip link set lo up 2>/dev/null || true
    mkdir -p "$log_dir"
    local -A pids=()
    for t in "$@"; do
        bash tests/fuzz/run_target.sh "$fuzz_dir/${t}_fuzz" "$seconds" "$fuzz_dir/corpus/$t" \
            "$fuzz_dir/artifacts/$t" "tests/fuzz/$t/seeds" >"$log_dir/$t.log" 2>&1 &
        pids[$t]=$!
    done
    local failed=0
    for t in "$@"; do
        if wait "${pids[$t]}"; then
            echo "fuzz: $t passed ($(ls "$fuzz_dir/corpus/$t" | wc -l) inputs in its corpus)"
        else
            echo "fuzz: $t FAILED, see $log_dir/$t.log and $fuzz_dir/artifacts/$t/" >&2
            failed=1
        fi
    done
    return $failed
}

if [ "${1:-}" = "--inside-namespace" ]; then
    shift
    run_targets "$@"
    exit $?
fi

seconds=${1:-600}
[ $# -gt 0 ] && shift
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for d in tests/fuzz/*/seeds; do
        d=${d%/seeds}
        targets+=("${d#tests/fuzz/}")
    done
fi

bash scripts/setup.sh
cmake --workflow --preset fuzz
if ! unshare -n true 2>/dev/null; then
    echo "fuzz: no network namespace available; the targets are not run" >&2
    exit 1
fi
exec unshare -n bash "$0" --inside-namespace "$seconds" "${targets[@]}"
