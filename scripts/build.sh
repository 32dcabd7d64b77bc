#!/usr/bin/env bash
# Builds the shipping client: the Windows executable and its packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
