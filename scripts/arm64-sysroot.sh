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
# Bumped when the way the root is made changes, so an older root is made again.
layout=6
stamp="$root/.qmk-packages"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages $layout" ]; then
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
# The downloaded packages are kept until their file lists and library dependency files are in
# the root's dpkg database: unpacking alone leaves it empty, and dpkg-shlibdeps needs it to
# find which package holds each library the arm64 client links.
mmdebstrap --quiet --variant=extract --arch=arm64 --skip=cleanup/apt/cache --include="$packages" \
    "$suite" "$root.new" "${source_lines[@]}"
info=$root.new/var/lib/dpkg/info
mkdir -p "$info"
: > "$root.new/var/lib/dpkg/status"
echo 1 > "$info/format" # the multi-arch layout of the file lists' names
for deb in "$root.new"/var/cache/apt/archives/*.deb; do
    # Named as dpkg names them in a database of that architecture: "name:arm64" for the
    # packages that may be installed for several architectures at once, "name" otherwise.
    name=$(dpkg-deb -f "$deb" Package)
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && name=$name:arm64
    dpkg-deb --fsys-tarfile "$deb" | tar -tf - | sed 's|^\./|/|; s|/$||; /^$/d' > "$info/$name.list"
    control=$(mktemp -d)
    dpkg-deb --control "$deb" "$control"
    { sed '/^Package:/a Status: install ok installed' "$control/control"; echo; } \
        >> "$root.new/var/lib/dpkg/status"
    for part in shlibs symbols; do
        [ -f "$control/$part" ] && cp "$control/$part" "$info/$name.$part"
    done
    rm -rf "$control"
done
rm -f "$root.new"/var/cache/apt/archives/*.deb
# Links that name an absolute path (the -dev packages' libfoo.so -> /lib/...) would point into
# this machine's own folders; made relative, they stay inside the root, and the linker finds
# the target's shared libraries instead of falling back to static archives.
find "$root.new" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root.new$target")" "$link"
done
echo "$packages $layout" > "$root.new/.qmk-packages"
rm -rf "$root"
mv "$root.new" "$root"
# A tree linked against an earlier root would keep what it linked then (the linker's choice
# between a shared library and an archive is not a dependency the build tracks).
rm -rf build/linux-arm64
