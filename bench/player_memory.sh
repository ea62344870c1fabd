#!/usr/bin/env bash
# The player's resident memory, idle (an empty list) and playing (a list of a 60 s MP3
# and a 60 s FLAC, sampled while the MP3 plays): VmRSS after it has settled (median of samples taken every 0.5 s for
# 5 s) and VmHWM, the peak, at the end. The player runs on a private session bus with
# private XDG folders, offscreen (Qt's offscreen platform) or under Xvfb with --xvfb, on
# SDL's dummy sound driver unless SDL_AUDIODRIVER says otherwise.
#
#   bench/player_memory.sh [--xvfb] [BUILD_DIR]     (default: build)
set -euo pipefail
xvfb=0
if [ "${1:-}" = --xvfb ]; then xvfb=1; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
player=$build/bin/lyrabox
[ -x "$player" ] || { echo "no $player: build lyrabox first" >&2; exit 1; }

# Once more inside a private bus (and display) of its own.
if [ -z "${LYRA_PLAYER_MEMORY_INNER:-}" ]; then
  export LYRA_PLAYER_MEMORY_INNER=1
  inner=(dbus-run-session -- bash "$0" "$build")
  if [ "$xvfb" = 1 ]; then exec xvfb-run -a "${inner[@]}"; fi
  QT_QPA_PLATFORM=offscreen exec "${inner[@]}"
fi

tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
export XDG_RUNTIME_DIR=$tmp XDG_STATE_HOME=$tmp/state XDG_CONFIG_HOME=$tmp/config
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 60 sine 440 vol 0.5
lame --silent "$tmp/tone.wav" "$tmp/tone.mp3"
flac -s -f -o "$tmp/tone.flac" "$tmp/tone.wav"

field() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$pid/status"; }
mb() { printf '%d.%d MB' $(($1 / 1024)) $((($1 % 1024) * 10 / 1024)); }

# measure LABEL ARGS...: starts the player with ARGS, lets it settle, samples, quits it.
measure() {
  local label=$1 i rss
  shift
  rm -rf "$tmp/state"
  "$player" --no-box "$@" >"$tmp/out" 2>&1 &
  pid=$!
  sleep 3
  kill -0 "$pid" || { echo "the player ended:" >&2; cat "$tmp/out" >&2; exit 1; }
  if [ $# -gt 0 ]; then
    status=$(playerctl -p lyrabox status 2>/dev/null || true)
    [ "$status" = Playing ] || { echo "not playing: $status" >&2; exit 1; }
  fi
  for ((i = 0; i < 10; ++i)); do field VmRSS; sleep 0.5; done | sort -n >"$tmp/rss"
  rss=$(sed -n 5p "$tmp/rss")
  printf '| %s | %s | %s |\n' "$label" "$(mb "$rss")" "$(mb "$(field VmHWM)")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

echo "| Player | RSS (median) | Peak (VmHWM) |"
echo "|---|---|---|"
measure "idle, empty list"
measure "playing (a 60 s MP3, a FLAC after it)" "$tmp/tone.mp3" "$tmp/tone.flac"
