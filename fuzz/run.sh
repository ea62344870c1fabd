#!/usr/bin/env bash
# fuzz/run.sh SECONDS: builds every decoder harness with clang's libFuzzer and runs each
# for SECONDS, seeded from the test fixtures. Fails on the first crash; the crashing
# input is left in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
out=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYRA_BUILD_FUZZ=ON >/dev/null
cmake --build "$out" -j "$(nproc)"
# Seeds come from the fixtures of the normal tree when it was built, else made here.
fixtures=build/fixtures
if ! ls "$fixtures"/.stamp_* >/dev/null 2>&1; then
  fixtures="$out/fixtures"
  [ -f "$fixtures/.stamp" ] || bash tests/fixtures/make_fixtures.sh "$fixtures" >/dev/null
fi
declare -A seeds=([mpeg]='*.mp3 *.mp2 *.mp1' [ogg]='*.ogg' [wave]='*.wav' [pcm]='*.pcm *.raw'
  [flac]='*.flac' [oggflac]='*.oga' [ac3]='*.ac3' [aac]='*.aac')
mkdir -p "$out/crashes"
status=0
for h in mpeg ogg wave pcm flac oggflac ac3 aac; do
  corpus="$out/corpus/$h"
  mkdir -p "$corpus"
  for pat in ${seeds[$h]}; do
    find "$fixtures" -maxdepth 1 -name "$pat" -size -2M -exec cp -n {} "$corpus/" \; 2>/dev/null || true
  done
  [ "$h" = pcm ] && find "$fixtures" -maxdepth 1 -name '*.wav' -size -200k -exec cp -n {} "$corpus/" \;
  echo "fuzz: $h for ${secs}s ($(ls "$corpus" | wc -l) seeds)"
  if ! "$out/bin/fuzz_$h" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/crashes/$h-" -print_final_stats=1 "$corpus" >"$out/fuzz_$h.log" 2>&1; then
    echo "fuzz: $h FAILED; see $out/fuzz_$h.log and $out/crashes/"
    tail -40 "$out/fuzz_$h.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|cov:' "$out/fuzz_$h.log" | tail -2 || true
  fi
done
exit $status
