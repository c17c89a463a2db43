#!/usr/bin/env bash
# A door phone rings while the console is away (minimised): the desktop's
# notification service (a small one of the test's own, on a private session
# bus) is told which door phone rings, with its current picture, and a click
# on the notification brings the console back. The ring is then missed (no
# one took it) and counted.
# Usage: notification_test.sh PROGRAM SIMULATOR ASSETS SERVER
set -uo pipefail
if [ -z "${VN_A11Y_SESSION:-}" ]; then
  VN_A11Y_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1 sim=$2 assets=$3 server=$4
source "$(dirname "$0")/common.sh"
e2e_setup notification

mkfifo "$work/server.in"
/usr/bin/python3 "$server" < "$work/server.in" > "$work/server.out" 2>&1 & pids+=($!)
exec 8>"$work/server.in"
for _ in $(seq 1 100); do grep -q READY "$work/server.out" && break; sleep 0.1; done
grep -q READY "$work/server.out" || fail "the notification service did not start: $(cat "$work/server.out")"

port=$(free_port)
mkfifo "$work/sim.in"
"$sim" --address 127.0.0.1 --port "$port" --name "Front Door" < "$work/sim.in" > "$work/sim.out" 2>&1 & pids+=($!)
exec 7>"$work/sim.in"
printf '[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=%s\r\n' "$port" > "$data/VELNORA_Manager.ini"

start_screen 1024x768
start_a11y_bus
start_program "$program" "$assets"
wait_main_window 30
wait_log "YOX1: EVENTS: Events thread state changed to:1" 20
wait_video "$win" 20

# Away from the console: minimised by its own button.
a11y press "Minimize" || fail "no Minimize button"
wait_log "Minimize Application" 10

# The video of a minimised console is paused: the ring is announced at once,
# and again, in its place, with the picture once the video has brought one.
echo ring >&7
wait_ring_notice "$work/server.out" "Door phone "
# A click on it brings the console back.
echo "invoke $notice_id default" >&8
wait_log "Restore Application" 10

# Nobody took the ring: it ends missed, and the title bar counts it.
echo hangup >&7
wait_log "YOX1: PopUpDeActive" 20
a11y where "Missed rings: 1" >/dev/null || fail "the missed ring is not counted in the title bar"
[ -s "$data/missed-rings.json" ] || fail "the missed ring was not kept"
kill -TERM "$app"
program_ended_cleanly 20
echo "PASS: a ring away from the console is announced with its picture, and missed"
