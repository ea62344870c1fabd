#!/usr/bin/env bash
# The play modes over a private session bus (playerctl): LoopStatus and Shuffle read what
# the player does, and writing them changes the mode, as the desktop's controls do.
# Usage: mpris_modes_test.sh LYRABOX FIXTURE_DIR. Run under dbus-run-session by ctest.
. "${BASH_SOURCE[0]%/*}/mpris_common.sh"
# until_is WANT CMD...: CMD prints WANT within 5 s.
until_is() {
  local want=$1 i
  shift
  for ((i = 0; i < 100; ++i)); do
    [ "$("$@")" = "$want" ] && return 0
    sleep 0.05
  done
  return 1
}

until_is Playing pc status || fail "never reported Playing: $(pc status)"
# The default: the list round and round, not shuffled.
[ "$(pc loop)" = Playlist ] || fail "loop at start: $(pc loop)"
[ "$(pc shuffle)" = Off ] || fail "shuffle at start: $(pc shuffle)"
# Each row: what is written, then the loop status and shuffle read back.
while read -r what value loop shuffle; do
  pc "$what" "$value" || fail "$what $value refused"
  until_is "$loop" pc loop || fail "after $what $value: loop $(pc loop), want $loop"
  [ "$(pc shuffle)" = "$shuffle" ] || fail "after $what $value: shuffle $(pc shuffle), want $shuffle"
done <<'ROWS'
loop Track Track Off
loop None None Off
shuffle On Playlist On
loop Playlist Playlist On
shuffle Off Playlist Off
shuffle On Playlist On
loop Track Track Off
loop Playlist Playlist Off
ROWS
quit_over_bus
echo "mpris modes: all checks passed"
