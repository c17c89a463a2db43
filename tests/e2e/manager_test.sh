#!/usr/bin/env bash
# A desk user makes a German language with the built-in language manager,
# opened by the settings dialog's flag chooser ("> Add <"): English as the
# source, the name typed, the file accepted in the save dialog, two texts of
# the main window translated in the grid (their markers say so) and Save: the
# file holds just those two rows under the right header, the chooser offers
# the language and the whole console speaks it at once. Opened again with
# "> Edit <", the language shows what was stored, and Escape closes it
# without a question since nothing changed; stopped with unsaved work in the
# manager, the console still ends and the file stays as saved.
# Usage: manager_test.sh PROGRAM SIMULATOR ASSETS OUTDIR
set -uo pipefail
if [ -z "${VN_A11Y_SESSION:-}" ]; then
  VN_A11Y_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
program=$1 sim=$2 assets=$3 out=$4
source "$(dirname "$0")/common.sh"
e2e_setup manager

port=$(free_port)
mkfifo "$work/sim.in"
"$sim" --address 127.0.0.1 --port "$port" --name "Front Door" < "$work/sim.in" > "$work/sim.out" 2>&1 & pids+=($!)
exec 7>"$work/sim.in"
ini="$data/VELNORA_Manager.ini"
printf '[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=%s\r\nLanguage=EN\r\n' "$port" > "$ini"

manager="Built-in Language Manager"
title="Türsprechanlage VELNORA"
settings_text="Einstellungen"

# The console's controls on the accessibility bus (a11y, from common.sh) are
# searched among what is shown (a closed list's items are not), within one
# window when named.
click_on() { # NAME ROLE WITHIN
  local x y
  read -r x y < <(a11y where "$@") || fail "no control $1 ($2) in ${3:-the console}"
  xdotool mousemove "$x" "$y" click 1
}
# A combo box opened with a click and an entry of its list clicked.
pick() { # COMBO ENTRY WITHIN
  click_on "$1" "combo box" "$3"
  click_on "$2" "list item" "$3"
}
# The grid row whose left cell says LEFT: where its cells are ($left_x
# $left_y, $cell_x $cell_y), what its marker means ($cell_mark), its
# translation ($cell_text).
grid_row() { # LEFT
  local line
  line=$(a11y row "$1" "$manager") || fail "no row $1 in the grid"
  read -r left_x left_y cell_x cell_y <<< "${line%%$'\t'*}"
  line=${line#*$'\t'}
  cell_mark=${line%%$'\t'*}
  cell_text=${line#*$'\t'}
}
on_fail() {
  import -window root "$out/e2e_manager_fail.png" 2>/dev/null
  a11y windows 2>/dev/null | sed 's/^/  shown: /'
}

start_screen 1280x1024
start_a11y_bus
start_program "$program" "$assets"
wait_main_window 30
wait_log "YOX1: EVENTS: Events thread state changed to:1" 20
wait_log "LINGO: language EN" 10 # the configured language, about a second after start
english_title=$(xdotool getwindowname "$win")
case "$english_title" in "$main_title"*) ;; *) fail "the main window's title is $english_title";; esac

# The flag chooser (8, 412, 65 x 22) of the settings dialog lists the
# manager's entries after the languages.
open_settings_dialog
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 40)) $((Y + 423)) click 1
chooser=$(a11y items "EN" "combo box" "") || fail "the chooser did not open"
[ "$(printf '%s\n' "$chooser" | grep -x -e EN -e Čeština -e Slovenčina -e '> Add <' -e '> Edit <' | tr '\n' '|')" \
  = "EN|Čeština|Slovenčina|> Add <|> Edit <|" ] || fail "the chooser lists: $chooser"
click_on "> Add <" "list item" ""
a11y text "Choose source language:" "label" "$manager" >/dev/null || fail "the manager did not open asking for a source"
manager_win=$(xdotool search --onlyvisible --name "^$manager" | head -1)
[ -n "$manager_win" ] || fail "no manager window on the screen"

# English as the source; the box then takes the new name.
pick "#1" "EN" "$manager"
click_on "New language name" "" "$manager"
xdotool type --delay 50 "Deutsch"
[ "$(a11y text "New language name" "" "$manager")" = "Deutsch" ] || fail "the name box does not hold Deutsch"
click_on "Create new language" "push button" "$manager"

# Qt's own save dialog in the language folder, the name filled in.
save_dialog="New language file name"
file=$(a11y text "File name:" "text" "$save_dialog") || fail "no save dialog"
[ "$file" = "Deutsch.lng" ] || fail "the save dialog offers the name $file"
a11y where "$data/LANGS" "combo box" "$save_dialog" >/dev/null || fail "the save dialog is not in the language folder"
xdotool key Return
a11y gone "$save_dialog" "dialog" "" || fail "the save dialog stayed open"
a11y text "Language:" "label" "$manager" >/dev/null || fail "the manager did not begin editing"

# The main window's title (its Caption), translated in the grid with a
# double click into the cell. (The cell's editor is not on the accessibility
# bus; the program takes the keys in order after the click that opens it.)
# The manager's combo boxes, in order: the language, the group, the object.
pick "#2" "Form2" "$manager"
pick "#3" "Form2" "$manager"
grid_row "Caption"
[ "$cell_text" = "$main_title" ] || fail "the title's row holds $cell_text"
[ "$cell_mark" = "Untranslated" ] || fail "the title's row is marked $cell_mark"
xdotool mousemove "$cell_x" "$cell_y" click --repeat 2 1
xdotool key ctrl+a
xdotool type --delay 50 "$title"
xdotool key Return
for _ in $(seq 1 50); do grid_row "Caption"; [ "$cell_mark" = "Translated" ] && break; sleep 0.1; done
[ "$cell_text" = "$title" ] || fail "the title's row holds $cell_text after editing"
[ "$cell_mark" = "Translated" ] || fail "the changed row is marked $cell_mark"
import -window "$manager_win" "$out/e2e_manager.png" 2>/dev/null

# The settings area's hint (its name for a screen reader), its cell opened
# with the Right arrow from the row's left cell this time; the minimize
# area's hint stays as it was.
pick "#3" "SettingsImage" "$manager"
grid_row "Hint"
[ "$cell_text" = "Settings" ] || fail "the settings area's row holds $cell_text"
xdotool mousemove "$left_x" "$left_y" click 1
xdotool key Right
xdotool key ctrl+a
xdotool type --delay 50 "$settings_text"
xdotool key Return
for _ in $(seq 1 50); do grid_row "Hint"; [ "$cell_mark" = "Translated" ] && break; sleep 0.1; done
[ "$cell_text" = "$settings_text" ] || fail "the settings area's row holds $cell_text after editing"
[ "$cell_mark" = "Translated" ] || fail "the changed hint is marked $cell_mark"
pick "#3" "MinimizeImage" "$manager"
grid_row "Hint"
[ "$cell_mark" = "Untranslated" ] || fail "an unchanged row is marked $cell_mark"

# Save: the file is written, the chooser offers it and the console speaks it.
click_on "Save" "push button" "$manager"
wait_log "LINGO: language Deutsch saved to \"$data/LANGS/Deutsch.lng\"" 10
wait_log '"LINGO: language Deutsch"' 10
a11y gone "$manager" "dialog" "" || fail "the manager stayed open after Save"

lng="$data/LANGS/Deutsch.lng"
[ "$(head -c2 "$lng" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "the file does not begin with a UTF-16LE BOM"
iconv -f UTF-16 -t UTF-8 "$lng" | tr -d '\r' > "$work/Deutsch.txt" || fail "the file is no UTF-16"
printf '0\t%%LANGUAGE_NAME="Deutsch"\t%%SUPERIOR_LANGUAGE=EN;\t%%FILEVER=THLF1;\n' > "$work/header.txt"
grep -qxFf "$work/header.txt" "$work/Deutsch.txt" || fail "no such header in the file: $(cat "$work/Deutsch.txt")"
# The entry rows: from the header to the lexicons' section.
sed -n '/%LANGUAGE_NAME=/,/%LEXICON_STRINGS/p' "$work/Deutsch.txt" | sed '1d;$d' > "$work/rows.txt"
grep -qx '0	%LEXICON_STRINGS' "$work/Deutsch.txt" || fail "no lexicons' section in the file"
[ "$(wc -l < "$work/rows.txt")" = 2 ] || fail "the file holds other rows than the two changed: $(cat "$work/rows.txt")"
grep -q "\"$title\"	%COMPONENT=Form2;" "$work/rows.txt" || fail "the title's row is not in the file: $(cat "$work/rows.txt")"
grep -q "\"$settings_text\"	%COMPONENT=SettingsImage;	%OWNER=Form2;" "$work/rows.txt" \
  || fail "the hint's row is not in the file: $(cat "$work/rows.txt")"

case "$(xdotool getwindowname "$win")" in "$title"*) ;; *) fail "the main window's title is $(xdotool getwindowname "$win")";; esac
a11y where "$settings_text" "push button" "" >/dev/null || fail "the settings area is not named $settings_text"

# Opened again to edit: the chooser lists the new language, the manager
# offers it (the design language EN is no file to edit) and shows what was
# stored.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 40)) $((Y + 423)) click 1
a11y where "Deutsch" "list item" "" >/dev/null || fail "the chooser does not list Deutsch"
click_on "> Edit <" "list item" ""
a11y text "Language:" "label" "$manager" >/dev/null || fail "the manager did not open to edit"
click_on "#1" "combo box" "$manager"
languages=$(a11y items "#1" "combo box" "$manager")
printf '%s\n' "$languages" | grep -qx "Deutsch" || fail "the manager does not offer Deutsch: $languages"
printf '%s\n' "$languages" | grep -qx "EN" && fail "the manager offers the design language EN to edit"
click_on "Deutsch" "list item" "$manager"
pick "#2" "Form2" "$manager"
pick "#3" "Form2" "$manager"
grid_row "Caption"
[ "$cell_text" = "$title" ] || fail "the stored title's row holds $cell_text"
[ "$cell_mark" = "Translated" ] || fail "the stored title's row is marked $cell_mark"

# Nothing changed: Escape closes it without a question (which would carry
# the manager's title too), and the console keeps the language.
xdotool key Escape
a11y gone "$manager" "" "" || fail "the manager or a question stayed after Escape"
[ -z "$(xdotool search --onlyvisible --name "^$manager" 2>/dev/null)" ] || fail "a window of the manager is still shown"
case "$(xdotool getwindowname "$win")" in "$title"*) ;; *) fail "the main window's title is $(xdotool getwindowname "$win") after editing";; esac
a11y where "$settings_text" "push button" "" >/dev/null || fail "the settings area is not named $settings_text after editing"

# Stopped while the manager holds unsaved work: the console ends (no
# question waits for an answer nobody gives) and the file stays as saved.
cp "$lng" "$work/saved.lng"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 40)) $((Y + 423)) click 1
click_on "> Edit <" "list item" ""
a11y text "Language:" "label" "$manager" >/dev/null || fail "the manager did not open to edit again"
click_on "#1" "combo box" "$manager"
click_on "Deutsch" "list item" "$manager"
pick "#2" "Form2" "$manager"
pick "#3" "Form2" "$manager"
grid_row "Caption"
xdotool mousemove "$cell_x" "$cell_y" click --repeat 2 1
xdotool key ctrl+a
xdotool type --delay 50 "Unsaved"
xdotool key Return
for _ in $(seq 1 50); do grid_row "Caption"; [ "$cell_text" = "Unsaved" ] && break; sleep 0.1; done
[ "$cell_text" = "Unsaved" ] || fail "the title's row holds $cell_text after editing again"

kill -TERM "$app"
program_ended_cleanly 20
grep -qF "LINGO: the language manager closed as the console stops; its unsaved work is dropped" "$log" \
  || fail "no log line for the dropped work"
cmp -s "$lng" "$work/saved.lng" || fail "the language file changed without Save"
echo "1 passed, 0 failed"
