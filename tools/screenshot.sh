#!/usr/bin/env bash
# Makes the README screenshot: starts the player under Xvfb (no sound: SDL's dummy
# driver) with two generated pieces in the playlist, lets the spectrum run, and grabs
# the main window with ffmpeg's x11grab.
#
#   tools/screenshot.sh [OUT.png] [SCALE]
#
# OUT.png defaults to docs/screenshot.png, SCALE (the Qt scale factor, e.g. 2 for
# 200 %) to 1. Needs build/bin/lyrabox (./run.sh or cmake --build build), Xvfb,
# xwininfo, sox and ffmpeg. LYRABOX_BIN overrides the player's path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs/screenshot.png}
scale=${2:-1}
bin=${LYRABOX_BIN:-$here/build/bin/lyrabox}
[ -x "$bin" ] || { echo "screenshot.sh: $bin not found; build first" >&2; exit 1; }
for tool in Xvfb xwininfo sox ffmpeg; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null && wait "$player_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 700 "$work"

# Two pieces with a lively spectrum: a chord over a slow sweep, and pink noise.
mkdir -p "$work/音乐"
sox -R -D -n -r 44100 -c 2 -b 16 "$work/音乐/晨曦 Morning.wav" \
  synth 60 sine 220 sine 330 sine 440:3520 sine 1760 remix 1,2,3,4 1,2,3,4 vol 0.3
sox -R -D -n -r 44100 -c 2 -b 16 "$work/音乐/Pink Noise.wav" synth 60 pinknoise vol 0.3

# A display of our own; -displayfd picks a free number.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -br &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"

DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale SDL_AUDIODRIVER=dummy \
  XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state \
  "$bin" "$work/音乐/晨曦 Morning.wav" "$work/音乐/Pink Noise.wav" >/dev/null 2>&1 &
player_pid=$!

# Wait for the window, then for a few spectrum frames.
geom=""
for _ in $(seq 100); do
  geom=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null |
         grep -E '"Lyrabox( -- [^"]*)?": \("lyrabox"' | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -1 || true)
  [ -n "$geom" ] && break
  sleep 0.1
done
[ -n "$geom" ] || { echo "screenshot.sh: the window did not appear" >&2; exit 1; }
sleep 3
geom=$(DISPLAY=$display xwininfo -root -tree | grep -E '"Lyrabox( -- [^"]*)?": \("lyrabox"' |
       grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -1)
size=${geom%%+*}
pos=${geom#*+}
mkdir -p "$(dirname "$out")"
ffmpeg -v error -y -f x11grab -draw_mouse 0 -video_size "$size" -i "$display+${pos/+/,}" -frames:v 1 "$out"
echo "screenshot.sh: wrote $out ($size)"
