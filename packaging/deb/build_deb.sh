#!/usr/bin/env bash
# Builds the Linux edition's Debian package from the linux tree:
#   build/linux/packages/orvane-client_<version>_<architecture>.deb (amd64, or arm64 from the
#   linux-arm64 tree: QMK_DEB_BUILD_DIR=build/linux-arm64)
# with the client in /opt/orvane-client and the command orvane-client in /usr/bin, a menu
# entry in /usr/share/applications, its AppStream metainfo, the logo in the hicolor icon
# sizes and the deployment guide, then checks it with lintian (any error fails the build).
# QMK_DEB_VERSION packs another version than the project's, QMK_DEB_OUT_DIR and
# QMK_DEB_ROOT_DIR put the package and its staging folder elsewhere (the APT repository's
# upgrade test publishes a newer version without touching the tree's package).
#
# The address file and the debug marker are not shipped: beside the executable they would
# override the administrator's /etc/orvane-client/, and /opt belongs to the package manager.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${QMK_DEB_BUILD_DIR:-build/linux}
if [ "${QMK_DEB_SKIP_BUILD:-}" != 1 ]; then
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target orvane-client
fi
client=$build/src/app/orvane-client
[ -x "$client" ] || { echo "build_deb: $client is missing" >&2; exit 1; }

# The package's architecture is the binary's own, so a cross-built tree (linux-arm64) packs
# for its target, stripped by the target's strip, its dependencies read in the target's root.
case "$(readelf -h "$client" | sed -n 's/^ *Machine: *//p')" in
    *X86-64*) arch=amd64 strip=strip ;;
    AArch64) arch=arm64 strip=aarch64-linux-gnu-strip ;;
    *) echo "build_deb: $client is for no architecture this package knows" >&2; exit 1 ;;
esac
sysroot=
if [ "$arch" = arm64 ]; then
    sysroot=$(sed -n 's/^QMK_ARM64_SYSROOT:PATH=//p' "$build/CMakeCache.txt")
    [ -d "$sysroot/var/lib/dpkg" ] || { echo "build_deb: no arm64 root for $build" >&2; exit 1; }
fi

version=${QMK_DEB_VERSION:-$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
[ -n "$version" ] || { echo "build_deb: no version in CMakeLists.txt" >&2; exit 1; }
# The guide as the configure step filled it with the version and the package names.
guide=$build/docs/部署说明.md
[ -f "$guide" ] || { echo "build_deb: $guide is missing (configure the linux tree)" >&2; exit 1; }
build_epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
out_dir=${QMK_DEB_OUT_DIR:-$build/packages}
deb=$out_dir/orvane-client_${version}_${arch}.deb
root=${QMK_DEB_ROOT_DIR:-$build/deb-root}
rm -rf "$root"
mkdir -p "$root/DEBIAN" "$root/opt/orvane-client" "$root/usr/bin" "$root/usr/share/applications" \
         "$root/usr/share/doc/orvane-client" "$root/usr/share/metainfo" "$root/usr/share/man/man1" \
         "$out_dir"

# Files 0644 and folders 0755 whatever the umask of the build: dpkg installs them as packed.
install -m 0755 -s --strip-program="$strip" "$client" "$root/opt/orvane-client/orvane-client"
install -m 0644 packaging/deb/orvane-client.desktop "$root/usr/share/applications/"
install -m 0644 packaging/deb/copyright "$root/usr/share/doc/orvane-client/"
# The machine-wide home address, comments only: a conffile, so dpkg keeps an administrator's
# edit across upgrades and asks before replacing it.
install -D -m 0644 packaging/deb/home-url.conf "$root/etc/orvane-client/home-url.conf"
echo /etc/orvane-client/home-url.conf > "$root/DEBIAN/conffiles"
chmod 0644 "$root/DEBIAN/conffiles"
install -m 0644 "$guide" "$root/usr/share/doc/orvane-client/部署说明.md"
# The command on the PATH; the client still finds its folder (and anything an administrator
# put beside it) through the link's target.
ln -s /opt/orvane-client/orvane-client "$root/usr/bin/orvane-client"
gzip -9n <packaging/deb/orvane-client.1 >"$root/usr/share/man/man1/orvane-client.1.gz"
chmod 0644 "$root/usr/share/man/man1/orvane-client.1.gz"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d @"$build_epoch" +%Y-%m-%d)/" \
    packaging/deb/cn.orvane.client.metainfo.xml.in >"$root/usr/share/metainfo/cn.orvane.client.metainfo.xml"
chmod 0644 "$root/usr/share/metainfo/cn.orvane.client.metainfo.xml"
{
    echo "orvane-client ($version) stable; urgency=medium"
    echo
    echo "  * Release $version of the Linux edition."
    echo
    echo " -- QuillmarkNet <support@quillmarknet.example>  $(date -R -u -d @"$build_epoch")"
} | gzip -9n > "$root/usr/share/doc/orvane-client/changelog.gz"
chmod 0644 "$root/usr/share/doc/orvane-client/changelog.gz"

# The icon theme's fixed sizes, scaled from the 512-pixel logo with an area filter.
for size in 16 22 24 32 48 64 128 256 512; do
    dir=$root/usr/share/icons/hicolor/${size}x${size}/apps
    mkdir -p "$dir"
    convert src/content/assets/logo.png -filter Box -resize "${size}x${size}" -strip \
        "PNG32:$dir/orvane-client.png"
    chmod 0644 "$dir/orvane-client.png"
done

# The libraries the binary links decide the dependencies, so a build against WebKitGTK 4.0
# depends on that runtime instead of 4.1's. dpkg-shlibdeps wants a source package's control
# file; a minimal one in a scratch folder serves. A cross-built binary is read by the target's
# own dpkg-shlibdeps in the target's root (which knows the target's packages), run under qemu.
shlibdeps() {
    local dir=$1 binary=$2
    mkdir -p "$dir/debian"
    printf 'Source: orvane-client\n\nPackage: orvane-client\nArchitecture: %s\n' "$arch" \
        > "$dir/debian/control"
    cp "$binary" "$dir/orvane-client"
    if [ -z "$sysroot" ]; then
        (cd "$dir" && dpkg-shlibdeps -O orvane-client 2>/dev/null)
    else
        python3 scripts/arm64_userns.py "$(command -v qemu-aarch64-static)" chroot "$sysroot" \
            /usr/bin/perl -e 'chdir($ARGV[0]) or die; exec("/usr/bin/perl", "/usr/bin/dpkg-shlibdeps",
                "-l/lib/aarch64-linux-gnu", "-l/usr/lib/aarch64-linux-gnu", "-O", "orvane-client")' \
            "${dir#"$sysroot"}" 2>/dev/null
    fi | sed -n 's/^shlibs:Depends=//p'
}
shlib_dir=$(mktemp -d "${sysroot:-${TMPDIR:-/tmp}}${sysroot:+/tmp}/qmk-shlibs.XXXXXX")
trap 'rm -rf "$shlib_dir"' EXIT
depends=$(shlibdeps "$shlib_dir" "$root/opt/orvane-client/orvane-client")
case "$depends" in
    *libwebkit2gtk*) ;;
    *) echo "build_deb: could not work out the WebKitGTK dependency ($depends)" >&2; exit 1 ;;
esac

installed_kb=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat > "$root/DEBIAN/control" <<CONTROL
Package: orvane-client
Version: $version
Architecture: $arch
Maintainer: QuillmarkNet <support@quillmarknet.example>
Installed-Size: $installed_kb
Depends: $depends
Section: web
Priority: optional
Homepage: https://www.orvane.cn/
Description: desktop client of the Orvane procurement site
 One window showing the Orvane procurement site through WebKitGTK, with a
 loading page, an offline page that returns to the site by itself, a strict
 navigation policy and downloads through the desktop's Save dialog. No
 browsing state is kept between runs.
 .
 Administrators set another home address in /etc/orvane-client/home-url.conf.
CONTROL
find "$root" -type d -exec chmod 0755 {} +
(cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum) \
    > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package: $deb ($(stat -c %s "$deb") bytes)"

# Errors fail the build. Tolerated warnings and notes are listed in packaging/deb/README.md.
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error --display-info \
        --suppress-tags-from-file packaging/deb/lintian-tolerated "$deb"
else
    echo "build_deb: lintian is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi
