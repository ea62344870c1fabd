#!/usr/bin/env bash
# bench/walk_memory.sh CLI [DIR]: peak resident memory (GNU time's %M) of `info` and of a
# seek to the last 10 s (`decode --from`) on 1 h and 5 h files, over the process floor
# (`info` of a 1 s WAVE). The long files are copies of one 60 s encode put end to end
# (MPEG audio without an information frame, ADTS and AC-3 join as one stream), made once
# in DIR (default build-bench/walk-inputs, about 2 GB).
set -euo pipefail
cli=${1:?usage: walk_memory.sh LYRABOX_CLI [DIR]}
dir=${2:-build-bench/walk-inputs}
mkdir -p "$dir"
cd "$dir"
[ -f s1.wav ] || sox -R -D -V1 -n -r 44100 -b 16 -c 2 s1.wav synth 1 sine 440 gain -6
[ -f s60.wav ] || sox -R -D -V1 -n -r 44100 -b 16 -c 2 s60.wav \
  synth 60 pinknoise synth 60 sine mix 220:3520 sine mix 330 gain -6
[ -f s60.cbr.mp3 ] || lame --quiet -t -b 128 s60.wav s60.cbr.mp3
[ -f s60.vbr.mp3 ] || lame --quiet -t -V2 s60.wav s60.vbr.mp3
[ -f s60.aac ] || ffmpeg -v error -nostdin -y -i s60.wav -c:a aac -b:a 128k -f adts s60.aac
[ -f s60.ac3 ] || ffmpeg -v error -nostdin -y -i s60.wav -c:a ac3 -b:a 192k s60.ac3
kinds="cbr.mp3 vbr.mp3 aac ac3"
for k in $kinds; do
  for m in 60 300; do
    f=m$m.$k
    [ -f "$f" ] || { for ((i = 0; i < m; ++i)); do cat "s60.$k"; done > "$f.part" && mv "$f.part" "$f"; }
  done
done
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }  # kB
floor=$(peak "$cli" info s1.wav)
echo "| File | info peak (MB over floor) | last-10-s seek peak (MB over floor) |"
echo "|---|---|---|"
for k in $kinds; do
  for m in 60 300; do
    f=m$m.$k
    i=$(peak "$cli" info "$f")
    s=$(peak "$cli" decode "$f" --from $((m * 60 - 10)) -o /dev/null)
    printf '| %s (%d min, %d MB) | %.1f | %.1f |\n' "$f" "$m" $(($(stat -c %s "$f") >> 20)) \
      "$(echo "($i - $floor) / 1024" | bc -l)" "$(echo "($s - $floor) / 1024" | bc -l)"
  done
done
echo "Floor (info of a 1 s WAVE): $(echo "$floor / 1024" | bc -l | xargs printf '%.1f') MB"
