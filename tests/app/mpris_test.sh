#!/usr/bin/env bash
# The player on a private session bus, driven as media keys and desktop controls drive
# it (playerctl): status, metadata, seek, pause/play, volume and next reach the player.
# Usage: mpris_test.sh LYRABOX FIXTURE_DIR. Run under dbus-run-session by ctest.
. "${BASH_SOURCE[0]%/*}/mpris_common.sh"
# until CMD... prints what CMD prints once it succeeds, within 5 s.
until_ok() {
  local i out
  for ((i = 0; i < 100; ++i)); do
    if out=$("$@") && [ -n "$out" ]; then echo "$out"; return 0; fi
    sleep 0.05
  done
  return 1
}
status_is() { [ "$(pc status)" = "$1" ] && echo "$1"; }

until_ok status_is Playing >/dev/null || fail "never reported Playing: $(pc status)"
[ "$(pc metadata xesam:title)" = app_long.wav ] || fail "title: $(pc metadata xesam:title)"
[ "$(pc metadata xesam:url)" = "file://$fixtures/app_long.wav" ] || fail "url: $(pc metadata xesam:url)"
[ "$(pc metadata mpris:length)" = 10000000 ] || fail "length: $(pc metadata mpris:length)"
[ "$(pc metadata mpris:trackid)" = "'/org/lyrabox/track/0'" ] || fail "trackid: $(pc metadata mpris:trackid)"
pc position 6 || fail "seek refused"
pos=$(pc position)
awk -v p="$pos" 'BEGIN { exit !(p >= 6 && p < 8) }' || fail "position after the seek to 6 s: $pos"
pc pause
until_ok status_is Paused >/dev/null || fail "pause: $(pc status)"
pc play
until_ok status_is Playing >/dev/null || fail "play: $(pc status)"
pc volume 0.4
[ "$(pc volume)" = 0.400000 ] || fail "volume: $(pc volume)"
pc next
title_is_b() { [ "$(pc metadata xesam:title)" = app_b.wav ] && echo yes; }
until_ok title_is_b >/dev/null || fail "next did not reach the second item: $(pc metadata xesam:title)"
# Quit through the bus ends the program in order.
pc -a stop >/dev/null
quit_over_bus
wait "$pid"; rc=$?
[ "$rc" = 0 ] || fail "exit status $rc after Quit"
echo "mpris: all checks passed"
