#!/usr/bin/env bash
# How soon a door phone is back after a fault, measured on the whole program
# under a virtual screen against the door-phone simulator. Each kind of fault
# is injected ROUNDS times; from the moment the fault ends it measures:
#   ring  - a ring sent at that moment is shown (the events channel delivers),
#   ev:1  - the events channel's next "state changed to:1" (when it went down),
#   video - the simulator writes pictures to the program again.
# Prints median and maximum per kind, in seconds. Figures, not a test.
# Needs root inside scripts/in-netns.sh (the pulled cable is an nft rule).
# Usage: bench/recovery/recovery.sh PROGRAM SIMULATOR ASSETS [ROUNDS] [KINDS...]
#   kinds: drop forget stall error close http cable reboot (default: all)
# A round whose ring is never shown keeps the log as
# $VN_RECOVERY_KEEP/recovery-lost-ring-KIND-ROUND.log (default /tmp).
set -uo pipefail
program=$1 sim=$2 assets=$3 rounds=${4:-3}
shift 4 2>/dev/null || shift $#
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(drop forget stall error close http cable reboot)
if [ "${VN_IN_NETNS:-}" != 1 ] || [ "$(id -u)" -ne 0 ] || ! command -v nft >/dev/null; then
  echo "needs root inside scripts/in-netns.sh and nft" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/e2e/common.sh"
e2e_setup recovery
table="vn_bench_recovery_$$"
lift() { nft delete table inet "$table" 2>/dev/null; }
on_fail() { lift; }
trap 'lift; e2e_cleanup' EXIT
now() { date +%s.%N; }

door=127.0.0.2
port=$(free_port)
mkfifo "$work/sim.in"
"$sim" --address "$door" --port "$port" --name "Front Door" --fps 10 < "$work/sim.in" > "$work/sim.out" 2>&1 & pids+=($!)
exec 7>"$work/sim.in"
printf '[global]\r\nRemoteDoorPhoneIP1=%s\r\nRemoteDoorVideoPort1=%s\r\n' "$door" "$port" > "$data/VELNORA_Manager.ini"
start_screen 1024x768
start_program "$program" "$assets"
wait_main_window 10
wait_log "YOX1: EVENTS: Events thread state changed to:1" 30

count() { grep -cF -- "$1" "$log" 2>/dev/null; }
frames() { # pictures the simulator has written so far
  local n0 n
  n0=$(grep -c '^ok http=' "$work/sim.out")
  echo status >&7
  for _ in $(seq 1 100); do
    n=$(grep -c '^ok http=' "$work/sim.out")
    [ "$n" -gt "$n0" ] && break
    sleep 0.01
  done
  grep '^ok http=' "$work/sim.out" | tail -1 | sed 's/.*frames=\([0-9]*\).*/\1/'
}
ping_up="YOX1: PING: ping state to IP$door changed to :1"
events_up="YOX1: EVENTS: Events thread state changed to:1"

inject() { # kind; returns when the fault has ended
  case "$1" in
    drop) echo drop >&7 ;;
    forget) echo forget >&7 ;;
    stall) echo "silent on" >&7; sleep 6; echo "silent off" >&7 ;;
    error) echo "error on" >&7; sleep 5; echo "error off" >&7 ;;
    close) echo "close on" >&7; sleep 5; echo "close off" >&7 ;;
    http) echo "http stop" >&7; sleep 5; echo "http start" >&7 ;;
    cable)
      nft add table inet "$table" && nft add chain inet "$table" input '{ type filter hook input priority 0; }' &&
        nft add rule inet "$table" input ip daddr "$door" drop || fail "cannot add the nft rule"
      sleep 10; lift ;;
    reboot)
      local pings
      pings=$(count "$ping_up")
      echo forget >&7
      nft add table inet "$table" && nft add chain inet "$table" input '{ type filter hook input priority 0; }' &&
        nft add rule inet "$table" input ip daddr "$door" drop || fail "cannot add the nft rule"
      echo "http stop" >&7
      sleep 20; lift
      for _ in $(seq 1 300); do [ "$(count "$ping_up")" -gt "$pings" ] && break; sleep 0.1; done
      sleep 3; echo "http start" >&7 ;;
  esac
}

declare -A ring_t ev_t video_t
for round in $(seq 1 "$rounds"); do
  for kind in "${kinds[@]}"; do
    sleep 6 # separate faults, each on a door phone that is well
    pops=$(count "YOX1: PopUpActive")
    inject "$kind"
    end=$(now)
    ups=$(count "$events_up")
    f0=$(frames)
    echo ring >&7
    r="" e="" v=""
    until [ -n "$r" ] && [ -n "$v" ]; do
      t=$(awk -v a="$end" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
      awk -v t="$t" 'BEGIN { exit !(t > 60) }' && { echo "round $round $kind: not back after 60 s" >&2; break; }
      [ -z "$e" ] && [ "$(count "$events_up")" -gt "$ups" ] && e=$t
      if [ -z "$r" ] && [ "$(count "YOX1: PopUpActive")" -gt "$pops" ]; then
        r=$t
        # Shown without a new "1": the events channel was up when the fault ended.
        [ -z "$e" ] && e=0.0
      fi
      [ -z "$v" ] && [ "$(frames)" -ge $((f0 + 2)) ] && v=$t
      sleep 0.1
    done
    echo "round $round $kind: ring ${r:--} s, events:1 ${e:--} s, video ${v:--} s"
    # A ring that was never shown: the log is kept for a look at why.
    [ -n "$r" ] || cp "$log" "${VN_RECOVERY_KEEP:-/tmp}/recovery-lost-ring-$kind-$round.log"
    ring_t[$kind]+="${r:-99} " ev_t[$kind]+="${e:-99} " video_t[$kind]+="${v:-99} "
    downs=$(count "YOX1: PopUpDeActive")
    echo hangup >&7
    for _ in $(seq 1 200); do [ "$(count "YOX1: PopUpDeActive")" -gt "$downs" ] && break; sleep 0.1; done
  done
done

stats() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "median %4.1f max %4.1f", m, a[NR] }'; }
echo
printf '%-8s %-26s %-26s %-26s\n' kind "ring shown (s)" "events:1 (s)" "video back (s)"
for kind in "${kinds[@]}"; do
  printf '%-8s %-26s %-26s %-26s\n' "$kind" "$(stats <<<"${ring_t[$kind]}")" "$(stats <<<"${ev_t[$kind]}")" \
    "$(stats <<<"${video_t[$kind]}")"
done
