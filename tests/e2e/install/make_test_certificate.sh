#!/bin/sh
# A throwaway self-signed code-signing certificate for the signing tests, made offline:
#   make_test_certificate.sh DIR   ->  DIR/test-cert.pfx, DIR/test-cert.pem, DIR/password.txt
set -eu
dir=$1
mkdir -p "$dir"
umask 077
# A fresh random password, kept only in a file only this user can read.
openssl rand -hex 16 > "$dir/password.txt"
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -nodes \
    -keyout "$dir/test-key.pem" -out "$dir/test-cert.pem" \
    -subj "/CN=QuillmarkNet test signing" -addext "extendedKeyUsage=codeSigning" \
    >/dev/null 2>&1
openssl pkcs12 -export -inkey "$dir/test-key.pem" -in "$dir/test-cert.pem" \
    -out "$dir/test-cert.pfx" -passout "file:$dir/password.txt"
rm -f "$dir/test-key.pem"
