#!/usr/bin/env bash
# The process floor: peak resident set (GNU time's %M, median of 5) and the shared objects a
# process maps (the dynamic linker's count of initialised objects, dlopened ones included)
# for `lyrabox-cli info` of a 1 s WAVE, and for comparison of a 1 s M4A (which loads the
# on-demand module). Targets: <= 10 MB and <= 40 objects for the WAVE.
#
#   bench/floor.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/bin/lyrabox-cli
[ -x "$cli" ] || { echo "no $cli: build lyrabox-cli first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 2 -b 16 "$tmp/one.wav" synth 1 sine 440
ffmpeg -v error -nostdin -y -i "$tmp/one.wav" -c:a aac "$tmp/one.m4a"

median_rss() {  # FILE: median peak RSS in KB over 5 runs
  for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$cli" info "$1" 2>&1 >/dev/null | tail -1; done | sort -n | sed -n 3p
}
objects() { LD_DEBUG=files "$cli" info "$1" 2>&1 >/dev/null | grep -c 'calling init'; }

echo "| Input | Peak RSS | Shared objects |"
echo "|---|---|---|"
for f in one.wav one.m4a; do
  kb=$(median_rss "$tmp/$f")
  printf '| `info` 1 s %s | %s.%s MB | %s |\n' "${f#one.}" $((kb / 1024)) $(((kb % 1024) * 10 / 1024)) "$(objects "$tmp/$f")"
done
