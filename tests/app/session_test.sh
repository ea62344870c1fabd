#!/usr/bin/env bash
# The player as a desktop user starts it, on a private session bus with private XDG
# folders: a folder on the command line (every format, a name with a space), a second
# start that hands a file over, the list kept across Quit and kill -9, a damaged state
# file, and MPRIS calls sent without asking for a reply.
# Usage: session_test.sh LYRABOX FIXTURE_DIR. Run under dbus-run-session by ctest.
set -u
player=$1 fixtures=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
state=$work/state/lyrabox/state
music="$work/my music"
mkdir -p "$music"
cp "$fixtures/app_long.wav" "$music/a long.wav"
cp "$fixtures/ext_b.flac" "$music/b.flac"
cp "$fixtures/ext_b.ogg" "$music/c.ogg"
cp "$fixtures/ext_b.mp3" "$music/d.MP3"
cp "$fixtures/ext_b.aac" "$music/e.aac"
cp "$fixtures/ext_b.ac3" "$music/歌 f.ac3"
echo "not music" >"$music/notes.txt"

fail() { echo "FAIL: $*"; for f in "$work"/out*; do echo "== $f"; cat "$f"; done; exit 1; }
pc() { playerctl -p lyrabox "$@" 2>/dev/null; }
# until CMD... succeeds, within 10 s.
until_ok() {
  local i
  for ((i = 0; i < 200; ++i)); do "$@" && return 0; sleep 0.05; done
  return 1
}
start() { "$player" --no-box "$@" >>"$work/out.$n" 2>&1 & pid=$!; n=$((n + 1)); }
n=0
status_is() { [ "$(pc status)" = "$1" ]; }
title_is() { [ "$(pc metadata xesam:title)" = "$1" ]; }
gone() { ! kill -0 "$pid" 2>/dev/null; }
# The items of the state file, one a line.
items() { sed -n '/^items /,/^end$/p' "$state" | sed '1d;$d'; }
# Sent as many key bindings send it: a signal addressed to the player, no reply asked.
keypress() {
  dbus-send --session --dest=org.mpris.MediaPlayer2.lyrabox /org/mpris/MediaPlayer2 "$1"
}
# A property of the player interface, as dbus-send prints it ("boolean true").
prop() {
  dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.lyrabox /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" 2>&1 | xargs
}
# The error name a call answers with.
call_error() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lyrabox /org/mpris/MediaPlayer2 \
    "org.mpris.MediaPlayer2.Player.$1" "${@:2}" 2>&1 | sed -n 's/^Error \([^:]*\).*/\1/p'
}
# A method call that asks for no reply.
noreply() {
  dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.lyrabox /org/mpris/MediaPlayer2 "$1"
}

# 1. A folder: every format in it is listed in name order, the first plays, and its URL
#    is a real file URI.
start "$music"
first=$pid
until_ok status_is Playing || fail "the folder did not play: $(pc status)"
title_is "a long.wav" || fail "first item: $(pc metadata xesam:title)"
[ "$(pc metadata xesam:url)" = "file://${work// /%20}/my%20music/a%20long.wav" ] ||
  fail "url: $(pc metadata xesam:url)"
want=$(printf '%s\n' "$music/a long.wav" "$music/b.flac" "$music/c.ogg" "$music/d.MP3" \
  "$music/e.aac" "$music/歌 f.ac3")
listed() { [ -f "$state" ] && [ "$(items)" = "$want" ]; }
until_ok listed || fail "the kept list: $(items 2>/dev/null)"
for p in CanPlay CanGoNext CanGoPrevious; do
  [ "$(prop $p)" = "variant boolean true" ] || fail "$p with a list: $(prop $p)"
done
# Arguments of the wrong types are refused as such.
[ "$(call_error SetPosition int32:5 int64:10)" = org.freedesktop.DBus.Error.InvalidArgs ] ||
  fail "SetPosition(int32, int64): $(call_error SetPosition int32:5 int64:10)"
[ "$(call_error Seek string:x)" = org.freedesktop.DBus.Error.InvalidArgs ] ||
  fail "Seek(string): $(call_error Seek string:x)"
[ "$(call_error Seek int64:0)" = "" ] || fail "Seek(int64) refused"

# 2. A second start with a file hands it over: it exits 0 at once, and the running player
#    plays that file.
t0=$(date +%s%N)
timeout 5 "$player" --no-box "$fixtures/eng_10s_44k.wav" >"$work/out.second" 2>&1
rc=$?
t1=$(date +%s%N)
[ "$rc" = 0 ] || fail "second start exit status $rc"
[ $(((t1 - t0) / 1000000)) -lt 3000 ] || fail "second start took $(((t1 - t0) / 1000000)) ms"
grep -q "不能重复启动" "$work/out.second" && fail "the second start warned"
until_ok title_is eng_10s_44k.wav || fail "the handed file does not play: $(pc metadata xesam:title)"
kill -0 "$first" || fail "the first player went"

# 3. Quit sent without a reply (and PlayPause, Pause, Next the same way) take effect; the
#    next start restores the list and the item playing.
# Going to the next item announces no "Stopped" and no empty title in between.
dbus-monitor --session "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'" \
  >"$work/monitor" 2>&1 &
monitor=$!
monitoring() { grep -q NameAcquired "$work/monitor"; }
until_ok monitoring || fail "dbus-monitor did not start"
noreply org.mpris.MediaPlayer2.Player.Next  # the handed file is the last: next is the first
until_ok title_is "a long.wav" || fail "no-reply Next: $(pc metadata xesam:title)"
sleep 1.2
kill "$monitor"; wait "$monitor" 2>/dev/null
grep -q '"a long.wav"' "$work/monitor" || fail "the change of item was not announced"
grep -q '"Stopped"' "$work/monitor" && fail "Stopped flashed between items: $(cat "$work/monitor")"
keypress org.mpris.MediaPlayer2.Player.Pause
until_ok status_is Paused || fail "key-binding Pause: $(pc status)"
keypress org.mpris.MediaPlayer2.Player.PlayPause
until_ok status_is Playing || fail "key-binding PlayPause: $(pc status)"
noreply org.mpris.MediaPlayer2.Player.PlayPause
until_ok status_is Paused || fail "no-reply PlayPause: $(pc status)"
keypress org.mpris.MediaPlayer2.Player.Next
until_ok title_is b.flac || fail "key-binding Next: $(pc metadata xesam:title)"
keypress org.mpris.MediaPlayer2.Quit
until_ok gone || fail "still running after a key-binding Quit"
wait "$pid"; rc=$?
[ "$rc" = 0 ] || fail "exit status $rc after Quit"
grep -qx "playing 1" "$state" || fail "the item playing was not kept: $(grep ^playing "$state")"

start
until_ok title_is b.flac || fail "not resumed at the item playing: $(pc metadata xesam:title)"
[ "$(items | wc -l)" = 7 ] || fail "restored list: $(items)"

# 4. kill -9 right after a list change: the next start has the changed list.
"$player" --no-box "$fixtures/app_long.wav" >"$work/out.third" 2>&1 || fail "hand-over failed"
until_ok title_is app_long.wav || fail "the second hand-over does not play"
changed() { items | grep -qx "$fixtures/app_long.wav"; }
until_ok changed || fail "the change was not saved: $(items)"
kill -9 "$pid"; wait "$pid" 2>/dev/null
start
until_ok title_is app_long.wav || fail "after kill -9: $(pc metadata xesam:title)"
[ "$(items | wc -l)" = 8 ] || fail "list after kill -9: $(items)"
# The position is kept too: at 6 s when quit, at 6 s or later after the next start.
until_ok status_is Playing || fail "not playing after kill -9"
pc position 6 || fail "seek refused"
keypress org.mpris.MediaPlayer2.Quit
until_ok gone || fail "no Quit"
wait "$pid"
start
until_ok title_is app_long.wav || fail "not resumed: $(pc metadata xesam:title)"
until_ok status_is Playing || fail "not playing after the restart"
pos=$(pc position)
awk -v p="$pos" 'BEGIN { exit !(p >= 6 && p < 9.9) }' || fail "resumed at $pos s, not at 6 s"
keypress org.mpris.MediaPlayer2.Quit
until_ok gone || fail "no Quit"
wait "$pid"

# 5. A damaged state file: an empty list, one line on stderr, the file kept aside.
printf 'lyrabox-state 1\nvolume 200\n' >"$state"
start
until_ok eval '[ -n "$(pc status)" ]' || fail "the player did not come up"
sleep 0.3
[ "$(pc status)" = Stopped ] || fail "a damaged state file did not start empty: $(pc status)"
ls "$work"/state/lyrabox/state.damaged-* >/dev/null 2>&1 || fail "the damaged file was not kept"
grep -q "damaged" "$work/out.$((n - 1))" || fail "no word of the damaged file"
grep -q "volume 200" "$work"/state/lyrabox/state.damaged-* || fail "the kept file was changed"
for p in CanPlay CanGoNext CanGoPrevious; do
  [ "$(prop $p)" = "variant boolean false" ] || fail "$p with an empty list: $(prop $p)"
done
keypress org.mpris.MediaPlayer2.Quit
until_ok gone || fail "no Quit"
wait "$pid"
pid=
echo "session: all checks passed"
