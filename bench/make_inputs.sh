#!/usr/bin/env bash
# bench/make_inputs.sh OUTDIR: deterministic signals of 10 s, 60 s and 60 min in every
# format the benchmarks compare, and a 5 h VBR MP3. Files already made are kept.
set -euo pipefail
out=${1:?usage: make_inputs.sh OUTDIR}
mkdir -p "$out"
cd "$out"
signal() {  # name seconds: pink noise under a rising sweep (left) and a tone (right)
  [ -f "$1.wav" ] || sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$1.wav" \
    synth "$2" pinknoise synth "$2" sine mix 220:3520 sine mix 330 gain -6
}
make_formats() {  # name
  local n=$1 p=()
  [ -f "$n.cbr.mp3" ] || lame --quiet -b 128 "$n.wav" "$n.cbr.mp3" & p+=($!)
  [ -f "$n.vbr.mp3" ] || lame --quiet -V2 "$n.wav" "$n.vbr.mp3" & p+=($!)
  [ -f "$n.16.flac" ] || flac -s -f -o "$n.16.flac" "$n.wav" & p+=($!)
  [ -f "$n.24.flac" ] || { sox -V1 "$n.wav" -b 24 "$n.24.wav" && flac -s -f -o "$n.24.flac" "$n.24.wav" && rm -f "$n.24.wav"; } & p+=($!)
  [ -f "$n.ogg" ] || oggenc -Q -q 5 -s 1 -o "$n.ogg" "$n.wav" & p+=($!)
  [ -f "$n.aac" ] || ffmpeg -v error -nostdin -y -i "$n.wav" -c:a aac -b:a 128k -f adts "$n.aac" & p+=($!)
  [ -f "$n.ac3" ] || ffmpeg -v error -nostdin -y -i "$n.wav" -c:a ac3 -b:a 192k "$n.ac3" & p+=($!)
  wait "${p[@]}"  # its own encodes only: the 5 h one runs on beside them
}
signal s10 10
signal s60 60
signal m60 3600
# 5 h of lame VBR with its LAME tag, for the open row: the 60 s signal 300 times, piped
# into lame (no 3 GB WAVE is kept); a few minutes of one core, once, beside the other
# encodes.
if [ ! -f h5.vbr.mp3 ]; then
  sox -V1 s60.wav -t raw s60.raw
  { for ((i = 0; i < 300; ++i)); do cat s60.raw; done |
      lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -V2 - h5.vbr.mp3.part &&
      mv h5.vbr.mp3.part h5.vbr.mp3 && rm -f s60.raw; } &
fi
for n in s10 s60 m60; do make_formats "$n"; done
wait
# 5 h of AAC for the open row: ADTS streams put end to end are one stream.
[ -f h5.aac ] || { cat m60.aac m60.aac m60.aac m60.aac m60.aac > h5.aac.part && mv h5.aac.part h5.aac; }
# A 5-hour Ogg for the open row, encoded from a raw pipe (a WAVE header cannot hold 3 GB).
[ -f h5.ogg ] || sox -R -D -V1 -n -r 44100 -b 16 -c 2 -e signed-integer -t raw - \
  synth 18000 pinknoise synth 18000 sine mix 220:3520 sine mix 330 gain -6 |
  oggenc -Q -r -B 16 -C 2 -R 44100 -q 5 -s 1 -o h5.ogg -
