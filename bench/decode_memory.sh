#!/usr/bin/env bash
# bench/decode_memory.sh CLI [DIR]: peak resident memory (GNU time's %M, MB) of
# `lyrabox-cli decode FILE -o /dev/null` for a 10 min file of every format, next to the
# format's reference decoder writing to the null device. Inputs made once in DIR
# (default build-bench/walk-inputs, shared with walk_memory.sh).
set -euo pipefail
cli=${1:?usage: decode_memory.sh LYRABOX_CLI [DIR]}
dir=${2:-build-bench/walk-inputs}
mkdir -p "$dir"
cd "$dir"
[ -f s60.wav ] || sox -R -D -V1 -n -r 44100 -b 16 -c 2 s60.wav \
  synth 60 pinknoise synth 60 sine mix 220:3520 sine mix 330 gain -6
[ -f d10.wav ] || sox -V1 s60.wav d10.wav repeat 9
[ -f d10.mp3 ] || lame --quiet -V2 d10.wav d10.mp3
[ -f d10.flac ] || flac -s -f -o d10.flac d10.wav
[ -f d10.24.flac ] || { sox -V1 d10.wav -b 24 -r 96000 d10.24.wav && flac -s -f -o d10.24.flac d10.24.wav && rm -f d10.24.wav; }
[ -f d10.ogg ] || oggenc -Q -q 5 -o d10.ogg d10.wav
[ -f d10.aac ] || ffmpeg -v error -nostdin -y -i d10.wav -c:a aac -b:a 128k -f adts d10.aac
[ -f d10.ac3 ] || ffmpeg -v error -nostdin -y -i d10.wav -c:a ac3 -b:a 192k d10.ac3
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
mb() { echo "$1 / 1024" | bc -l | xargs printf '%.1f'; }
echo "| File | ours (MB) | reference (MB) | reference |"
echo "|---|---|---|---|"
row() {  # file reference-command...
  local f=$1; shift
  printf '| %s | %s | %s | %s |\n' "$f" "$(mb "$(peak "$cli" decode "$f" -o /dev/null)")" \
    "$(mb "$(peak "$@")")" "$1"
}
row d10.wav ffmpeg -v error -nostdin -i d10.wav -f s16le -y /dev/null
row d10.mp3 lame --quiet --decode d10.mp3 /dev/null
row d10.flac flac -s -d -c -f d10.flac
row d10.24.flac flac -s -d -c -f d10.24.flac
row d10.ogg oggdec -Q -o /dev/null d10.ogg
row d10.aac ffmpeg -v error -nostdin -i d10.aac -f s16le -y /dev/null
row d10.ac3 ffmpeg -v error -nostdin -i d10.ac3 -ac 2 -f s16le -y /dev/null
