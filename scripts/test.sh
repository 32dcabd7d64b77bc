#!/usr/bin/env bash
# Builds both trees and runs every test. The tests themselves run inside an isolated
# network namespace, so nothing in them can reach an address outside this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -f tests/pages/package-lock.json ]; then
    (cd tests/pages && npm ci --silent --no-audit --no-fund >/dev/null)
fi
cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows
if [ -f CMakePresets.json ] && grep -q '"release"' CMakePresets.json; then
    cmake --preset release >/dev/null
    cmake --build --preset release
fi
if unshare -n true 2>/dev/null; then
    exec unshare -n bash scripts/run-tests.sh "$@"
fi
echo "test: no network namespace available; tests that need isolation will skip" >&2
exec bash scripts/run-tests.sh "$@"
