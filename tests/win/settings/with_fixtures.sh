#!/usr/bin/env bash
# Prepares what a Windows program cannot make under Wine, then runs the test command:
#  - an immutable folder holding a copy of the test program and the debug marker (root can
#    write everywhere else), undone again on exit;
#  - a data directory holding a symbolic link to a folder with a file (Wine 8's
#    CreateSymbolicLinkW does nothing, and junctions cannot be created at all).
# Usage: with_fixtures.sh FIXTURE_DIR COMMAND... TEST_EXE
set -uo pipefail
fixtures=$1
shift
exe=${*: -1}
locked=$fixtures/locked

unlock() { [ -d "$locked" ] && chattr -i "$locked" 2>/dev/null; return 0; }
windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

unlock
rm -rf "$fixtures"
mkdir -p "$locked" "$fixtures/links/target" "$fixtures/links/data"
echo keep >"$fixtures/links/target/file.txt"
ln -s ../target "$fixtures/links/data/link"
export QMK_TEST_LINK_FIXTURE
QMK_TEST_LINK_FIXTURE=$(windows_path "$fixtures/links")

cp "$exe" "$locked/client.exe"
: >"$locked/调试模式.txt"
trap unlock EXIT
if chattr +i "$locked" 2>/dev/null; then
    export QMK_TEST_LOCKED_DIR
    QMK_TEST_LOCKED_DIR=$(windows_path "$locked")
else
    echo "with_fixtures: chattr +i is not possible here; the unwritable-folder cases skip" >&2
fi
"$@"
