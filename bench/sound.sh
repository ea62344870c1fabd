#!/usr/bin/env bash
# bench/sound.sh CLI [SECONDS]: playback through a real sound server, side by side with
# the peers in one run. Starts its own PulseAudio (user mode, a null sink, a private
# runtime folder), records the sink's monitor and prints Markdown table rows:
#   dropouts under load (silent runs over 2 ms while stress-ng runs), frames lost at the
#   end, CPU of client and server, the server killed while playing.
# CLI is a lyrabox-cli binary (so an older build can be measured the same way).
set -euo pipefail
cli=$(realpath "$1")
secs=${2:-60}
work=$(mktemp -d -p "${TMPDIR:-/tmp}" lyra-sound.XXXXXX)
pa_pid=""
cleanup() {
  [ -n "$pa_pid" ] && kill -KILL "$pa_pid" 2>/dev/null || true
  kill_jobs
  rm -rf "$work"
}
kill_jobs() { for p in $(jobs -p); do kill -KILL "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
mkdir -p "$work/run" "$work/home"; chmod 700 "$work/run"
echo "autospawn = no" >"$work/client.conf"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_CLIENTCONFIG=$work/client.conf
unset PULSE_SERVER DISPLAY
export SDL_AUDIODRIVER=pulseaudio
hz=$(getconf CLK_TCK)

start_server() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --high-priority=yes --realtime=yes --log-level=error \
    -L "module-null-sink sink_name=bench rate=44100 channels=2" -L module-native-protocol-unix \
    >/dev/null 2>"$work/pa.err" &
  pa_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "bench/sound.sh: the sound server did not start: $(tail -1 "$work/pa.err")" >&2
  exit 1
}
stop_server() { kill -KILL "$pa_pid" 2>/dev/null || true; wait "$pa_pid" 2>/dev/null || true; pa_pid=""; }
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# Inputs: the signal of make_inputs.sh (pink noise, a sweep and a tone: never silent)
# and, for the tail, white noise to the very last frame.
sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$work/in.wav" synth "$secs" pinknoise synth "$secs" \
  sine mix 220:3520 sine mix 330 gain -6
lame --quiet -b 128 "$work/in.wav" "$work/in.mp3"
sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$work/tail.wav" synth 3 whitenoise vol 0.5

# record OUT CMD...: records the monitor while CMD runs; CPU of CMD (user+system s) in
# $work/cpu, of the server (s) in $work/scpu.
record() {
  local out=$1
  shift
  parec -d bench.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=20 >"$out" &
  local rec=$!
  sleep 0.5
  local s0; s0=$(ticks "$pa_pid")
  ( TIMEFORMAT='%U %S'; { time "$@" >/dev/null 2>"$work/cmd.err"; } 2>"$work/time" ) || true
  local s1; s1=$(ticks "$pa_pid")
  sleep 1
  kill -INT "$rec"; wait "$rec" 2>/dev/null || true
  awk '{ printf "%.3f", $1 + $2 }' "$work/time" >"$work/cpu"
  awk -v a="$s0" -v b="$s1" -v hz="$hz" 'BEGIN { printf "%.3f", (b - a) / hz }' >"$work/scpu"
}
# gaps RAW: "silent runs over 2 ms, their total ms, the longest ms" between the first
# and the last sound; frames of sound span in $work/span.
gaps() {
  od -An -v -tu4 -w4 "$1" | awk -v span="$work/span" '
    { v[NR] = $1 + 0 }
    END {
      f = 0; for (i = 1; i <= NR; ++i) if (v[i] != 0) { f = i; break }
      l = 0; for (i = NR; i >= 1; --i) if (v[i] != 0) { l = i; break }
      n = 0; tot = 0; lng = 0; run = 0
      for (i = f; i <= l && f > 0; ++i) {
        if (v[i] == 0) { ++run; continue }
        if (run > 88) { ++n; tot += run; if (run > lng) lng = run }
        run = 0
      }
      print (f > 0 ? l - f + 1 : 0) > span
      printf "%d %.1f %.1f\n", n, tot / 44.1, lng / 44.1
    }'
}

start_server
rows=()

# --- CPU of client and server, idle machine -------------------------------------------
record "$work/a.raw" "$cli" play "$work/in.mp3"; ca=$(cat "$work/cpu"); sa=$(cat "$work/scpu")
record "$work/b.raw" mpg123 -q -o pulse "$work/in.mp3"; cb=$(cat "$work/cpu"); sb=$(cat "$work/scpu")
pct() { awk -v c="$1" -v s="$secs" 'BEGIN { printf "%.2f", c / s * 100 }'; }
rows+=("| CPU, ${secs} s MP3 through PulseAudio, client | $(pct "$ca") % of a core | mpg123 -o pulse: $(pct "$cb") % | report |")
rows+=("| CPU, ${secs} s MP3 through PulseAudio, server | $(pct "$sa") % of a core | with mpg123: $(pct "$sb") % | report |")

# --- dropouts while a load generator runs on every core -------------------------------
if command -v stress-ng >/dev/null; then
  stress-ng --cpu "$(nproc)" --timeout $((2 * secs + 20))s >/dev/null 2>&1 &
  stress=$!
  sleep 1
  record "$work/a.raw" "$cli" play "$work/in.mp3"; read -r na ta la < <(gaps "$work/a.raw")
  record "$work/b.raw" mpg123 -q -o pulse "$work/in.mp3"; read -r nb tb lb < <(gaps "$work/b.raw")
  kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true
  v=$([ "$na" -le "$nb" ] && echo met || echo "**missed**")
  rows+=("| Dropouts, ${secs} s MP3 under stress-ng --cpu $(nproc) (silent runs > 2 ms; total, longest) | $na ($ta ms, $la ms) | mpg123 -o pulse: $nb ($tb ms, $lb ms) | no more than the peer ($v) |")
else
  rows+=("| Dropouts under load | not measured: stress-ng is not installed | | |")
fi

# --- the tail: every frame of the file rendered before the client ends ----------------
expect=$(( ($(stat -c %s "$work/tail.wav") - 44) / 4 ))
record "$work/a.raw" "$cli" play "$work/tail.wav"; gaps "$work/a.raw" >/dev/null; la=$((expect - $(cat "$work/span")))
record "$work/b.raw" paplay "$work/tail.wav"; gaps "$work/b.raw" >/dev/null; lb=$((expect - $(cat "$work/span")))
v=$([ "$la" -le 0 ] && echo met || echo "**missed**")
rows+=("| Frames lost at the end of a 3 s WAVE | $la | paplay: $lb | 0 ($v) |")

# --- the server killed while playing -------------------------------------------------------
killed() {  # CMD...: sets kcode (exit code) and kms (ms from the kill to the exit)
  "$@" >/dev/null 2>"$work/k.err" &
  local p=$!
  sleep 2
  local t0; t0=$(date +%s%N)
  stop_server
  kcode=0
  wait "$p" || kcode=$?
  local t1; t1=$(date +%s%N)
  kms=$(( (t1 - t0) / 1000000 ))
  start_server
}
killed "$cli" play "$work/in.wav"; ka=$kcode; kta=$kms; ea=$(tail -1 "$work/k.err" | cut -c1-100)
killed paplay "$work/in.wav"; kb=$kcode; ktb=$kms; eb=$(tail -1 "$work/k.err" | cut -c1-60)
v=$([ "$ka" -ne 0 ] && [ "$kta" -le 1000 ] && echo met || echo "**missed**")
rows+=("| Server killed while playing: exit code, ms to exit, last stderr line | $ka, $kta ms, \"${ea//|//}\" | paplay: $kb, $ktb ms, \"${eb//|//}\" | non-zero, with the error ($v) |")

# --- no server at all ------------------------------------------------------------------
stop_server
code=0; "$cli" play "$work/tail.wav" >/dev/null 2>"$work/n.err" || code=$?
lines=$(wc -l <"$work/n.err")
pcode=0; paplay "$work/tail.wav" >/dev/null 2>"$work/p.err" || pcode=$?
na=$(tail -1 "$work/n.err" | cut -c1-120); nb=$(tail -1 "$work/p.err" | cut -c1-60)
v=$([ "$code" -ne 0 ] && [ "$lines" -eq 1 ] && echo met || echo "**missed**")
rows+=("| No sound server: exit code, stderr lines, last line | $code, $lines, \"${na//|//}\" | paplay: $pcode, \"${nb//|//}\" | non-zero, one clear line ($v) |")

# In the columns of bench/run.sh's table: no ratios here.
printf '%s\n' "${rows[@]}" | sed 's/ | \([^|]*\) |$/ | | | | \1 |/'
