#!/usr/bin/env bash
# bench/soak.sh [ITEMS]: the engine plays ITEMS (default 1000) short items of every
# format in a row on SDL's dummy driver (real time), with random user commands between,
# and prints its resident memory after the first 100 items and at the end. Fails when
# the end figure is more than 1 MB above the first.
set -euo pipefail
cd "$(dirname "$0")/.."
items=${1:-1000}
tree=build-soak
log=$tree/soak-build.log
mkdir -p "$tree"
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLYRA_BUILD_TESTS=OFF \
  -DLYRA_BUILD_APP=OFF >"$log" 2>&1 || { cat "$log"; exit 2; }
cmake --build "$tree" --target lyra_engine >>"$log" 2>&1 || { tail -40 "$log"; exit 2; }
# The driver is one file linked against the engine's libraries as the build left them.
mkdir -p "$tree/bin"
libs=()
for l in engine decoders chain spectrum platform; do libs+=("$tree/$l/liblyra_$l.a"); done
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -Wall -Wextra -I. bench/soak_main.cpp "${libs[@]}" \
  $(pkg-config --libs mad vorbisfile vorbis ogg flac fftw3f sdl2) -lfaad -la52 -lm -pthread \
  -o "$tree/bin/soak_main"

# Items of 0.1 to 0.25 s, made once (deterministic signals).
d=$tree/items
mkdir -p "$d"
if [ ! -f "$d/.done" ]; then
  s() { sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$@"; }
  s "$d/a.wav" synth 0.15 sine 440 gain -6
  s "$d/b.wav" synth 0.25 sine 300-3000 gain -6
  s "$d/noise.wav" synth 0.1 pinknoise gain -9
  lame --quiet -b 128 "$d/b.wav" "$d/b.mp3"
  ffmpeg -v error -nostdin -y -i "$d/a.wav" -c:a mp2 -b:a 192k "$d/a.mp2"
  oggenc -Q -q 3 -s 5 -o "$d/b.ogg" "$d/b.wav"
  flac -s -f -o "$d/a.flac" "$d/a.wav"
  flac -s -f --ogg --serial-number=3 -o "$d/b.oga" "$d/b.wav"
  ffmpeg -v error -nostdin -y -i "$d/b.wav" -c:a aac -b:a 128k -f adts "$d/b.aac"
  ffmpeg -v error -nostdin -y -i "$d/a.wav" -c:a ac3 -b:a 192k "$d/a.ac3"
  touch "$d/.done"
fi
SDL_AUDIODRIVER=dummy "$tree/bin/soak_main" --items "$items" \
  "$d/a.wav" "$d/b.mp3" "$d/b.ogg" "$d/a.flac" "$d/b.oga" "$d/b.aac" "$d/a.ac3" "$d/a.mp2" \
  "$d/noise.wav"
