# Sourced by the bus tests (mpris_test.sh, mpris_modes_test.sh) with their arguments
# LYRABOX FIXTURE_DIR: starts the player on two fixtures in a scratch state of its own and
# gives fail, pc (playerctl on the player) and quit_over_bus.
set -u
player=$1 fixtures=$2
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
"$player" --no-box "$fixtures/app_long.wav" "$fixtures/app_b.wav" >"$work/out" 2>&1 &
pid=$!
fail() { echo "FAIL: $*"; cat "$work/out"; exit 1; }
pc() { playerctl -p lyrabox "$@" 2>/dev/null; }
# Quit through the bus: the program is gone within 3 s.
quit_over_bus() {
  local i
  dbus-send --session --dest=org.mpris.MediaPlayer2.lyrabox --type=method_call \
    /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit || fail "Quit call"
  for ((i = 0; i < 60; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "still running after Quit"
  return 0
}
