#!/usr/bin/env bash
# SIGTERM while the log e-mail hangs: the relay on loopback takes the whole
# message and never answers. The program ends at once, as by its close button,
# with its stop entries written; it does not wait out the send's bound.
# Usage: sigterm_mail_test.sh PROGRAM ASSETS
set -uo pipefail
if [ -z "${VN_A11Y_SESSION:-}" ]; then
  VN_A11Y_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1 assets=$2
source "$(dirname "$0")/common.sh"
e2e_setup sigterm-mail

mkdir -p "$work/mail"
coproc SMTP { exec /usr/bin/python3 "$(dirname "$0")/../app/smtp_server.py" "$work/mail" --mode hang-data --user desk --password pw 2>&1; }
pids+=($SMTP_PID)
read -r -t 20 word smtpPort <&"${SMTP[0]}" && [ "$word" = PORT ] || fail "the SMTP server did not start"
# Door phone 1 on loopback where nothing answers; the others stay off.
printf '[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=%s\r\n\r\n' "$(free_port)" > "$data/VELNORA_Manager.ini"
printf '[LogMail]\r\nHost=127.0.0.1\r\nPort=%s\r\nUser=desk\r\nPassword=pw\r\n' "$smtpPort" >> "$data/VELNORA_Manager.ini"

start_screen 1280x1024
start_a11y_bus
start_program "$program" "$assets"
wait_main_window 30
wait_log "START" 20

open_settings_dialog
# "Send LOG file" lies at 94, 410, 118 x 25 in the dialog; a click, since the
# e-mail dialog it opens is modal.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 153)) $((Y + 422)) click 1

cat > "$work/mail.py" <<'PY'
from console_a11y import find

find("Send by Internet", "push button").queryAction().doAction(0)
find("Abort", "push button")
print("sending")
PY
/usr/bin/python3 "$work/mail.py" || fail "driving the e-mail dialog"
for _ in $(seq 1 300); do grep -qx "DATA hang" "$work/mail/events.txt" 2>/dev/null && break; sleep 0.1; done
grep -qx "DATA hang" "$work/mail/events.txt" 2>/dev/null || fail "the message did not reach the silent relay"

# Far less than the send's own bound (60 s): a program that waits for the
# send to give up by itself fails here.
kill -TERM "$app"
program_ended_cleanly 20
grep -qF "*************  STOP  *******************" "$log" || fail "no stop entries in the log"
echo "1 passed, 0 failed"
