#!/bin/sh
# Signs one file (exe, DLL, installer, MSI) in place with osslsigncode.
#   QMK_SIGN_PFX=cert.pfx QMK_SIGN_PASSWORD_FILE=file [QMK_SIGN_TIMESTAMP_URL=url] sign_file.sh FILE
# The password is read from a file (-readpass), never from the command line, where every
# user of the machine could read it; nothing here prints it.
set -eu
file=$1
: "${QMK_SIGN_PFX:?QMK_SIGN_PFX names the PFX file}"
: "${QMK_SIGN_PASSWORD_FILE:?QMK_SIGN_PASSWORD_FILE names the file holding the password}"
tmp="$file.signing"
rm -f "$tmp"
set -- sign -pkcs12 "$QMK_SIGN_PFX" -readpass "$QMK_SIGN_PASSWORD_FILE" -h sha256 \
    -n "Orvane（QuillmarkNet）Windows 客户端"
if [ -n "${QMK_SIGN_TIMESTAMP_URL:-}" ]; then
    set -- "$@" -ts "$QMK_SIGN_TIMESTAMP_URL"
fi
if ! osslsigncode "$@" -in "$file" -out "$tmp" >/dev/null; then
    rm -f "$tmp"
    echo "sign_file: signing $file failed" >&2
    exit 1
fi
mv -f "$tmp" "$file"
echo "signed $(basename "$file")"
