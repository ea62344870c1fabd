#!/usr/bin/env bash
# bench/sound.sh CLI [SECONDS]: playback through a real sound server, side by side with
# the peers in one run. Starts its own PulseAudio (user mode, a null sink, a private
# runtime folder), records the sink's monitor and prints Markdown table rows:
#   dropouts under load (silent runs over 2 ms while stress-ng runs), frames lost at the
#   end, CPU of client and server, the server killed and restarted while playing, Ctrl-C
#   and SIGTERM, the silence at a rate change, the exit after the last sound, a record
#   while another client plays; and, where PipeWire is installed, SDL's pipewire driver
#   under load next to the default pick (PipeWire's PulseAudio server).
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
  local srv=${pa_pid:-$$}  # another server than ours: its CPU is not counted
  local s0; s0=$(ticks "$srv")
  ( TIMEFORMAT='%U %S'; { time "$@" >/dev/null 2>"$work/cmd.err"; } 2>"$work/time" ) || true
  local s1; s1=$(ticks "$srv")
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
# The engine looks for a server again for 5 s before it gives up.
v=$([ "$ka" -ne 0 ] && [ "$kta" -le 6000 ] && echo met || echo "**missed**")
rows+=("| Server killed while playing: exit code, ms to exit, last stderr line | $ka, $kta ms, \"${ea//|//}\" | paplay: $kb, $ktb ms, \"${eb//|//}\" | non-zero, with the error, after the 5 s search ($v) |")

# --- the server restarted while playing: the playback goes on where it was ---------------
"$cli" play "$work/tail.wav" >/dev/null 2>&1 || true  # warm the caches
sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$work/ten.wav" synth 10 whitenoise vol 0.5
"$cli" play "$work/ten.wav" >"$work/r.out" 2>"$work/r.err" &
rp=$!
# Where it was: the last position line (printed each second) before the kill, once it
# has played for a while.
shown() { tail -1 "$work/r.out" | awk -F'[: /]+' '{ for (i = 1; i <= NF; ++i) if ($i != "") { h = $i; m = $(i + 1); s = $(i + 2); break } print h * 3600 + m * 60 + s + 0 }'; }
for _ in $(seq 100); do awk -v a="$(shown)" 'BEGIN { exit !(a >= 2.5) }' && break; sleep 0.1; done
at=$(shown)
stop_server; start_server
parec -d bench.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=20 >"$work/r.raw" &
rr=$!
rcode=0; wait "$rp" || rcode=$?
sleep 0.5; kill -INT "$rr"; wait "$rr" 2>/dev/null || true
gaps "$work/r.raw" >/dev/null; heard=$(awk -v n="$(cat "$work/span")" 'BEGIN { printf "%.2f", n / 44100 }')
v=$([ "$rcode" -eq 0 ] && awk -v h="$heard" -v a="$at" 'BEGIN { d = h + a - 10; exit !(d > -1.2 && d < 1.2) }' && echo met || echo "**missed**")
rows+=("| Server restarted 2.5 s or more into a 10 s file: exit code, position shown before, seconds heard from the new server | $rcode, $at s, $heard s | | 0, the rest of the file from about there: 10 s in all ($v) |")

# --- Ctrl-C and SIGTERM: ms from the signal to the exit ----------------------------------
sigrow() {  # SIG CMD...
  local sig=$1
  shift
  "$@" >/dev/null 2>&1 &
  local p=$!
  sleep 2
  local t0; t0=$(date +%s%N)
  kill "-$sig" "$p" 2>/dev/null || true
  local code=0; wait "$p" || code=$?
  echo "$code $(( ($(date +%s%N) - t0) / 1000000 ))"
}
for sig in INT TERM; do
  read -r pc pms < <(sigrow "$sig" "$cli" play "$work/in.wav")
  read -r rc rms < <(sigrow "$sig" "$cli" record -o "$work/sig.wav" --seconds 8)
  rdur=$(soxi -D "$work/sig.wav" 2>/dev/null || echo 0)
  read -r mc mms < <(sigrow "$sig" paplay "$work/in.wav")
  want=$([ "$sig" = INT ] && echo 130 || echo 143)
  v=$([ "$pc" -eq "$want" ] && [ "$rc" -eq "$want" ] && [ "$pms" -le 100 ] && [ "$rms" -le 100 ] && echo met || echo "**missed**")
  rows+=("| SIG$sig 2 s in: play exit code, ms; record exit code, ms, seconds in its file | $pc, $pms ms; $rc, $rms ms, ${rdur} s | paplay: $mc, $mms ms | $want within 100 ms, a complete file ($v) |")
done

# --- a list of mixed rates: the silence where the device is opened anew ----------------
sox -R -D -V1 -n -r 44100 -b 16 -c 2 "$work/a44.wav" synth 2 whitenoise vol 0.5
sox -R -D -V1 -n -r 48000 -b 16 -c 2 "$work/b48.wav" synth 2 whitenoise vol 0.5
record "$work/m.raw" "$cli" play "$work/a44.wav" "$work/b48.wav"; read -r mn mt ml < <(gaps "$work/m.raw")
v=$([ "$mn" -le 1 ] && awk -v t="$mt" 'BEGIN { exit !(t < 100) }' && echo met || echo "**missed**")
rows+=("| Rate change 44.1 -> 48 kHz in one play: silent runs, their ms | $mn, $mt ms | | one, under 100 ms ($v) |")

# --- the exit after the last sound --------------------------------------------------------
exitlag() {  # CMD...: ms from the last sound at the monitor to the command's exit
  parec -d bench.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=10 >"$work/e.raw" &
  local rec=$!
  while [ ! -s "$work/e.raw" ]; do sleep 0.01; done
  local t0; t0=$(date +%s%N); local b0; b0=$(stat -c %s "$work/e.raw")
  sleep 0.3
  "$@" >/dev/null 2>&1 || true
  local te; te=$(date +%s%N)
  sleep 0.4; kill -INT "$rec"; wait "$rec" 2>/dev/null || true
  od -An -v -tu4 -w4 "$work/e.raw" | awk -v t0="$t0" -v b0="$b0" -v te="$te" '
    { if ($1 + 0 != 0) l = NR }
    END { last = t0 / 1e9 - b0 / 4 / 44100 + l / 44100; printf "%.0f\n", (te / 1e9 - last) * 1000 }'
}
la=$(exitlag "$cli" play "$work/a44.wav"); lb=$(exitlag paplay "$work/a44.wav")
v=$([ "$la" -le 100 ] && echo met || echo "**missed**")
rows+=("| Exit after the last sound (ms) | $la | paplay: $lb | within a device period, 93 ms ($v) |")

# --- a record while another client plays (the monitor busy at its own rate) ---------------
paplay "$work/ten.wav" &
pp=$!
sleep 1
t0=$(date +%s%N); rcode=0; "$cli" record -o "$work/rec.wav" --seconds 3 >/dev/null 2>"$work/rec.err" || rcode=$?
rms=$(( ($(date +%s%N) - t0) / 1000000 ))
kill "$pp" 2>/dev/null || true; wait "$pp" 2>/dev/null || true
rdur=$(soxi -D "$work/rec.wav" 2>/dev/null || echo "no file")
v=$([ "$rcode" -eq 0 ] && [ "$rdur" = "3.000000" ] && echo met || echo "**missed**")
rows+=("| Record 3 s while paplay plays: exit code, ms, seconds in the file | $rcode, $rms ms, $rdur | | 0, about 3000 ms, 3 s ($v) |")

# --- no server at all ------------------------------------------------------------------
stop_server
code=0; "$cli" play "$work/tail.wav" >/dev/null 2>"$work/n.err" || code=$?
lines=$(wc -l <"$work/n.err")
pcode=0; paplay "$work/tail.wav" >/dev/null 2>"$work/p.err" || pcode=$?
na=$(tail -1 "$work/n.err" | cut -c1-120); nb=$(tail -1 "$work/p.err" | cut -c1-60)
v=$([ "$code" -ne 0 ] && [ "$lines" -eq 1 ] && echo met || echo "**missed**")
rows+=("| No sound server: exit code, stderr lines, last line | $code, $lines, \"${na//|//}\" | paplay: $pcode, \"${nb//|//}\" | non-zero, one clear line ($v) |")

# --- PipeWire: SDL's pipewire driver next to the default pick, under load ------------------
if command -v pipewire >/dev/null && command -v wireplumber >/dev/null && command -v pipewire-pulse >/dev/null &&
   command -v dbus-daemon >/dev/null && command -v stress-ng >/dev/null; then
  pw=$work/pw; mkdir -p "$pw/run"; chmod 700 "$pw/run"
  (
    export XDG_RUNTIME_DIR=$pw/run
    DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$pw/dbus.pid" | head -1)
    export DBUS_SESSION_BUS_ADDRESS
    pipewire >/dev/null 2>&1 & echo $! >"$pw/pids"
    sleep 0.5
    wireplumber >/dev/null 2>&1 & echo $! >>"$pw/pids"
    pipewire-pulse >/dev/null 2>&1 & echo $! >>"$pw/pids"
    up=0
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && { up=1; break; }; sleep 0.1; done
    if [ "$up" = 1 ] && pactl load-module module-null-sink sink_name=bench rate=44100 channels=2 >/dev/null &&
       pactl set-default-sink bench && sleep 0.5; then
      pa_pid=""
      stress-ng --cpu "$(nproc)" --timeout $((2 * secs + 20))s >/dev/null 2>&1 &
      stress=$!
      sleep 1
      SDL_AUDIODRIVER=pipewire record "$work/p.raw" "$cli" play "$work/in.mp3"; read -r np tp lp < <(gaps "$work/p.raw")
      SDL_AUDIODRIVER="" record "$work/d.raw" env -u SDL_AUDIODRIVER "$cli" play "$work/in.mp3"; read -r nd td ld < <(gaps "$work/d.raw")
      kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true
      v=$([ "$np" -eq 0 ] && echo met || echo "**missed**: the README names only the default pick")
      echo "| PipeWire, ${secs} s MP3 under stress-ng --cpu $(nproc): SDL_AUDIODRIVER=pipewire (silent runs > 2 ms; total, longest) | $np ($tp ms, $lp ms) | default pick (pipewire-pulse): $nd ($td ms, $ld ms) | none ($v) |" >"$pw/row"
    else
      echo "| PipeWire under load | not measured: the private PipeWire did not start | | |" >"$pw/row"
    fi
    for p in $(cat "$pw/pids") $(cat "$pw/dbus.pid"); do kill -KILL "$p" 2>/dev/null || true; done
  )
  rows+=("$(cat "$pw/row")")
else
  rows+=("| PipeWire under load | not measured: pipewire, wireplumber, pipewire-pulse, dbus or stress-ng is not installed | | |")
fi

# In the columns of bench/run.sh's table: no ratios here.
printf '%s\n' "${rows[@]}" | sed 's/ | \([^|]*\) |$/ | | | | \1 |/'
