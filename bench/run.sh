#!/usr/bin/env bash
# bench/run.sh [--smoke] [PAIRS]: builds a Release tree, makes the inputs, and compares our
# figures with the peers side by side, then prints one Markdown table (bench/README.md
# explains the rows). Each comparison runs interleaved: one warm-up round on the 10 s file
# of the same format, then PAIRS rounds of ours, peer, ours, peer ... on the real input;
# the ratio is taken per round, so drift on a shared machine hits both sides alike.
# Absolute times depend on the machine; the ratios are the figures.
#
# Environment:
#   LYRA_BENCH_INPUTS  folder for the inputs (default build-bench/inputs; kept between runs)
#   LYRA_BENCH_CLOCK   cpu (default: user+system seconds of the process tree) or wall
#   LYRA_BENCH_ONLY    extended regex; only the rows whose figure matches run
# --smoke runs the WAVE row on the 10 s file with one pair, as a check that it all works.
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=0
if [ "${1:-}" = --smoke ]; then smoke=1; shift; fi
pairs=${1:-5}
[ "$smoke" = 1 ] && pairs=1
tree=build-bench
inputs=$(realpath -m "${LYRA_BENCH_INPUTS:-$tree/inputs}")
clock=${LYRA_BENCH_CLOCK:-cpu}
only=${LYRA_BENCH_ONLY:-}
[ "$smoke" = 1 ] && only='^WAVE'

source ./scripts/setup.sh
lyra_install_packages test
missing=()
for p in madplay mpg123 faad time stress-ng; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$tree"
log=$tree/bench-build.log
if ! { cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLYRA_BUILD_TESTS=OFF &&
       cmake --build "$tree" -j "$(nproc)"; } >"$log" 2>&1; then
  tail -30 "$log" >&2
  echo "bench/run.sh: the Release build failed (log in $log)" >&2
  exit 1
fi
bash bench/make_inputs.sh "$inputs"

bin=$(realpath "$tree/bin")
cli=$bin/lyrabox-cli
in=$inputs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=()
hz=$(getconf CLK_TCK)

wanted() { [ -z "$only" ] || [[ $1 =~ $only ]]; }
note() { echo "bench: $*" >&2; }

# timed CMD: seconds of one run of CMD (a shell command line) by $clock, output discarded;
# on failure returns 1 with the command's last error line in $work/err.
timed() {
  local TIMEFORMAT='%R %U %S' t
  if ! t=$( { time bash -c "$1" >/dev/null 2>"$work/err"; } 2>&1 ); then
    return 1
  fi
  if [ "$clock" = wall ]; then
    awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] }'
  else
    awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[2] + a[3] }'
  fi
}
failure() { tail -1 "$work/err" 2>/dev/null | tr '|' '/' | cut -c1-80; }

# stats FILE: median, min and max of the numbers in FILE.
stats() {
  sort -g "$1" | awk '{ v[NR] = $1 }
    END { if (NR == 0) { print "- - -"; exit }
          m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f\n", a / b; else print "inf" }'; }
# verdict MEDIAN LIMIT: "met" when MEDIAN <= LIMIT.
verdict() { awk -v m="$1" -v l="$2" 'BEGIN { print (m != "-" && m + 0 <= l + 0) ? "met" : "**missed**" }'; }

# A decode output of the 10 s file must hold about 10 s of 16-bit stereo: a decoder that
# "succeeds" with nothing would otherwise look fast.
check_output() {  # file
  local bytes
  bytes=$(stat -c %s "$1" 2>/dev/null || echo 0)
  [ "$bytes" -ge $((44100 * 4 * 95 / 10)) ] && [ "$bytes" -le $((44100 * 4 * 105 / 10 + 44)) ]
}

# compare FIGURE INPUT OURS [PEER_LABEL LIMIT TARGET PEER_CMD]...: one row a peer, all
# peers interleaved with the same runs of ours. Commands hold {} for the input; the 10 s
# file of the same format (s10.*) is the warm-up. LIMIT is the highest median ratio that
# meets TARGET, or - for a row that is only reported.
compare() {
  local figure=$1 input=$2 ours=$3
  shift 3
  local labels=() limits=() targets=() cmds=() k i t a warm=${input/#m60/s10}
  while [ $# -ge 4 ]; do labels+=("$1"); limits+=("$2"); targets+=("$3"); cmds+=("$4"); shift 4; done
  local any=0
  for k in "${!labels[@]}"; do wanted "$figure vs ${labels[k]}" && any=1; done
  [ "$any" = 1 ] || return 0
  note "$figure"
  local src=$in/$input
  if [ "$smoke" = 1 ]; then src=$in/$warm; figure=${figure/60 min/10 s (smoke)}; fi
  # Warm-up: the inputs into the page cache, each program once on the 10 s file.
  cat "$src" >/dev/null
  if ! timed "${ours//\{\}/$in/$warm} -o $work/warm.wav" >/dev/null; then
    for k in "${!labels[@]}"; do rows+=("| $figure vs ${labels[k]} | failed: $(failure) | | | | | ${targets[k]} |"); done
    return 0
  fi
  if ! check_output "$work/warm.wav"; then
    for k in "${!labels[@]}"; do rows+=("| $figure vs ${labels[k]} | wrong output length on $warm | | | | | ${targets[k]} |"); done
    return 0
  fi
  for k in "${!labels[@]}"; do timed "${cmds[k]//\{\}/$in/$warm}" >/dev/null || true; done
  : >"$work/a"
  for k in "${!labels[@]}"; do : >"$work/b$k"; : >"$work/r$k"; done
  local failed=()
  for ((i = 0; i < pairs; ++i)); do
    if ! a=$(timed "${ours//\{\}/$src} -o /dev/null"); then
      for k in "${!labels[@]}"; do rows+=("| $figure vs ${labels[k]} | failed: $(failure) | | | | | ${targets[k]} |"); done
      return 0
    fi
    echo "$a" >>"$work/a"
    for k in "${!labels[@]}"; do
      [ -n "${failed[k]:-}" ] && continue
      if ! t=$(timed "${cmds[k]//\{\}/$src}"); then failed[k]=$(failure); continue; fi
      echo "$t" >>"$work/b$k"
      ratio "$a" "$t" >>"$work/r$k"
    done
  done
  local ma mb mr lo hi
  read -r ma _ _ < <(stats "$work/a")
  for k in "${!labels[@]}"; do
    if [ -n "${failed[k]:-}" ]; then
      rows+=("| $figure vs ${labels[k]} | $ma s | failed: ${failed[k]} | | | | ${targets[k]} |")
      continue
    fi
    read -r mb _ _ < <(stats "$work/b$k")
    read -r mr lo hi < <(stats "$work/r$k")
    local v=""
    [ "${limits[k]}" != - ] && v=" ($(verdict "$mr" "${limits[k]}"))"
    rows+=("| $figure vs ${labels[k]} | $ma s | $mb s | $mr | $lo | $hi | ${targets[k]}$v |")
  done
}

dec="$cli decode {}"
# --- Decoding, 60 min inputs --------------------------------------------------------------
# ffmpeg and mpg123 decode MP3 with other libraries: reference figures, not targets.
compare "MP3 CBR 128 decode, 60 min" m60.cbr.mp3 "$dec" \
  "madplay -o null" 1.0 "ratio <= 1" "madplay -Q -o null:/dev/null {}" \
  "ffmpeg" - "reference" "ffmpeg -v error -nostdin -i {} -f s16le - >/dev/null" \
  "mpg123 -t" - "reference" "mpg123 -q -t {}"
compare "MP3 VBR -V2 decode, 60 min" m60.vbr.mp3 "$dec" \
  "madplay -o null" 1.0 "ratio <= 1" "madplay -Q -o null:/dev/null {}"
compare "FLAC 16-bit decode, 60 min" m60.16.flac "$dec" \
  "flac -d -c" 1.05 "ratio <= 1.05" "flac -s -d -c {} >/dev/null"
compare "FLAC 24-bit decode, 60 min" m60.24.flac "$dec" \
  "flac -d -c" 1.05 "ratio <= 1.05" "flac -s -d -c {} >/dev/null"

# --- Resident memory while decoding: the peak resident set of one whole run (GNU time) -----
# The 60 s and 60 min files show that it does not grow with the length.
peak_mb() {  # FILE CMD... -> peak resident MB of one run of CMD with FILE last, or failure
  local f=$1; shift
  /usr/bin/time -f '%M' -o "$work/peak" "$@" "$f" >/dev/null 2>"$work/err" || return 1
  awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}
for n in s60 m60; do
  figure="Resident memory decoding a $([ $n = s60 ] && echo 60 s || echo 60 min) 24-bit FLAC"
  wanted "$figure" || continue
  f=$in/$n.24.flac
  if ours=$(/usr/bin/time -f '%M' -o "$work/peak" "$cli" decode "$f" -o /dev/null 2>"$work/err" >/dev/null &&
            awk '{ printf "%.1f", $1 / 1024 }' "$work/peak") &&
     peer=$(peak_mb "$f" flac -s -d -c); then
    rows+=("| $figure vs flac -d | $ours MB | $peer MB | $(ratio "$ours" "$peer") | | | under 30 MB at any length ($(verdict "$ours" 30)) |")
  else
    rows+=("| $figure vs flac -d | failed: $(failure) | | | | | under 30 MB at any length |")
  fi
done

compare "Vorbis q5 decode, 60 min" m60.ogg "$dec" \
  "oggdec" 1.05 "ratio <= 1.05" "oggdec -Q -o /dev/null {}"
compare "AAC-LC 128k decode, 60 min" m60.aac "$dec" \
  "faad -w" 1.05 "ratio <= 1.05" "faad -q -w {} >/dev/null"
compare "AC-3 192k 5.1 decode, 60 min" m60.ac3 "$dec" \
  "ffmpeg" - "report" "ffmpeg -v error -nostdin -i {} -ac 2 -f s16le - >/dev/null"
compare "WAVE 16-bit decode, 60 min" m60.wav "$dec" \
  "ffmpeg" - "report" "ffmpeg -v error -nostdin -i {} -f s16le - >/dev/null"

# --- Encoding: lyrabox-cli convert (the engine's road: WAVE decode, chain, encoder thread,
# no device) next to the encoder's own tool with the same settings, on the 60 s signal -------
# encode FIGURE EXT LIMIT TARGET PEER_CMD: PEER_CMD holds {} for the input and @ for its output.
encode() {
  local figure=$1 ext=$2 limit=$3 target=$4 peer=$5 src=$in/s60.wav i a b got
  wanted "$figure" || return 0
  [ "$smoke" = 0 ] || return 0
  note "$figure"
  cat "$src" >/dev/null
  # The warm-up's output must hold the 10 s it was given (within a codec frame or two).
  if ! timed "$cli convert $in/s10.wav -o $work/warm.$ext" >/dev/null; then
    rows+=("| $figure | failed: $(failure) | | | | | $target |"); return 0
  fi
  got=$(ffmpeg -v error -nostdin -i "$work/warm.$ext" -f s16le -ac 2 - 2>/dev/null | wc -c)
  if [ $((got / 4)) -lt 441000 ] || [ $((got / 4)) -gt 444096 ]; then
    rows+=("| $figure | wrong output length ($((got / 4)) frames for 441000) | | | | | $target |"); return 0
  fi
  timed "${peer//\{\}/$in/s10.wav}" >/dev/null 2>&1 || true
  : >"$work/a"; : >"$work/b"; : >"$work/r"
  local p=${peer//\{\}/$src}
  for ((i = 0; i < pairs; ++i)); do
    a=$(timed "$cli convert $src -o $work/ours.$ext") || { rows+=("| $figure | failed: $(failure) | | | | | $target |"); return 0; }
    b=$(timed "${p//@/$work/peer.$ext}") || { rows+=("| $figure | $a s | failed: $(failure) | | | | $target |"); return 0; }
    echo "$a" >>"$work/a"; echo "$b" >>"$work/b"; ratio "$a" "$b" >>"$work/r"
  done
  local ma mb mr lo hi v=""
  read -r ma _ _ < <(stats "$work/a"); read -r mb _ _ < <(stats "$work/b"); read -r mr lo hi < <(stats "$work/r")
  [ "$limit" != - ] && v=" ($(verdict "$mr" "$limit"))"
  rows+=("| $figure | $ma s | $mb s | $mr | $lo | $hi | $target$v |")
}
# The slow codecs must cost what their tool costs; for FLAC the engine's road (WAVE decode,
# chain, ring, queue) is a third of the time, hence its looser limit.
encode "Encode MP3 VBR -V2, 60 s vs lame -V2" mp3 1.25 "ratio <= 1.25" "lame --quiet -V2 {} @"
encode "Encode Vorbis q5, 60 s vs oggenc -q 5" ogg 1.25 "ratio <= 1.25" "oggenc -Q -q 5 -o @ {}"
encode "Encode FLAC level 5, 60 s vs flac -5" flac 1.5 "ratio <= 1.5" "flac -s -f -5 -o @ {}"
encode "Encode FLAC in Ogg level 5, 60 s vs flac --ogg -5" oga 1.5 "ratio <= 1.5" "flac -s -f --ogg -5 -o @ {}"
encode "Encode AAC-LC 128k ADTS, 60 s vs ffmpeg -c:a aac" aac 1.25 "ratio <= 1.25" \
  "ffmpeg -v error -nostdin -y -i {} -c:a aac -b:a 128k -f adts @"
encode "Encode WAVE 16-bit, 60 s vs ffmpeg -c:a pcm_s16le" wav - "report" \
  "ffmpeg -v error -nostdin -y -i {} -c:a pcm_s16le @"

# --- Open: LoadFile in-process (Google Benchmark) next to ffprobe of the same file ---------
# cbr_us (the 60 min CBR figure) is kept to show that the open does not grow with length.
cbr_s10_us=""
for f in s10.cbr.mp3 m60.cbr.mp3 m60.vbr.mp3 h5.vbr.mp3 m60.16.flac m60.aac; do
  figure="Open (LoadFile) $f"
  wanted "$figure vs ffprobe" || continue
  note "$figure"
  : >"$work/a"; : >"$work/b"; : >"$work/r"; : >"$work/m"
  ffprobe -v error "$in/$f" >/dev/null 2>&1 || true
  ok=1
  for ((i = 0; i < pairs; ++i)); do
    # Microseconds per open, and how far one process's opens raised its peak memory (kB).
    got=$("$bin/bench_open" --benchmark_min_time=0.2 --benchmark_format=csv "$in/$f" 2>"$work/err" |
          awk -F, '/^"LoadFile/ { if ($9 == "true") print "x"; else print $3, $11 }')
    us=${got%% *}
    if [ -z "$us" ] || [ "$us" = x ]; then ok=0; break; fi
    echo "${got##* }" >>"$work/m"
    t=$(TIMEFORMAT='%R'; { time ffprobe -v error "$in/$f" >/dev/null 2>&1; } 2>&1)
    echo "$us" >>"$work/a"; echo "$t" >>"$work/b"
    ratio "$(awk -v u="$us" 'BEGIN { print u / 1e6 }')" "$t" >>"$work/r"
  done
  if [ "$ok" = 0 ]; then
    rows+=("| $figure vs ffprobe | failed: $(grep -o 'error_message.*' "$work/err" | head -1 | cut -c1-60) | | | | | |")
    continue
  fi
  read -r ma _ _ < <(stats "$work/a"); read -r mb _ _ < <(stats "$work/b")
  read -r mr lo hi < <(stats "$work/r")
  target="report"
  case $f in
    s10.cbr.mp3) cbr_s10_us=$ma; target="(length reference for the CBR row)" ;;
    m60.cbr.mp3)
      v=$(verdict "$ma" 2000)
      grow=""
      [ -n "$cbr_s10_us" ] && grow="; 60 min / 10 s = $(ratio "$ma" "$cbr_s10_us")"
      target="under 2000 µs, independent of length ($v$grow)" ;;
    h5.vbr.mp3)
      read -r mk _ _ < <(stats "$work/m")
      mm=$(awk -v k="$mk" 'BEGIN { printf "%.1f", k / 1024 }')
      target="under 50000 µs ($(verdict "$ma" 50000)) and 20 MB: peak grew $mm MB ($(verdict "$mm" 20))" ;;
  esac
  rows+=("| $figure vs ffprobe | $ma µs | $mb s | $mr | $lo | $hi | $target |")
done

# --- Open of a 5-hour AAC: lyrabox-cli info and ffprobe, each a whole process, by their
# time and their peak resident memory (GNU time) -------------------------------------------
figure="Open (lyrabox-cli info) h5.aac, 5 h"
if wanted "$figure vs ffprobe"; then
  note "$figure"
  cat "$in/h5.aac" >/dev/null
  : >"$work/a"; : >"$work/b"; : >"$work/r"; : >"$work/am"; : >"$work/bm"
  # run_peak CMD...: "seconds peak-KiB" of one run: the time by $clock, the peak from GNU time.
  run_peak() {
    local TIMEFORMAT='%R %U %S' t
    t=$( { time /usr/bin/time -f '%M' -o "$work/t" "$@" >/dev/null 2>"$work/err"; } 2>&1 ) || return 1
    awk -v c="$clock" -v t="$t" -v m="$(cat "$work/t")" \
      'BEGIN { split(t, a, " "); printf "%.3f %d\n", c == "wall" ? a[1] : a[2] + a[3], m }'
  }
  ok=1
  for ((i = 0; i < pairs; ++i)); do
    read -r ta ma < <(run_peak "$cli" info "$in/h5.aac") || { ok=0; break; }
    read -r tb mb < <(run_peak ffprobe -v error "$in/h5.aac") || { ok=0; break; }
    echo "$ta" >>"$work/a"; echo "$tb" >>"$work/b"; echo "$ma" >>"$work/am"; echo "$mb" >>"$work/bm"
    # A time below the clock's resolution counts as one step of it.
    ratio "$(awk -v t="$ta" 'BEGIN { print (t > 0 ? t : 0.001) }')" "$(awk -v t="$tb" 'BEGIN { print (t > 0 ? t : 0.001) }')" >>"$work/r"
  done
  if [ "$ok" = 1 ]; then
    read -r sa _ _ < <(stats "$work/a"); read -r sb _ _ < <(stats "$work/b"); read -r mr lo hi < <(stats "$work/r")
    read -r pa _ _ < <(stats "$work/am"); read -r pb _ _ < <(stats "$work/bm")
    pa=$(awk -v k="$pa" 'BEGIN { printf "%.1f", k / 1024 }'); pb=$(awk -v k="$pb" 'BEGIN { printf "%.1f", k / 1024 }')
    rows+=("| $figure vs ffprobe | $sa s | $sb s | $mr | $lo | $hi | no slower than ffprobe ($(verdict "$mr" 1)) |")
    rows+=("| Peak memory of the same open vs ffprobe | $pa MiB | $pb MiB | $(ratio "$pa" "$pb") | | | under 20 MiB ($(verdict "$pa" 20)) |")
  else
    rows+=("| $figure vs ffprobe | failed: $(failure) | | | | | |")
  fi
fi
# --- Open of a 5-hour file: lyrabox-cli info next to ffprobe, wall time and peak memory -------
# long_open FILE LABEL: PAIRS interleaved runs of each; /usr/bin/time gives seconds and the
# peak resident set (the mapped pages the open touched count in it).
long_open() {
  local f=$1 label=$2 figure="Open of a 5-hour $2 (lyrabox-cli info)"
  wanted "$figure vs ffprobe" || return 0
  [ "$smoke" = 0 ] || return 0
  note "$figure"
  : >"$work/a"; : >"$work/b"; : >"$work/ma"; : >"$work/mb"; : >"$work/r"
  cat "$in/$f" >/dev/null
  local i ta tb
  for ((i = 0; i < pairs; ++i)); do
    if ! /usr/bin/time -f '%e %M' -o "$work/t" "$cli" info "$in/$f" >/dev/null 2>"$work/err"; then
      rows+=("| $figure vs ffprobe | failed: $(failure) | | | | | |")
      return 0
    fi
    read -r ta mem <"$work/t"; echo "$ta" >>"$work/a"; echo $((mem / 1024)) >>"$work/ma"
    /usr/bin/time -f '%e %M' -o "$work/t" ffprobe -v error "$in/$f" >/dev/null 2>&1 || true
    read -r tb mem <"$work/t"; echo "$tb" >>"$work/b"; echo $((mem / 1024)) >>"$work/mb"
    ratio "$ta" "$tb" >>"$work/r"
  done
  local ma mb mr lo hi pa pb
  read -r ma _ _ < <(stats "$work/a"); read -r mb _ _ < <(stats "$work/b")
  read -r mr lo hi < <(stats "$work/r")
  read -r pa _ _ < <(stats "$work/ma"); read -r pb _ _ < <(stats "$work/mb")
  rows+=("| $figure vs ffprobe, wall time | $ma s | $mb s | $mr | $lo | $hi | under 0.05 s ($(verdict "$ma" 0.05)) |")
  rows+=("| $figure vs ffprobe, peak memory | $pa MiB | $pb MiB | $(ratio "$pa" "$pb") | | | under 20 MiB ($(verdict "$pa" 20)) |")
}
long_open h5.ogg Ogg

# --- Long-running figures, measured side by side: PAIRS engine playbacks (lyrabox-cli play,
# 60 s MP3, SDL dummy driver) and PAIRS players idle and PAIRS playing, for 30 s each ------
# cpu_ticks PID: user + system clock ticks of the whole process so far.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
start_player() {  # name files -> pid in $player_pid
  local dir=$work/player-$1
  mkdir -p "$dir"; chmod 700 "$dir"
  env XDG_RUNTIME_DIR="$dir" XDG_STATE_HOME="$dir/state" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
    "$bin/lyrabox" --no-box "$2" </dev/null >/dev/null 2>"$dir/err" &
  player_pid=$!
}
want_play=0; want_player=0
wanted "Engine playback CPU" && want_play=1
{ wanted "Player idle" || wanted "Player playing"; } && want_player=1
if [ "$smoke" = 0 ] && { [ "$want_play" = 1 ] || [ "$want_player" = 1 ]; }; then
  note "engine playback and player CPU (about 70 s)"
  play_pids=(); idle_pids=(); busy_pids=()
  if [ "$want_play" = 1 ]; then
    for ((i = 0; i < pairs; ++i)); do
      ( TIMEFORMAT='%U %S'; { time SDL_AUDIODRIVER=dummy "$cli" play "$in/s60.cbr.mp3" >/dev/null 2>"$work/play$i.err"; } 2>"$work/play$i.t" ) &
      play_pids+=($!)
    done
  fi
  if [ "$want_player" = 1 ]; then
    for ((i = 0; i < pairs; ++i)); do
      start_player "idle$i" ""; idle_pids+=("$player_pid")
      start_player "busy$i" "$in/m60.cbr.mp3"; busy_pids+=("$player_pid")
    done
    sleep 5  # start-up and the first item's open are not the steady state
    declare -A t0
    for p in "${idle_pids[@]}" "${busy_pids[@]}"; do t0[$p]=$(cpu_ticks "$p" 2>/dev/null || echo x); done
    sleep 30
    : >"$work/idle"; : >"$work/busy"; : >"$work/idle_rss"; : >"$work/busy_rss"
    for p in "${idle_pids[@]}"; do
      t1=$(cpu_ticks "$p" 2>/dev/null || echo x)
      [ "${t0[$p]}" != x ] && [ "$t1" != x ] || continue
      awk -v a="${t0[$p]}" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.3f\n", (b - a) / hz / 30 * 100 }' >>"$work/idle"
      rss_mb "$p" >>"$work/idle_rss"; echo >>"$work/idle_rss"
    done
    for p in "${busy_pids[@]}"; do
      t1=$(cpu_ticks "$p" 2>/dev/null || echo x)
      [ "${t0[$p]}" != x ] && [ "$t1" != x ] || continue
      awk -v a="${t0[$p]}" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.3f\n", (b - a) / hz / 30 * 100 }' >>"$work/busy"
      rss_mb "$p" >>"$work/busy_rss"; echo >>"$work/busy_rss"
    done
    for p in "${idle_pids[@]}" "${busy_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${idle_pids[@]}" "${busy_pids[@]}"; do
      for ((w = 0; w < 100; ++w)); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$p" 2>/dev/null && note "player $p did not end on SIGTERM within 10 s"
      wait "$p" 2>/dev/null || true
    done
    for n in idle busy; do
      label=$([ $n = idle ] && echo "Player idle" || echo "Player playing (60 min MP3)")
      limit=$([ $n = idle ] && echo 0.3 || echo 1.0)
      read -r c clo chi < <(stats "$work/$n")
      read -r r rlo rhi < <(stats "$work/${n}_rss")
      if [ "$c" = - ]; then
        rows+=("| $label, CPU over 30 s | failed: $(tail -1 "$work/player-${n}0/err" 2>/dev/null | cut -c1-60) | | | | | |")
        continue
      fi
      rows+=("| $label, CPU over 30 s | $c % of a core | (no other player runs headless here) | | $clo | $chi | under $limit % ($(verdict "$c" "$limit")) |")
      rows+=("| $label, resident memory | $r MB | | | $rlo | $rhi | under 60 MB ($(verdict "$r" 60)) |")
    done
  fi
  if [ "$want_play" = 1 ]; then
    ok=1
    for p in "${play_pids[@]}"; do wait "$p" || ok=0; done
    : >"$work/a"; : >"$work/b"; : >"$work/r"; : >"$work/o"
    if [ "$ok" = 1 ]; then
      for ((i = 0; i < pairs; ++i)); do
        a=$(awk '{ printf "%.3f", $1 + $2 }' "$work/play$i.t")
        b=$(LYRA_BENCH_CLOCK=cpu; clock=cpu; timed "$cli decode $in/s60.cbr.mp3 -o /dev/null") || { ok=0; break; }
        echo "$a" >>"$work/a"; echo "$b" >>"$work/b"; ratio "$a" "$b" >>"$work/r"
        awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", (a - b) / 60 * 100 }' >>"$work/o"
      done
    fi
    if [ "$ok" = 1 ]; then
      read -r ma _ _ < <(stats "$work/a"); read -r mb _ _ < <(stats "$work/b")
      read -r mr lo hi < <(stats "$work/r"); read -r mo olo ohi < <(stats "$work/o")
      rows+=("| Engine playback CPU, 60 s MP3, SDL dummy driver vs decode only | $ma s CPU | $mb s CPU | $mr | $lo | $hi | overhead $mo % of a core (range $olo to $ohi), at most 0.5 % ($(verdict "$mo" 0.5)) |")
    else
      rows+=("| Engine playback CPU, 60 s MP3, SDL dummy driver | failed: $(cat "$work"/play*.err | tail -1 | cut -c1-60) | | | | | |")
    fi
  fi
fi

# --- Spectrum paint (Google Benchmark), interleaved with the floor: one surface memcpy -----
# spectrum_bench_run FILTER: real time in µs of one run of the benchmark FILTER names, and its
# allocs_per_paint counter when it has one.
spectrum_bench_run() {
  "$bin/bench_spectrum" --benchmark_min_time=0.2 --benchmark_format=csv --benchmark_filter="$1" 2>"$work/err" |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i ~ /allocs_per_paint/) c = i }
             NR > 1 { print $3, (c ? $c : "") }'
}
if [ "$smoke" = 0 ] && wanted "Spectrum paint" && [ -x "$bin/bench_spectrum" ]; then
  note "spectrum paint"
  for size in 460/380 1920/1080; do
    : >"$work/a"; : >"$work/b"; : >"$work/r"; allocs=""
    spectrum_bench_run "BM_SurfaceCopy/$size\$" >/dev/null
    for ((i = 0; i < pairs; ++i)); do
      read -r a al < <(spectrum_bench_run "BM_GraphFeedAndPaint/$size/2\$") || a=""
      read -r b _ < <(spectrum_bench_run "BM_SurfaceCopy/$size\$") || b=""
      [ -n "$a" ] && [ -n "$b" ] || break
      allocs=$al
      echo "$a" >>"$work/a"; echo "$b" >>"$work/b"; ratio "$a" "$b" >>"$work/r"
    done
    if [ -z "$allocs" ]; then
      rows+=("| Spectrum paint, type 2, ${size/\//x} | failed: $(failure) | | | | | |")
      continue
    fi
    read -r ma _ _ < <(stats "$work/a"); read -r mb _ _ < <(stats "$work/b")
    read -r mr lo hi < <(stats "$work/r")
    ok=$(awk -v a="$allocs" 'BEGIN { print (a + 0 == 0) ? "met" : "**missed**" }')
    # The player paints every 300 ms: the frame's share of one core while it plays.
    share=$(awk -v a="$ma" 'BEGIN { printf "%.3f", a / 1e6 * (1000 / 300) * 100 }')
    rows+=("| Spectrum paint, type 2, ${size/\//x} (analysis + paint) vs one surface memcpy | $ma µs per frame | $mb µs | $mr | $lo | $hi | report: $share % of a core at one frame per 300 ms; allocations per paint: $allocs ($ok) |")
  done
fi

# --- Folder scan into the playlist: 20,000 files in 2,000 folders, next to find ------------
if [ "$smoke" = 0 ] && wanted "Folder scan" && [ -x "$bin/bench_scan" ]; then
  note "folder scan"
  scan_tree=$tree/scan-tree
  bash bench/make_tree.sh "$scan_tree"
  : >"$work/a"; : >"$work/b"; : >"$work/r"
  find "$scan_tree" -iname '*.mp3' >/dev/null
  ok=1
  for ((i = 0; i < pairs; ++i)); do
    ms=$("$bin/bench_scan" "$scan_tree" --benchmark_filter=ScanIntoPlaylist --benchmark_min_time=0.3 \
           --benchmark_format=csv 2>"$work/err" | awk -F, '/^"ScanIntoPlaylist/ { if ($9 == "true") print "x"; else print $3 }')
    if [ -z "$ms" ] || [ "$ms" = x ]; then ok=0; break; fi
    t=$(TIMEFORMAT='%R'; { time find "$scan_tree" -iname '*.mp3' >/dev/null 2>&1; } 2>&1)
    echo "$ms" | awk '{ printf "%.4f\n", $1 / 1000 }' >>"$work/a"; echo "$t" >>"$work/b"
    ratio "$(tail -1 "$work/a")" "$t" >>"$work/r"
  done
  if [ "$ok" = 1 ]; then
    read -r ma _ _ < <(stats "$work/a"); read -r mb _ _ < <(stats "$work/b")
    read -r mr lo hi < <(stats "$work/r")
    rows+=("| Folder scan into the playlist (Qt window, offscreen), 20,000 files in 2,000 folders vs find -iname '*.mp3' | $ma s | $mb s | $mr | $lo | $hi | ratio <= 3 ($(verdict "$mr" 3)) |")
  else
    rows+=("| Folder scan into the playlist | failed: $(tail -1 "$work/err" | cut -c1-60) | | | | | |")
  fi
fi

# --- A big folder added as the add-folder command adds it: 100,000 files, next to find -----
if [ "$smoke" = 0 ] && wanted "Big folder" && [ -x "$bin/bench_scan" ]; then
  note "big folder add (makes 100,000 files once)"
  big_tree=$tree/big-tree
  bash bench/make_big_tree.sh "$big_tree"
  : >"$work/a"; : >"$work/b"; : >"$work/r"; : >"$work/stall"; : >"$work/per"; : >"$work/kept"
  find_music() { find "$big_tree" \( -iname '*.mp3' -o -iname '*.flac' -o -iname '*.ogg' -o -iname '*.wav' \) >/dev/null; }
  find_music
  ok=1
  for ((i = 0; i < pairs; ++i)); do
    if ! read -r secs stall items per before after cleared < <("$bin/bench_scan" --add-report "$big_tree" 2>"$work/err"); then
      ok=0; break
    fi
    t=$(TIMEFORMAT='%R'; { time find_music 2>&1; } 2>&1)
    echo "$secs" >>"$work/a"; echo "$t" >>"$work/b"; ratio "$secs" "$t" >>"$work/r"
    echo "$stall" >>"$work/stall"; echo "$per" >>"$work/per"
    awk -v b="$before" -v c="$cleared" 'BEGIN { printf "%.1f\n", c - b }' >>"$work/kept"
  done
  if [ "$ok" = 1 ]; then
    read -r ma _ _ < <(stats "$work/a"); read -r mb _ _ < <(stats "$work/b")
    read -r mr lo hi < <(stats "$work/r")
    read -r st _ _ < <(stats "$work/stall"); read -r pi _ _ < <(stats "$work/per")
    read -r kept _ _ < <(stats "$work/kept")
    kb=$(awk -v p="$pi" 'BEGIN { printf "%.2f", p / 1024 }')
    rows+=("| Big folder added (search off the UI thread, list in batches), $items files vs find | $ma s | $mb s | $mr | $lo | $hi | ratio <= 1 ($(verdict "$mr" 1)); longest UI stall $st ms (under 100: $(verdict "$st" 100)); $kb KB per item (at most 0.7: $(verdict "$kb" 0.7)); $kept MB kept after clearing |")
  else
    rows+=("| Big folder added | failed: $(tail -1 "$work/err" | cut -c1-60) | | | | | |")
  fi
fi

# --- Through a real sound server (PulseAudio, null sink), side by side with mpg123 and
# paplay: CPU of client and server, dropouts under load, the tail, a killed server -------
if [ "$smoke" = 0 ] && wanted "Sound server"; then
  note "sound server rows (about 5 minutes)"
  if command -v pulseaudio >/dev/null && command -v parec >/dev/null; then
    while IFS= read -r r; do rows+=("$r"); done < <(bash bench/sound.sh "$cli" 60 2>"$work/sound.err" ||
      echo "| Sound server rows | failed: $(tail -1 "$work/sound.err" | cut -c1-60) | | | | | |")
  else
    rows+=("| Sound server rows | not measured: pulseaudio / parec missing | | | | | |")
  fi
fi

# --- The loudness scan (libebur128) against ffmpeg's ebur128 filter, 10 min -------------
if [ "$smoke" = 0 ] && wanted "Loudness scan"; then
  note "loudness scan rows"
  while IFS= read -r r; do rows+=("$r"); done < <(bash bench/loudness.sh "$cli" "$pairs" 2>"$work/lu.err" ||
    echo "| Loudness scan | failed: $(tail -1 "$work/lu.err" | cut -c1-60) | | | | | |")
fi

{
echo
echo "Clock: $clock; $pairs pairs after one warm-up round; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
echo "| Figure | Ours | Peer | Median ratio (ours / peer) | Min | Max | Target |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
} | tee "$tree/bench-table.md"
