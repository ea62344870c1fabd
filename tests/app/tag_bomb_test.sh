#!/usr/bin/env bash
# A compressed-frame bomb through the player's tag read: a list of a good item, two MP3s
# whose TIT2 inflates to 1 GiB (ID3v2.3 and v2.4) and a good item, played under a limit
# on address space that inflating the bomb would exceed. The player moves to each bomb,
# plays it, shows the rest of its tag (the artist), goes past it, and answers every
# desktop-control call meanwhile; it ends normally on Quit.
# Usage: tag_bomb_test.sh LYRABOX FIXTURE_DIR MAKE_TAG_BOMB LIMIT_KB (0: no limit, for a
# sanitizer tree). Run under dbus-run-session by ctest.
set -u
player=$1 fixtures=$2 make_bomb=$3 limit=$4
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*"; cat "$work/out"; exit 1; }

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 5 sine 440 vol 0.5 || fail "sox"
lame --silent "$work/tone.wav" "$work/tone.mp3" || fail "lame"
"$make_bomb" "$work/tone.mp3" "$work" || fail "making the bombs"
touch "$work/out"

# glibc reserves 64 MiB of address space per thread's malloc arena and fills any limit
# with them; two arenas leave the limit's headroom to what the player allocates.
# Unlimited, the player reserves about 330 MB then; inflating one bomb takes 1 GiB.
run=(env MALLOC_ARENA_MAX=2 "$player" --no-box "$fixtures/app_a.wav" "$work/bomb23.mp3"
     "$work/bomb24.mp3" "$fixtures/app_long.wav")
if [ "$limit" != 0 ]; then
  (ulimit -v "$limit" && exec "${run[@]}") >"$work/out" 2>&1 &
else
  "${run[@]}" >"$work/out" 2>&1 &
fi
pid=$!

# get PROPERTY: reply is the property of the player interface, on one line. Every call
# must be answered (within 5 s, where the bus's own default is 25 s): a player busy
# inflating, or gone, fails here.
reply=
get() {
  reply=$(dbus-send --session --print-reply=literal --reply-timeout=5000 \
    --dest=org.mpris.MediaPlayer2.lyrabox /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" 2>&1) ||
    fail "the player did not answer $1: $reply"
  reply=$(printf "%s" "$reply" | tr -s " \n\t" " ")
  reply=${reply# }
  reply=${reply% }
}
alive() {
  kill -0 "$pid" 2>/dev/null && return
  wait "$pid"
  fail "the player ended (exit status $?)"
}
playing() {
  get PlaybackStatus
  [ "$reply" = "variant Playing" ] || fail "$1: $reply"
}
# until_meta TEXT: the metadata holds TEXT within 20 s, every poll answered.
until_meta() {
  local i meta
  for ((i = 0; i < 400; ++i)); do
    alive
    get Metadata
    meta=$reply
    [[ $meta == *"$1"* ]] && return 0
    get PlaybackStatus
    sleep 0.05
  done
  fail "the metadata never showed $1: $meta"
}

# The bus name is there once the player is up.
on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.mpris.MediaPlayer2.lyrabox 2>/dev/null |
    grep -q "boolean true"
}
for ((i = 0; i < 200; ++i)); do
  alive
  on_bus && break
  sleep 0.05
done
on_bus || fail "the player never came on the bus"
for v in 23 24; do
  # The title is over the cap and left out (the file's name stands for it); the artist
  # after it is kept.
  until_meta "xesam:title variant bomb$v.mp3 "
  until_meta "Bomb Artist ${v:1}"
  playing "playing bomb$v.mp3"
done
until_meta "xesam:title variant app_long.wav "
playing "after the bombs"
alive

dbus-send --session --dest=org.mpris.MediaPlayer2.lyrabox --type=method_call \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit || fail "Quit call"
for ((i = 0; i < 200; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "still running after Quit"
wait "$pid"; rc=$?
pid=
[ "$rc" = 0 ] || fail "exit status $rc after Quit"
grep -qi "bad_alloc\|terminate" "$work/out" && fail "an allocation failed"
echo "tag bomb: all checks passed"
