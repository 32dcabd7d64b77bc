#!/usr/bin/env bash
# One fuzz target's run, the same for the test command's short pass (CTest's fuzz_* tests)
# and for scripts/fuzz.sh's long one:
#     run_target.sh EXECUTABLE SECONDS CORPUS_DIR ARTIFACT_DIR SEEDS_DIR
# New inputs go to the corpus, the committed seeds are only read, and a crashing input is
# saved in the artifact folder. The exit code is the target's: 0 when no property broke.
set -euo pipefail
if [ $# -ne 5 ]; then
    echo "usage: run_target.sh EXECUTABLE SECONDS CORPUS_DIR ARTIFACT_DIR SEEDS_DIR" >&2
    exit 2
fi
exe=$1 seconds=$2 corpus=$3 artifacts=$4 seeds=$5
mkdir -p "$corpus" "$artifacts"
exec "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds"
