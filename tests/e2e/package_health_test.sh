#!/usr/bin/env bash
# The installed console on a bad day, as an ordinary desk user meets it, with
# real faults and the desk's own session bus, accessibility bus and
# notification service. In Czech:
#  - another program (root's) holds the SIP port before the start: the title
#    bar's sign says who; once it lets go, the SIP client starts and the sign
#    clears by itself;
#  - the real SIP client killed: the sign comes and clears as it is restarted;
#  - the stick with the recordings folder pulled while nobody records: the
#    sign names the folder; plugged back, the folder is made again and the sign
#    clears;
#  - a ring while the console is minimised: a notification with the picture,
#    whose click brings the console back; nobody takes the ring: the title bar
#    counts it, and the counter opens the list of missed rings.
# In Slovak: the data folder on a full disk, no sound device, and door phone
# 1 behind a pulled cable: the sign lists all three, and a click on it shows
# them in a box.
# Usage: package_health_test.sh SIMULATOR SOURCE_DIR OUTDIR (velnora-manager installed, as root)
set -uo pipefail
sim=$1 src=$2 out=$3
source "$(dirname "$0")/common.sh"
e2e_setup package-health

dpkg-query -W -f='${Status}' velnora-manager 2>/dev/null | grep -q "install ok installed" ||
  fail "the package velnora-manager is not installed"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/velnora-manager.desktop)
make_desk_user

stick="$work/stick"
mkdir -p "$stick"
# What the desk user left running and what this test mounted go before the rest.
on_cleanup() {
  pkill -KILL -u "$desk_user" 2>/dev/null # what the buses started for it
  umount -l "$stick" 2>/dev/null
  umount -l "$data" 2>/dev/null
  nft delete table inet velnora_package_health 2>/dev/null
}
plug_stick() {
  mount -t tmpfs -o "size=8m,mode=0700,uid=$(id -u "$desk_user"),gid=$(id -g "$desk_user")" stick "$stick" ||
    fail "cannot mount the stick (a tmpfs; needs root in scripts/in-netns.sh)"
}

# Lines of the log holding TEXT: waits until there are at least N.
wait_count() { # text n seconds
  for _ in $(seq 1 $(( $3 * 10 ))); do [ "$(grep -cF -- "$1" "$log" 2>/dev/null)" -ge "$2" ] && return 0; sleep 0.1; done
  fail "fewer than $2 log lines: $1"
}
start_console() {
  # shellcheck disable=SC2086 # the Exec line is split into words as the menu does
  (cd / && exec "${as_user[@]}" $exec_line 7>&- 8>&- 9>&-) > "$work/program.out" 2>&1 &
  app=$!
  wait_main_window 30
}
settings() { # language, door phone 1's address, then more lines
  local language=$1 door=$2; shift 2
  { printf '[global]\r\nLanguage=%s\r\nRemoteDoorPhoneIP1=%s\r\nRemoteDoorVideoPort1=%s\r\n' "$language" "$door" "$port"
    printf 'CheckBox2=0\r\nCheckBox3=0\r\nCheckBox4=0\r\nRemoteDoorPhoneIP2=127.0.0.2\r\nRemoteDoorPhoneIP3=127.0.0.3\r\nRemoteDoorPhoneIP4=127.0.0.4\r\n'
    printf 'SipServerAdress=127.0.0.1\r\nSipProxyAdress=127.0.0.1\r\n'
    for line in "$@"; do printf '%s\r\n' "$line"; done
  } > "$data/VELNORA_Manager.ini"
  chown "$desk_user:" "$data/VELNORA_Manager.ini"
  chmod 600 "$data/VELNORA_Manager.ini"
}

port=$(free_port)
mkfifo "$work/sim.in"
"$sim" --address 127.0.0.1 --port "$port" --name "Front Door" < "$work/sim.in" > "$work/sim.out" 2>&1 & pids+=($!)
exec 7>"$work/sim.in"

start_screen 1280x1024
start_window_manager
start_session_bus
start_a11y_bus
mkfifo "$work/notices.in"
"${as_user[@]}" /usr/bin/python3 "$src/tests/desk/notification_server.py" < "$work/notices.in" > "$work/notices.out" 2>&1 & pids+=($!)
exec 8>"$work/notices.in"
for _ in $(seq 1 100); do grep -q READY "$work/notices.out" && break; sleep 0.1; done
grep -q READY "$work/notices.out" || fail "the notification service did not start: $(cat "$work/notices.out")"

# --- Czech: the SIP port, the SIP client, the stick, a missed ring ---------------
plug_stick
settings "Čeština" 127.0.0.1 "SaveToAVI=1" "AVIDirectory=$stick/Zaznamy"
# Another user's program on the SIP port before the console starts.
mkfifo "$work/holder.in"
python3 -c 'import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 5060))
print("HELD", flush=True)
sys.stdin.readline()' < "$work/holder.in" > "$work/holder.out" 2>&1 &
holder=$!
pids+=("$holder")
exec 9>"$work/holder.in"
for _ in $(seq 1 100); do grep -q HELD "$work/holder.out" && break; sleep 0.1; done
grep -q HELD "$work/holder.out" || fail "the port holder did not start: $(cat "$work/holder.out")"

start_console
# Another user's program: its name is hidden from the desk user, its user is not.
held="UDP port 5060 is held by a program of user root"
wait_log "HEALTH: Calls unavailable: $held" 30
a11y where "Hovory nejsou k dispozici: $held" >/dev/null || fail "the sign does not say in Czech who holds the port"
[ -d "$stick/Zaznamy" ] || fail "the recordings folder was not made at the start"
import -window root "$out/package_health.png" 2>/dev/null

# The holder lets go: the next try starts the client, the sign clears by itself.
echo release >&9
wait "$holder" 2>/dev/null
wait_log "HEALTH: cleared: Calls unavailable" 60
wait_log "linphonec> " 30
a11y gone "Hovory nejsou k dispozici: $held" || fail "the sign stayed after the port was let go"

# The real SIP client killed: the sign comes, and goes when it runs again.
client=$(pgrep -u "$desk_user" -x linphonec) || fail "no SIP client runs as the desk user"
kill -KILL "$client"
wait_count "HEALTH: Calls unavailable: " 2 20
wait_count "HEALTH: cleared: Calls unavailable" 2 60
again=$(pgrep -u "$desk_user" -x linphonec) || fail "the SIP client was not started again"
[ "$again" != "$client" ] || fail "the killed client is still there"

# The stick pulled while nobody records: it cannot be made again where the
# stick was mounted (root's empty mount point), so the sign stays.
umount -l "$stick"
wait_log "HEALTH: Recording failed: $stick/Zaznamy: cannot be created: Permission denied" 30
a11y where "Nahrávání selhalo: $stick/Zaznamy: cannot be created: Permission denied" >/dev/null ||
  fail "the sign does not name the pulled stick's folder in Czech"
import -window root "$out/package_health_stick.png" 2>/dev/null
plug_stick
wait_log "HEALTH: cleared: Recording failed: $stick/Zaznamy" 30
[ "$(stat -c '%U %a' "$stick/Zaznamy" 2>/dev/null)" = "$desk_user 700" ] || fail "the folder was not made again, owner only"

# A ring while the console is minimised: the notification has the picture,
# and its click brings the console back.
xdotool windowminimize "$win"
wait_log '"Minimize Application"' 20
echo ring >&7
wait_ring_notice "$work/notices.out" "Zvoní dveřní telefon "
# A click on it brings the console back.
echo "invoke $notice_id default" >&8
wait_log '"Restore Application"' 20

# Nobody takes it: missed, counted in the title bar, listed in Czech.
echo hangup >&7
wait_log "YOX1: PopUpDeActive" 20
a11y press "Zmeškaná zvonění: 1" "push button" || fail "the title bar does not count the missed ring in Czech"
a11y items "Zmeškaná zvonění" "list" "Zmeškaná zvonění" > "$work/missed.txt" || fail "no list of missed rings in Czech"
[ "$(grep -c . "$work/missed.txt")" = 1 ] || fail "not one missed ring listed: $(cat "$work/missed.txt")"
grep -q "$(date +%d.%m.%Y)" "$work/missed.txt" || fail "the missed ring has no date: $(cat "$work/missed.txt")"
import -window root "$out/package_health_missed.png" 2>/dev/null
a11y gone "Zmeškaná zvonění: 1" "push button" || fail "opening the list did not clear the count"
[ "$(stat -c '%U %a' "$data/missed-rings.json" 2>/dev/null)" = "$desk_user 600" ] ||
  fail "the missed rings are not kept for the desk user alone"

kill -TERM "$app"
program_ended_cleanly 30
grep -q "192.168.1" "$work/program.out" "$log" && fail "the program mentioned a 192.168.1.x address"

# --- Slovak: the data folder on a full disk --------------------------------------
mount -t tmpfs -o "size=64k,mode=0700,uid=$(id -u "$desk_user"),gid=$(id -g "$desk_user")" full "$data" ||
  fail "cannot mount the full data folder"
log="$data/VELNORA_Manager.log"
# Door phone 1 behind a pulled cable (its address black-holed), and no sound device.
settings "Slovenčina" 127.0.0.9
cable=velnora_package_health
nft add table inet "$cable" && nft add chain inet "$cable" input '{ type filter hook input priority 0; }' &&
  nft add rule inet "$cable" input ip daddr 127.0.0.9 drop || fail "cannot add the nft rule"
dd if=/dev/zero of="$data/filler" bs=4k 2>/dev/null
[ "$(df --output=avail -B1 "$data" | tail -1 | tr -d ' ')" = 0 ] || fail "the data folder is not full"
SDL_AUDIODRIVER=velnora-no-such-driver start_console
shown=$(a11y described "Záznam udalostí sa neukladá: ") || fail "the sign does not say in Slovak that the log is not written"
[ -n "$shown" ] || fail "the sign has no name"
a11y described "Žiadne zvukové zariadenie: zvonenie nie je počuť" >/dev/null ||
  fail "the sign does not say in Slovak that rings are silent"
# Said once the door phone has not answered for 15 s.
VN_A11Y_WAIT=60 a11y described "neodpovedá" >/dev/null || fail "the sign does not say in Slovak that the door phone does not answer"
# A click on the sign lists what is wrong.
a11y press "$shown" "push button" || fail "the sign cannot be pressed"
for _ in $(seq 1 100); do xdotool search --onlyvisible --name '^VELNORA Manager$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --onlyvisible --name '^VELNORA Manager$' >/dev/null 2>&1 || fail "a click on the sign showed nothing"
import -window root "$out/package_health_full.png" 2>/dev/null
[ -s "$log" ] && fail "the log was written on a full disk"
kill -TERM "$app"
program_ended_cleanly 30
echo "1 passed, 0 failed"
