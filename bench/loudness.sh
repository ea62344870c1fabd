#!/usr/bin/env bash
# bench/loudness.sh CLI [PAIRS]: `lyrabox-cli loudness` against ffmpeg's ebur128 filter on a
# 10 min signal (WAVE and FLAC), interleaved pairs of ours and ffmpeg's after a warm-up,
# CPU time (user + system) of each run; prints Markdown table rows with the median ratio.
# Both measure integrated loudness, loudness range, sample and true peak (ffmpeg with
# peak=sample+true), so the work is the same; ours also decodes through our decoders.
# CLI is a lyrabox-cli binary (bench/run.sh builds a Release one in build-bench/bin).
set -euo pipefail
cli=$(realpath "$1")
pairs=${2:-5}
work=$(mktemp -d -p "${TMPDIR:-/tmp}" lyra-loudness.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The signal of make_inputs.sh: pink noise under a rising sweep and a tone, 10 min.
sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$work/m10.wav" synth 600 pinknoise synth 600 \
  sine mix 220:3520 sine mix 330 gain -6
flac -s -f -o "$work/m10.flac" "$work/m10.wav"

cpu() {  # CMD...: user + system seconds of one run, output discarded
  local TIMEFORMAT='%U %S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minmax() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s %s\n", lo, hi }'; }

for ext in wav flac; do
  f=$work/m10.$ext
  ours=("$cli" loudness "$f")
  peer=(ffmpeg -nostdin -v error -i "$f" -af ebur128=peak=sample+true -f null -)
  cat "$f" >/dev/null
  "${ours[@]}" >/dev/null && "${peer[@]}" >/dev/null  # warm-up, and both must work
  : >"$work/a"; : >"$work/b"; : >"$work/r"
  for ((i = 0; i < pairs; ++i)); do
    a=$(cpu "${ours[@]}"); b=$(cpu "${peer[@]}")
    echo "$a" >>"$work/a"; echo "$b" >>"$work/b"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/r"
  done
  ma=$(median <"$work/a"); mb=$(median <"$work/b"); mr=$(median <"$work/r")
  read -r lo hi < <(minmax <"$work/r")
  lu=$("${ours[@]}" | sed -n 's/.*integrated loudness: \(.*\) LUFS/\1/p')
  ref=$(ffmpeg -nostdin -nostats -i "$f" -af ebur128=peak=sample+true -f null - 2>&1 |
        sed -n 's/^ *I: *\(.*\) LUFS/\1/p' | tail -1)
  echo "| Loudness scan, 10 min ${ext^^} (I: ours $lu, ffmpeg $ref LUFS) vs ffmpeg -af ebur128 | $ma s | $mb s | $mr | $lo | $hi | report |"
done
