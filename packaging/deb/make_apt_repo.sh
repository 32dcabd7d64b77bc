#!/usr/bin/env bash
# Publishes Debian packages in a signed APT repository made with reprepro:
#   QMK_APT_SIGN_KEY=<fingerprint> make_apt_repo.sh REPO_DIR PACKAGE.deb...
# The key is looked up in the caller's GnuPG home (GNUPGHOME) and must sign without asking
# for a passphrase (an agent that holds it, or a key kept for this purpose only).
# REPO_DIR is served as it is (dists/, pool/); conf/ and db/ beside them are reprepro's
# state, so publishing a newer version into the same folder is how an update reaches the
# machines: apt-get upgrade then finds it. The public key is written as
# REPO_DIR/orvane-client-archive-keyring.gpg for the machines' signed-by= option.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: make_apt_repo.sh REPO_DIR PACKAGE.deb..." >&2; exit 2; }
: "${QMK_APT_SIGN_KEY:?QMK_APT_SIGN_KEY names the key that signs the repository}"
repo=$1
shift
mkdir -p "$repo/conf"
cat >"$repo/conf/distributions" <<CONF
Origin: QuillmarkNet
Label: Orvane client
Suite: stable
Codename: stable
Architectures: amd64
Components: main
Description: The desktop client of the Orvane procurement site
SignWith: $QMK_APT_SIGN_KEY
CONF
for deb in "$@"; do
    reprepro --silent -b "$repo" includedeb stable "$deb"
done
gpg --batch --yes --export "$QMK_APT_SIGN_KEY" >"$repo/orvane-client-archive-keyring.gpg"
# Not published unless the signature verifies with the key handed out beside it.
if ! gpgv --keyring "$repo/orvane-client-archive-keyring.gpg" "$repo/dists/stable/InRelease" \
    2>/dev/null; then
    echo "make_apt_repo: $repo/dists/stable/InRelease does not verify" >&2
    exit 1
fi
echo "APT repository: $repo (stable main, signed by $QMK_APT_SIGN_KEY)"
