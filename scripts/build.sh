#!/usr/bin/env bash
# Builds the shipping client: the Windows executable and its packages (installer, MSI and
# portable zip) into build/release/packages/. The build itself prints the executable's size.
#
# Signing (optional): QMK_SIGN_PFX names a PFX file with the code-signing certificate,
# QMK_SIGN_PASSWORD holds its password, QMK_SIGN_TIMESTAMP_URL optionally names an RFC 3161
# time-stamp server. The password goes to osslsigncode through a file only this user can
# read, never on a command line; it is not printed, and it is out of the environment before
# setup.sh (and apt) run.
#
# APT repository (optional): QMK_APT_SIGN_KEY names the key (fingerprint) in GNUPGHOME that
# signs build/linux/apt-repo/, made from the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/release/packages

# The password leaves the environment before anything else starts: setup.sh runs apt-get
# (through sudo when not root), and every process's environment is readable with `ps eww`.
sign_options=(-DQMK_SIGN_PFX= -DQMK_SIGN_PASSWORD_FILE= -DQMK_SIGN_TIMESTAMP_URL=)
if [ -n "${QMK_SIGN_PFX:-}" ]; then
    if [ ! -f "$QMK_SIGN_PFX" ]; then
        echo "build: QMK_SIGN_PFX names no file: $QMK_SIGN_PFX" >&2
        exit 1
    fi
    if [ -z "${QMK_SIGN_PASSWORD+set}" ]; then
        echo "build: QMK_SIGN_PFX is set but QMK_SIGN_PASSWORD is not" >&2
        exit 1
    fi
    password_file=$(umask 077 && mktemp)
    trap 'rm -f "$password_file"' EXIT
    printf '%s' "$QMK_SIGN_PASSWORD" >"$password_file"
    sign_options=(-DQMK_SIGN_PFX="$(realpath "$QMK_SIGN_PFX")" -DQMK_SIGN_PASSWORD_FILE="$password_file"
                  -DQMK_SIGN_TIMESTAMP_URL="${QMK_SIGN_TIMESTAMP_URL:-}")
fi
unset QMK_SIGN_PASSWORD

bash scripts/setup.sh
if [ -n "${QMK_SIGN_PFX:-}" ]; then
    echo "build: signing with $(basename "$QMK_SIGN_PFX")${QMK_SIGN_TIMESTAMP_URL:+, time stamp from $QMK_SIGN_TIMESTAMP_URL}"
else
    echo "build: no certificate (QMK_SIGN_PFX not set): the programs and packages are NOT signed"
fi

# Configured by hand rather than through the release workflow: a workflow preset cannot be
# handed the certificate's path and password file.
cmake --preset release "${sign_options[@]}" >/dev/null
# Only this run's packages may be in the folder: after a run that fails (a wrong password, a
# time-stamp server that does not answer) earlier or half-made, unsigned packages there would
# pass for its result.
rm -rf "$packages"
if ! cmake --build --preset release; then
    rm -rf "$packages"
    echo "build: the build failed; no packages are left in $packages" >&2
    exit 1
fi
if [ -d "$packages" ]; then
    echo "packages:"
    ls -l "$packages"
fi

# The Linux edition's Debian package (build/linux/packages/), checked with lintian.
bash packaging/deb/build_deb.sh
# The same files as an RPM (build/linux/packages/), checked with rpmlint.
QMK_RPM_SKIP_DEB=1 bash packaging/rpm/build_rpm.sh
# Both again for 64-bit ARM, cross-built against an arm64 root (build/linux-arm64/packages/).
bash scripts/arm64-sysroot.sh
cmake --workflow --preset linux-arm64 >/dev/null
QMK_DEB_BUILD_DIR=build/linux-arm64 QMK_DEB_SKIP_BUILD=1 bash packaging/deb/build_deb.sh
QMK_RPM_BUILD_DIR=build/linux-arm64 QMK_RPM_SKIP_DEB=1 bash packaging/rpm/build_rpm.sh

# The APT repository the fleet installs and upgrades from, signed with the key that
# QMK_APT_SIGN_KEY names in the GnuPG home (GNUPGHOME); an unsigned one would be refused by
# apt, so without a key none is made.
if [ -n "${QMK_APT_SIGN_KEY:-}" ]; then
    version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    bash packaging/deb/make_apt_repo.sh build/linux/apt-repo \
        "build/linux/packages/orvane-client_${version}_amd64.deb"
else
    echo "build: no APT signing key (QMK_APT_SIGN_KEY not set): no APT repository made"
fi
