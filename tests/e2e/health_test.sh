#!/usr/bin/env bash
# The desk's health sign with real causes: no SIP client on PATH and no sound
# device. The title bar's sign names the most important one on the
# accessibility bus and lists both; each is one log line; once the client is
# installed, calls come back and the sign drops that line by itself.
# Usage: health_test.sh PROGRAM SIMULATOR ASSETS STANDIN OUTDIR
set -uo pipefail
if [ -z "${VN_A11Y_SESSION:-}" ]; then
  VN_A11Y_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1 sim=$2 assets=$3 standin=$4 out=$5
source "$(dirname "$0")/common.sh"
e2e_setup health

port=$(free_port)
mkfifo "$work/sim.in"
"$sim" --address 127.0.0.1 --port "$port" --name "Front Door" < "$work/sim.in" > "$work/sim.out" 2>&1 & pids+=($!)
exec 7>"$work/sim.in"
printf '[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=%s\r\n' "$port" > "$data/VELNORA_Manager.ini"

# A PATH without any SIP client, and a sound system that has no device.
mkdir -p "$work/bin"
start_screen 1024x768
start_a11y_bus
(cd "$assets" && exec env PATH="$work/bin" SDL_AUDIODRIVER=velnora-no-such-driver \
   VN_STANDIN_DIR="$work/standin" "$program") \
  > "$work/program.out" 2>&1 &
app=$!
wait_main_window 30
wait_log "HEALTH: No sound device: rings are silent" 20
wait_log "HEALTH: Calls unavailable: the SIP client linphonec was not found" 20
a11y where "Calls unavailable: the SIP client linphonec was not found (not installed, or not on PATH)" >/dev/null \
  || fail "the sign does not name the missing SIP client"
# A click on the sign lists both in a box.
a11y press "Calls unavailable: the SIP client linphonec was not found (not installed, or not on PATH)" "push button" ||
  fail "the sign cannot be pressed"
for _ in $(seq 1 100); do xdotool search --onlyvisible --name '^VELNORA Manager$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --onlyvisible --name '^VELNORA Manager$' >/dev/null 2>&1 || fail "a click on the sign showed nothing"
eval "$(xdotool getwindowgeometry --shell "$win")"
import -window root -crop "$((WIDTH + 120))x$((HEIGHT + 20))+$((X > 60 ? X - 60 : 0))+$((Y > 10 ? Y - 10 : 0))" \
  "$out/e2e_health.png" 2>/dev/null

# The client is installed (the real one where the machine has it, else the
# stand-in under its name, which greets as the client does): the next try
# starts it, and the sign lets go of the calls by itself.
if real=$(command -v linphonec); then
  ln -s "$real" "$work/bin/linphonec"
else
  mkdir -p "$work/standin" && printf 'start linphonec> \n' > "$work/standin/script"
  ln -s "$standin" "$work/bin/linphonec"
fi
wait_log "HEALTH: cleared: Calls unavailable" 60
kill -TERM "$app"
program_ended_cleanly 20
[ "$(grep -c 'HEALTH: No sound device' "$log")" = 1 ] || fail "the missing sound device was logged more than once"
echo "PASS: the health sign names what is wrong"
