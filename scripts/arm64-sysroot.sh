#!/usr/bin/env bash
# Makes the arm64 root the linux-arm64 tree is built against and its tests run in:
# build/sysroot-arm64, the target's -dev packages unpacked (not installed) by mmdebstrap from
# this machine's own apt sources. It downloads packages, so it runs outside the isolated
# network namespace (test.sh and build.sh call it before anything else is started); about a
# minute and 1.3 GB. A root made from the same package list is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
root=build/sysroot-arm64
packages=libgtk-3-dev,libwebkit2gtk-4.1-dev,libstdc++-12-dev,libc6-dev
stamp="$root/.qmk-packages"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
    exit 0
fi
# The machine's own sources (as apt knows them after an update), in the one-line form
# mmdebstrap takes; a machine with none is not one this can build on.
list_sources() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' \
        2>/dev/null | sort -u | sed 's|^|deb |'
}
sources=$(list_sources)
if [ -z "$sources" ]; then
    apt-get update -qq
    sources=$(list_sources)
fi
if [ -z "$sources" ]; then
    echo "arm64-sysroot: no apt sources on this machine" >&2
    exit 1
fi
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
rm -rf "$root.new"
mkdir -p build
mapfile -t source_lines <<< "$sources"
echo "arm64-sysroot: unpacking $packages for arm64 ($suite) into $root"
mmdebstrap --quiet --variant=extract --arch=arm64 --include="$packages" "$suite" "$root.new" \
    "${source_lines[@]}"
echo "$packages" > "$root.new/.qmk-packages"
rm -rf "$root"
mv "$root.new" "$root"
