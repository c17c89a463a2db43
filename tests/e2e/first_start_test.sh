#!/usr/bin/env bash
# A newcomer's first start on a Czech desktop, with no settings file yet: the
# console comes up in Czech with a hint over panel 1 (found on the
# accessibility bus by its Czech name), a click on the hint opens the
# settings dialog, and Save stores the language and takes the hint away.
# Without a settings file the door phones' preset addresses (192.168.1.x)
# are watched, as a newcomer's door phone may use them: so this test runs
# only where no route leads off the machine (scripts/in-netns.sh).
# Usage: first_start_test.sh PROGRAM ASSETS OUTDIR
set -uo pipefail
if [ -z "${VN_A11Y_SESSION:-}" ]; then
  VN_A11Y_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1 assets=$2 out=$3
source "$(dirname "$0")/common.sh"
e2e_setup first-start
if [ "${VN_IN_NETNS:-}" != 1 ] || ip route get 192.168.1.250 >/dev/null 2>&1; then
  fail "a route leads off the machine: run inside scripts/in-netns.sh"
fi
ini="$data/VELNORA_Manager.ini"
[ ! -e "$ini" ] || fail "a settings file is there before the first start"

# A Czech desktop. The Czech locale need not be installed for the console to
# know the desktop's language.
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=cs_CZ.UTF-8

hint="První spuštění: klepněte sem a nastavte své dveřní telefony"
start_screen 1280x1024
start_a11y_bus
start_program "$program" "$assets"
wait_main_window 30
wait_log "First start: no settings file yet; language Čeština" 10
wait_log "LINGO: language Čeština" 10
a11y where "Nastavení" >/dev/null || fail "the main window is not in Czech"
a11y where "$hint" "push button" >/dev/null || fail "no first-start hint in Czech"
import -window "$win" "$out/e2e_first_start.png" 2>/dev/null

# The hint opens the settings dialog; Save stores the language and the hint goes.
a11y press "$hint" "push button" || fail "the hint cannot be pressed"
dialog=""
for _ in $(seq 1 100); do dialog=$(xdotool search --onlyvisible --name "$settings_title" 2>/dev/null | head -1); [ -n "$dialog" ] && break; sleep 0.1; done
[ -n "$dialog" ] || fail "no settings dialog after a click on the hint"
a11y press "Uložit" || fail "no Czech Save button"
for _ in $(seq 1 50); do [ -e "$ini" ] && tr -d '\r' < "$ini" | grep -qxF "Language=Čeština" && break; sleep 0.1; done
tr -d '\r' < "$ini" | grep -qxF "Language=Čeština" || fail "the file does not hold the language: $(cat "$ini" 2>/dev/null)"
a11y gone "$hint" "push button" || fail "the hint stays after Save"

kill -TERM "$app"
program_ended_cleanly 20

# The next start is no first start: no hint, and the stored language.
start_program "$program" "$assets"
wait_main_window 30
for _ in $(seq 1 200); do [ "$(grep -c 'LINGO: language Čeština' "$log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'LINGO: language Čeština' "$log")" -ge 2 ] || fail "the next start did not come up in Czech"
[ "$(grep -c 'First start:' "$log")" = 1 ] || fail "the next start took itself for a first start"
a11y gone "$hint" "push button" || fail "the hint is shown on the next start"
kill -TERM "$app"
program_ended_cleanly 20
echo "PASS: first start in Czech with its hint"
