#!/usr/bin/env bash
# Includes point downwards: each folder of src/ may include only itself and the
# folders below it. A folder that is not in the table fails too, so a new one
# gets its place before it gets code.
# Usage: includes_test.sh SOURCE_DIR
set -uo pipefail
src="${1:?source dir}/src"

declare -A may=(
  [platform]="platform"
  [common]="common platform"
  [video]="video common platform"
  [doorphone]="doorphone video common platform"
  [sip]="sip common platform"
  [lingo]="lingo common platform"
  [desk]="desk common platform"
  [app]="app doorphone video sip lingo desk common platform"
)

bad=0
for dir in "$src"/*/; do
  area=$(basename "$dir")
  if [ -z "${may[$area]+x}" ]; then
    echo "src/$area has no place in the layer table of $0"
    bad=1
    continue
  fi
  # Quoted includes only: <...> are system and library headers.
  while IFS=: read -r file line text; do
    target=""
    [[ $text =~ \"([^\"]*)\" ]] && target=${BASH_REMATCH[1]}
    top=${target%%/*}
    ok=0
    if [ "$top" != "$target" ]; then
      for allowed in ${may[$area]}; do [ "$top" = "$allowed" ] && ok=1; done
    fi
    if [ $ok = 0 ]; then
      echo "${file#"$src"/}:$line includes \"$target\"; src/$area may include only: ${may[$area]}"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include='*.h' --include='*.cpp' || true)
done

# Inside lingo the parts point downwards too: the language files and their
# stores (files) know nothing else; the lexicons and the component base
# (lexicons) know the files and reach the engine only through LingoHost; the
# engine and window translator (lingo/*) know both; the manager and the
# choosers (ui) know the engine; extras (controls no window uses) may know
# them all. Above all, the engine's files never include the manager's.
declare -A lingo_may=(
  [files]="files"
  [lexicons]="lexicons files"
  [engine]="engine lexicons files"
  [ui]="ui engine lexicons files"
  [extras]="extras ui engine lexicons files"
)
lingo_part() { # path below src/lingo/ (a file or an include target) -> its part
  case "$1" in
    files/*) echo files ;; lexicons/*) echo lexicons ;; ui/*) echo ui ;; extras/*) echo extras ;;
    */*) echo unknown ;; *) echo engine ;;
  esac
}
while IFS=: read -r file line text; do
  part=$(lingo_part "${file#"$src"/lingo/}")
  target=""
  [[ $text =~ \"([^\"]*)\" ]] && target=${BASH_REMATCH[1]}
  [ "${target%%/*}" = lingo ] || continue
  tpart=$(lingo_part "${target#lingo/}")
  ok=0
  for allowed in ${lingo_may[$part]:-}; do [ "$tpart" = "$allowed" ] && ok=1; done
  if [ $ok = 0 ]; then
    echo "${file#"$src"/}:$line includes \"$target\"; lingo's $part part may include only: ${lingo_may[$part]:-nothing (no such part)}"
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/lingo" --include='*.h' --include='*.cpp' || true)

# Inside desk the widgets (ui) sit above the rest: what holds the desk's state
# builds with QtCore alone and never includes a widget of its own folder.
while IFS=: read -r file line text; do
  case "${file#"$src"/desk/}" in ui/*) continue ;; esac
  target=""
  [[ $text =~ \"([^\"]*)\" ]] && target=${BASH_REMATCH[1]}
  case "$target" in
    desk/ui/*)
      echo "${file#"$src"/}:$line includes \"$target\"; only desk's ui part may include desk/ui"
      bad=1 ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/desk" --include='*.h' --include='*.cpp' || true)

[ $bad = 0 ] && echo "includes point downwards"
exit $bad
