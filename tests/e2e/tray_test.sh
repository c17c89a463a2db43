#!/usr/bin/env bash
# With a window manager and a system tray (openbox, trayer) on a virtual
# screen: the minimise area hides the window into the tray, a right click on
# the tray icon opens its menu and leaves the window hidden, a left click
# restores the window. The menu's items open the recordings folder in the
# desktop's file manager (a stand-in for xdg-open here) and quit.
# Usage: tray_test.sh PROGRAM ASSETS
set -uo pipefail
if [ -z "${VN_A11Y_SESSION:-}" ]; then
  VN_A11Y_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1 assets=$2
source "$(dirname "$0")/common.sh"
e2e_setup tray
# Door phone 1 on a loopback port where nothing listens.
printf '[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=9\r\nSaveToAVI=1\r\nAVIDirectory=%s\r\n' \
  "$work/Zaznamy" > "$data/VELNORA_Manager.ini"
# The desktop's opener, as the file manager would be started: it notes what it was given.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

start_screen 1280x800
start_window_manager
start_tray # up once its panel shows (it takes the tray selection before)
start_a11y_bus
tray_width() { xdotool getwindowgeometry "$tray" 2>/dev/null | awk '/Geometry/ {split($2, a, "x"); print a[1]}'; }
start_program "$program" "$assets"

visible() { xdotool search --onlyvisible --name "$main_title" 2>/dev/null | wc -l; }
win=""
for _ in $(seq 1 300); do win=$(xdotool search --onlyvisible --name "$main_title" 2>/dev/null | head -1); [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || fail "no window"
# The window manager has placed the window once it gives it the focus.
for _ in $(seq 1 300); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && break; sleep 0.1; done
[ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] || fail "the window never got the focus"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 412 + 10)) $((Y + 10)) click 1 # the minimise area of the one-panel layout
wait_log '"Minimize Application"' 20
for _ in $(seq 1 200); do [ "$(visible)" = 0 ] && break; sleep 0.1; done
[ "$(visible)" = 0 ] || fail "the window is still shown after minimising"
# The tray icon: the right end of the tray at the top right of the screen,
# there once the tray has grown around it.
for _ in $(seq 1 200); do [ "$(tray_width)" -ge 16 ] && break; sleep 0.1; done
[ "$(tray_width)" -ge 16 ] || fail "no icon in the tray (tray $(tray_width) px wide)"
xdotool mousemove 1268 12 click 3
a11y menu "Open recordings folder" > "$work/menu.txt" || fail "no such item in the tray menu: $(cat "$work/menu.txt")"
[ "$(cat "$work/menu.txt")" = "$(printf 'Show\nSettings\nMissed rings\nOpen recordings folder')" ] ||
  fail "the tray menu's items: $(cat "$work/menu.txt")"
for _ in $(seq 1 100); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ "$(cat "$work/opened" 2>/dev/null)" = "file://$work/Zaznamy" ] ||
  fail "the recordings folder was not handed to the file manager: $(cat "$work/opened" 2>/dev/null)"
[ -d "$work/Zaznamy" ] || fail "the recordings folder was not made"
[ "$(visible)" = 0 ] || fail "a right click or the menu restored the window"
xdotool mousemove 1268 12 click 1
for _ in $(seq 1 200); do [ "$(visible)" = 1 ] && break; sleep 0.1; done
[ "$(visible)" = 1 ] || fail "a left click on the tray icon did not restore the window"
wait_log '"Restore Application"' 20
# Quit from the tray menu (back in the tray) ends the console as its close button does.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 412 + 10)) $((Y + 10)) click 1
for _ in $(seq 1 200); do [ "$(grep -c '"Minimize Application"' "$log")" -ge 2 ] && break; sleep 0.1; done
for _ in $(seq 1 200); do [ "$(visible)" = 0 ] && [ "$(tray_width)" -ge 16 ] && break; sleep 0.1; done
[ "$(visible)" = 0 ] || fail "the window is still shown after minimising again"
xdotool mousemove 1268 12 click 3
a11y menu "Quit" > "$work/menu.txt" || fail "no Quit in the tray menu: $(tr "\n" "|" < "$work/menu.txt")"
program_ended_cleanly 30
grep -qF '"*************  STOP  *******************"' "$log" || fail "Quit left no stop entries"
echo "1 passed, 0 failed"
