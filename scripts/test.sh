#!/usr/bin/env bash
# Builds every tree and runs every test. The workflow presets only configure and build:
# the tests themselves run in scripts/run-tests.sh inside an isolated network namespace,
# which a workflow's own test step could not enter, so nothing in them can reach an address
# outside this machine. The trees tested here treat warnings as errors (CMAKE_COMPILE_WARNING_AS_ERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -f tests/pages/package-lock.json ]; then
    (cd tests/pages && npm ci --silent --no-audit --no-fund >/dev/null)
fi
# The arm64 root is fetched here, before the namespace: it is the one step that downloads.
bash scripts/arm64-sysroot.sh
for preset in native windows fuzz release linux linux-webkit40 linux-arm64; do
    begun=$SECONDS
    cmake --workflow --preset "$preset"
    echo "test: the $preset tree built in $((SECONDS - begun)) s"
done
if unshare -n true 2>/dev/null; then
    exec unshare -n bash scripts/run-tests.sh "$@"
fi
echo "test: no network namespace available; tests that need isolation will skip" >&2
exec bash scripts/run-tests.sh "$@"
