#!/usr/bin/env bash
# bench/make_inputs.sh OUTDIR: deterministic signals of 10 s, 60 s and 60 min in every
# format the benchmarks compare. Files already made are kept.
set -euo pipefail
out=${1:?usage: make_inputs.sh OUTDIR}
mkdir -p "$out"
cd "$out"
signal() {  # name seconds: pink noise under a rising sweep (left) and a tone (right)
  [ -f "$1.wav" ] || sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$1.wav" \
    synth "$2" pinknoise synth "$2" sine mix 220:3520 sine mix 330 gain -6
}
make_formats() {  # name
  local n=$1
  [ -f "$n.cbr.mp3" ] || lame --quiet -b 128 "$n.wav" "$n.cbr.mp3" &
  [ -f "$n.vbr.mp3" ] || lame --quiet -V2 "$n.wav" "$n.vbr.mp3" &
  [ -f "$n.16.flac" ] || flac -s -f -o "$n.16.flac" "$n.wav" &
  [ -f "$n.24.flac" ] || { sox -V1 "$n.wav" -b 24 "$n.24.wav" && flac -s -f -o "$n.24.flac" "$n.24.wav" && rm -f "$n.24.wav"; } &
  [ -f "$n.ogg" ] || oggenc -Q -q 5 -s 1 -o "$n.ogg" "$n.wav" &
  [ -f "$n.aac" ] || ffmpeg -v error -nostdin -y -i "$n.wav" -c:a aac -b:a 128k -f adts "$n.aac" &
  [ -f "$n.ac3" ] || ffmpeg -v error -nostdin -y -i "$n.wav" -c:a ac3 -b:a 192k "$n.ac3" &
  wait
}
signal s10 10
signal s60 60
signal m60 3600
for n in s10 s60 m60; do make_formats "$n"; done
# A 5-hour Ogg for the open row, encoded from a raw pipe (a WAVE header cannot hold 3 GB).
[ -f h5.ogg ] || sox -R -D -V1 -n -r 44100 -b 16 -c 2 -e signed-integer -t raw - \
  synth 18000 pinknoise synth 18000 sine mix 220:3520 sine mix 330 gain -6 |
  oggenc -Q -r -B 16 -C 2 -R 44100 -q 5 -s 1 -o h5.ogg -
