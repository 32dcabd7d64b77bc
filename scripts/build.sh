#!/usr/bin/env bash
# Builds the shipping client: the Windows executable and its packages (installer and
# portable zip) into build/release/. The build itself prints the executable's size.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset release
if [ -d build/release/packages ]; then
    echo "packages:"
    ls -l build/release/packages
fi

# The Linux edition's Debian package (build/linux/packages/), checked with lintian.
bash packaging/deb/build_deb.sh
