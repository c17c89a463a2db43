#!/usr/bin/env bash
# The data folder on a full disk (a tiny tmpfs, filled, mounted inside the
# test's own mount namespace): the lock file and the log cannot be written.
# The console still runs, says once on screen that its log cannot be written,
# and a second start hands over to it and ends: one console.
# Usage: full_data_folder_test.sh PROGRAM ASSETS
set -uo pipefail
program=$1 assets=$2
source "$(dirname "$0")/common.sh"
e2e_setup fulldisk
mount -t tmpfs -o size=64k tmpfs "$data" 2>/dev/null || { echo "SKIP: cannot mount a tmpfs here (needs scripts/in-netns.sh as root)"; exit 77; }
# The program ends before the folder goes, and the folder before the rest.
on_cleanup() { umount "$data" 2>/dev/null; }
# Door phone 1 on a loopback port where nothing listens; the others off.
printf '[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=9\r\nCheckBox2=0\r\nCheckBox3=0\r\nCheckBox4=0\r\nRemoteDoorPhoneIP2=127.0.0.2\r\nRemoteDoorPhoneIP3=127.0.0.3\r\nRemoteDoorPhoneIP4=127.0.0.4\r\n' > "$data/VELNORA_Manager.ini"
dd if=/dev/zero of="$data/filler" bs=4k 2>/dev/null
[ "$(df --output=avail -B1 "$data" | tail -1 | tr -d ' ')" = 0 ] || fail "the data folder is not full"

notices() { xdotool search --name "VELNORA Manager: log file" 2>/dev/null | wc -l; }
consoles() { xdotool search --name "^$main_title\$" 2>/dev/null | wc -l; }

start_screen 1280x800
start_program "$program" "$assets"
wait_main_window 30
for _ in $(seq 1 300); do [ "$(notices)" -ge 1 ] && break; sleep 0.1; done
[ "$(notices)" = 1 ] || fail "no notice on screen that the log cannot be written ($(notices) shown)"
[ -s "$log" ] && fail "the log was written on a full disk"

# The second start, as scripts/run.sh starts it.
(cd "$assets" && exec "$program") > "$work/second.out" 2>&1 &
second=$!
for _ in $(seq 1 300); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$second" 2>/dev/null; then
  kill "$second"; wait "$second"
  fail "the second start is still running beside the first: $(cat "$work/second.out")"
fi
rc=0
wait "$second" || rc=$?
[ "$rc" = 0 ] || fail "the second start ended with status $rc: $(cat "$work/second.out")"
grep -q "already running: it was brought to the front" "$work/second.out" || fail "the second start did not hand over: $(cat "$work/second.out")"
kill -0 "$app" 2>/dev/null || fail "the first console ended"
[ "$(consoles)" = 1 ] || fail "$(consoles) consoles run"
# The hand-over wrote (tried to write) more log lines: the notice stays one.
[ "$(notices)" = 1 ] || fail "the notice was shown $(notices) times"
grep -q "linphonec" "$work/second.out" && fail "the second start began a SIP client"

kill -TERM "$app"
program_ended_cleanly 30
echo "1 passed, 0 failed"
