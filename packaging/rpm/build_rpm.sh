#!/usr/bin/env bash
# Builds the Linux edition's RPM from the same staged tree as the Debian package:
#   <build>/packages/orvane-client-<version>-1.<arch>.rpm
# then checks it with rpmlint (any error fails the build; accepted findings are listed in
# rpmlint-tolerated.toml with their reasons).
#
# QMK_RPM_BUILD_DIR: the Linux tree (default build/linux); its package stage <build>/deb-root
# is made by packaging/deb/build_deb.sh, which this script runs first unless
# QMK_RPM_SKIP_DEB=1 says the stage is already there.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${QMK_RPM_BUILD_DIR:-build/linux}
if [ "${QMK_RPM_SKIP_DEB:-}" != 1 ]; then
    QMK_DEB_BUILD_DIR=$build bash packaging/deb/build_deb.sh
fi
stage=$build/deb-root
[ -x "$stage/opt/orvane-client/orvane-client" ] || {
    echo "build_rpm: $stage holds no staged client (run packaging/deb/build_deb.sh)" >&2
    exit 1
}

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "build_rpm: no version in CMakeLists.txt" >&2; exit 1; }
# The RPM's architecture is the binary's own, so a cross-built tree packs for its target.
case "$(file -b "$stage/opt/orvane-client/orvane-client")" in
    *x86-64*) arch=x86_64 ;;
    *aarch64*|*ARM\ aarch64*) arch=aarch64 ;;
    *) echo "build_rpm: unknown architecture of the staged client" >&2; exit 1 ;;
esac

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/stage"
(cd "$stage" && tar --exclude=./DEBIAN -cf - .) | (cd "$top/stage" && tar -xf -)

# The file list: every file of the stage; the folders that are the package's own, and the
# administrator's settings under /etc as configuration an upgrade keeps.
owned_dirs='^/(opt/orvane-client|usr/share/doc/orvane-client|etc/orvane-client)(/|$)'
{
    (cd "$top/stage" && find . -mindepth 1 -type d -printf '/%P\n') | grep -E "$owned_dirs" |
        sed 's/^/%dir /'
    (cd "$top/stage" && find . \( -type f -o -type l \) -printf '/%P\n') | while read -r f; do
        case "$f" in
            /etc/*) echo "%config(noreplace) \"$f\"" ;;
            *) echo "\"$f\"" ;;
        esac
    done
} | sort > "$top/files.list"

# The changelog's date is the commit's (or SOURCE_DATE_EPOCH), as in the Debian package.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
changelog_date=$(LC_ALL=C date -u -d "@$epoch" '+%a %b %d %Y')

out_dir=$build/packages
mkdir -p "$out_dir"
rpmbuild -bb --quiet --target "$arch" \
    --define "_topdir $top/rpmbuild" \
    --define "qmk_version $version" \
    --define "qmk_stage $top/stage" \
    --define "qmk_filelist $top/files.list" \
    --define "qmk_changelog_date $changelog_date" \
    --define "_rpmdir $top/out" \
    --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
    packaging/rpm/orvane-client.rpmbuild
rpm_file=$out_dir/orvane-client-$version-1.$arch.rpm
mv "$top/out/orvane-client-$version-1.$arch.rpm" "$rpm_file"
echo "package: $rpm_file ($(stat -c %s "$rpm_file") bytes)"

# Signed with the key QMK_RPM_SIGN_KEY names (a key id or user id in the building user's GnuPG
# keyring, no passphrase prompt); without it the package is unsigned, said here, and rpmlint's
# missing-signature finding is the only one let through.
# (rpmlint takes one Filters list, so the unsigned build's is the tolerated one plus that.)
lint_config=packaging/rpm/rpmlint-tolerated.toml
lint_home=$HOME
if [ -n "${QMK_RPM_SIGN_KEY:-}" ]; then
    # Debian's rpm looks for gpg2 by default; gpg is the one every machine has.
    rpmsign --addsign --define "_gpg_name $QMK_RPM_SIGN_KEY" --define "__gpg $(command -v gpg)" \
        "$rpm_file" >/dev/null
    echo "package: signed with $QMK_RPM_SIGN_KEY"
    # rpmlint checks the signature against rpm's key database: a scratch one that knows only
    # this key, so the building machine's own database is neither needed nor changed.
    mkdir -p "$top/lint-home" "$top/lint-db"
    echo "%_dbpath $top/lint-db" > "$top/lint-home/.rpmmacros"
    gpg --batch --armor --export "$QMK_RPM_SIGN_KEY" > "$top/key.asc"
    HOME=$top/lint-home rpm --initdb
    HOME=$top/lint-home rpm --import "$top/key.asc"
    lint_home=$top/lint-home
else
    echo "package: NOT signed (set QMK_RPM_SIGN_KEY to sign)"
    sed "s/^Filters = \[/Filters = [\n    'no-signature',/" "$lint_config" > "$top/rpmlint.toml"
    lint_config=$top/rpmlint.toml
fi

if ! command -v rpmlint >/dev/null 2>&1; then
    echo "build_rpm: rpmlint is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi
lint=$(HOME=$lint_home rpmlint -c "$lint_config" "$rpm_file" 2>&1) || true
echo "$lint"
case "$lint" in
    *" 0 errors"*) ;;
    *) echo "build_rpm: rpmlint reports errors" >&2; exit 1 ;;
esac
