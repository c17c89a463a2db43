#!/usr/bin/env bash
# The program's --help, --version and a wrong option, started with no display
# at all: each answers at once with its status, and nothing is made in the
# user's folders (no data folder, no log, no SIP client).
# Usage: command_line_test.sh PROGRAM
set -uo pipefail
program=$1
source "$(dirname "$0")/common.sh"
e2e_setup command_line

run() { # expected-status args...
  local want=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/fresh" XDG_DATA_HOME="$work/fresh/.local/share" XDG_RUNTIME_DIR="$work/fresh/run" \
    timeout 20 "$program" "$@" > "$work/out" 2> "$work/err"
  local rc=$?
  [ "$rc" = "$want" ] || fail "'$*' ended with status $rc, not $want: $(cat "$work/err")"
}
mkdir -p "$work/fresh"

run 0 --help
grep -q '^Usage: velnora-manager \[--help | --version\]$' "$work/out" || fail "--help printed: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "--help wrote to standard error: $(cat "$work/err")"

run 0 --version
grep -qE '^VELNORA Manager [0-9]+\.[0-9]+' "$work/out" || fail "--version printed: $(cat "$work/out")"
[ "$(wc -l < "$work/out")" = 1 ] || fail "--version printed more than one line"

run 2 --frobnicate
[ ! -s "$work/out" ] || fail "a wrong option wrote to standard output"
grep -q "unknown option '--frobnicate'" "$work/err" || fail "a wrong option said: $(cat "$work/err")"

[ -z "$(ls -A "$work/fresh")" ] || fail "the program made files: $(find "$work/fresh")"
echo "1 passed, 0 failed"
