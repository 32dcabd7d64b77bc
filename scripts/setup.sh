#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing the client.
# Idempotent and quiet when everything is already there.
set -euo pipefail
packages=(
    cmake ninja-build g++ make pkg-config python3 git
    clang libclang-rt-14-dev clang-format
    googletest libgtest-dev
    libicu-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev
    wine wine64 xvfb xdotool openbox x11-utils imagemagick fonts-wqy-microhei
    chromium
    nsis zip unzip wixl msitools osslsigncode openssl
    e2fsprogs iproute2 util-linux procps psmisc
    # The Linux edition: GTK 3 and WebKitGTK to build against, the X clipboard tool its
    # scenarios paste with, and the .deb's tools.
    libgtk-3-dev libwebkit2gtk-4.1-dev xclip dpkg-dev lintian fakeroot
    # GIO's proxy resolvers (GNOME's settings, libproxy) and the settings' schemas: the
    # probe asks the resolver the engine asks, and its tests set GNOME's proxy settings.
    glib-networking gsettings-desktop-schemas
    # The same client on WebKitGTK's 4.0 API, and as an RPM signed and checked like a
    # distribution's.
    libwebkit2gtk-4.0-dev rpm rpmlint gnupg file
    # The arm64 build: cross compiler, the tool that unpacks the target's root, and qemu to
    # run its tests.
    crossbuild-essential-arm64 qemu-user-static mmdebstrap arch-test
    # Wayland sessions: Weston nested in the test's Xvfb, and the Wayland clipboard's tools.
    weston wl-clipboard
    # The metainfo check, the hardening check and the signed APT repository.
    appstream devscripts reprepro
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
