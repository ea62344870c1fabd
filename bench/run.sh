#!/usr/bin/env bash
# bench/run.sh [PAIRS]: builds a Release tree, makes the inputs, and compares our figures
# with the peers side by side (interleaved A, B, A, B ... after one warm-up pair). Prints
# one Markdown table. Absolute times depend on the machine; the ratios are the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-5}
tree=build-bench
inputs=${LYRA_BENCH_INPUTS:-$tree/inputs}
source ./scripts/setup.sh
lyra_install_packages test
for p in madplay mpg123 faad hyperfine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="${missing:-} $p"
done
if [ -n "${missing:-}" ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLYRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j "$(nproc)" >/dev/null
bash bench/make_inputs.sh "$inputs"
cli=$tree/bin/lyrabox-cli
rows=()

now() { date +%s%N; }
# time_cmd CMD...: wall seconds of one run, output discarded.
time_cmd() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; return 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", (b - a) / 1e9 }'
}
# stats FILE: median, min, max of the numbers in FILE
stats() { sort -g "$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f", m, v[1], v[NR] }'; }

# compare FIGURE "OURS CMD" "PEER CMD": interleaved runs, ratio ours / peer per pair.
compare() {
  local figure=$1 ours=$2 peer=$3 a b
  local ta tb tr
  ta=$(mktemp); tb=$(mktemp); tr=$(mktemp)
  eval "$ours" >/dev/null 2>&1 || true; eval "$peer" >/dev/null 2>&1 || true  # warm-up
  for ((i = 0; i < pairs; ++i)); do
    a=$(time_cmd bash -c "$ours") || { rows+=("| $figure | failed | | | | |"); return; }
    b=$(time_cmd bash -c "$peer") || { rows+=("| $figure | | failed | | | |"); return; }
    echo "$a" >>"$ta"; echo "$b" >>"$tb"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", a / b }' >>"$tr"
  done
  read -r ma _ _ < <(stats "$ta"); read -r mb _ _ < <(stats "$tb"); read -r mr lo hi < <(stats "$tr")
  rows+=("| $figure | ${ma} s | ${mb} s | $mr | $lo | $hi |")
  rm -f "$ta" "$tb" "$tr"
}

in=$inputs
compare "MP3 CBR 128, 60 min, vs madplay" "$cli decode $in/m60.cbr.mp3 -o /dev/null" "madplay -Q -o null:/dev/null $in/m60.cbr.mp3"
compare "MP3 VBR -V2, 60 min, vs madplay" "$cli decode $in/m60.vbr.mp3 -o /dev/null" "madplay -Q -o null:/dev/null $in/m60.vbr.mp3"
compare "MP3 CBR 128, 60 min, vs ffmpeg" "$cli decode $in/m60.cbr.mp3 -o /dev/null" "ffmpeg -v error -nostdin -i $in/m60.cbr.mp3 -f null -"
compare "MP3 CBR 128, 60 min, vs mpg123 -t" "$cli decode $in/m60.cbr.mp3 -o /dev/null" "mpg123 -q -t $in/m60.cbr.mp3"
compare "FLAC 16-bit, 60 min, vs flac -d" "$cli decode $in/m60.16.flac -o /dev/null" "flac -s -d -c $in/m60.16.flac > /dev/null"
compare "FLAC 24-bit, 60 min, vs flac -d" "$cli decode $in/m60.24.flac -o /dev/null" "flac -s -d -c $in/m60.24.flac > /dev/null"
compare "Vorbis q5, 60 min, vs oggdec" "$cli decode $in/m60.ogg -o /dev/null" "oggdec -Q -o /dev/null $in/m60.ogg"
compare "AAC-LC 128k, 60 min, vs faad" "$cli decode $in/m60.aac -o /dev/null" "faad -q -w $in/m60.aac > /dev/null"
compare "AC-3 192k, 60 min, vs ffmpeg" "$cli decode $in/m60.ac3 -o /dev/null" "ffmpeg -v error -nostdin -i $in/m60.ac3 -ac 2 -f s16le - > /dev/null"
compare "WAVE 16-bit, 60 min, vs ffmpeg" "$cli decode $in/m60.wav -o /dev/null" "ffmpeg -v error -nostdin -i $in/m60.wav -f s16le - > /dev/null"

# Open: in-process LoadFile (Google Benchmark) next to ffprobe of the same file.
if [ -x "$tree/bin/bench_open" ]; then
  for f in m60.cbr.mp3 s10.cbr.mp3 m60.vbr.mp3 m60.16.flac m60.aac; do
    us=$("$tree/bin/bench_open" --benchmark_format=csv --benchmark_repetitions="$pairs" \
          --benchmark_report_aggregates_only=true "$in/$f" 2>/dev/null | grep '_median' | cut -d, -f3)
    probe=$(mktemp)
    for ((i = 0; i < pairs; ++i)); do time_cmd ffprobe -v error "$in/$f" >>"$probe"; echo >>"$probe"; done
    read -r pm _ _ < <(stats "$probe"); rm -f "$probe"
    ratio=$(awk -v a="$us" -v b="$pm" 'BEGIN { printf "%.4f", a / 1e6 / b }')
    rows+=("| LoadFile $f | ${us} µs | ffprobe ${pm} s | $ratio | | |")
  done
fi

# Engine playback CPU: 60 s MP3 on the dummy driver, CPU seconds over 60 s, next to the
# decode-only CPU of the same file.
cpu_of() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.3f", $1 + $2 }'; }
if "$cli" 2>&1 | grep -q '^ *lyrabox-cli play'; then
  play=$(SDL_AUDIODRIVER=dummy cpu_of "$cli" play "$in/s60.cbr.mp3")
  dec=$(cpu_of "$cli" decode "$in/s60.cbr.mp3" -o /dev/null)
  over=$(awk -v p="$play" -v d="$dec" 'BEGIN { printf "%.3f", (p - d) / 60 * 100 }')
  rows+=("| Playback CPU, 60 s MP3, dummy driver | ${play} s CPU | decode only ${dec} s CPU | overhead ${over} % of a core | | |")
fi

# Spectrum paints and other in-process figures.
for b in "$tree"/bin/bench_spectrum "$tree"/bin/bench_scan; do
  [ -x "$b" ] || continue
  "$b" --benchmark_format=csv --benchmark_repetitions="$pairs" --benchmark_report_aggregates_only=true 2>/dev/null |
    grep '_median' | while IFS=, read -r name _ t _; do echo "| ${name//\"/} | ${t} | | | | |"; done >>"$tree/extra_rows"
done

echo
echo "| Figure | Ours | Peer | Median ratio (ours / peer) | Min | Max |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
[ -f "$tree/extra_rows" ] && cat "$tree/extra_rows" && rm -f "$tree/extra_rows"
exit 0
