#!/usr/bin/env bash
# Runs the cleanup tests in a Wine prefix of their own whose system32\cmd.exe is the
# recording program. Wine 8's cmd.exe mishandles quoted paths and expands % again inside
# variables, so the real one cannot judge the command; a private prefix keeps the stand-in
# away from every other test that may be running at the same time.
# Usage: with_recording_cmd.sh WINE_RUN PREFIX RECORDING_CMD TEST_EXE [ARGS...]
set -euo pipefail
wine_run=$1 prefix=$2 recorder=$3
shift 3
trap 'WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true' EXIT
# The first use makes the prefix; listing the tests is a harmless first program.
"$wine_run" "$prefix" "$1" --gtest_list_tests >/dev/null
cp "$recorder" "$prefix/drive_c/windows/system32/cmd.exe"
export WINEDLLOVERRIDES="cmd.exe=n" QMK_RECORDING_CMD=1
"$wine_run" "$prefix" "$@"
