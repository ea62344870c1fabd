#!/usr/bin/env bash
# fuzz/run.sh SECONDS: builds every decoder harness (and the tag reader's) with clang's libFuzzer and runs each
# for SECONDS, seeded from the test fixtures. Fails on the first crash; the crashing
# input is left in build-fuzz/crashes/. LYRA_FUZZ_BUILD names another build folder;
# LYRA_FUZZ_ONLY="engine mpeg" runs only those harnesses; LYRA_FUZZ_PARALLEL=1 runs them
# side by side; LYRA_FUZZ_KEEP_GOING=1 goes on after a crash (and still fails at the end);
# LYRA_FUZZ_FLAGS adds fuzzer flags (e.g. -detect_leaks=0).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
# Leaks inside a codec library that our code cannot reach (see the file).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:fast_unwind_on_malloc=0"
out=${LYRA_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYRA_BUILD_FUZZ=ON >/dev/null
cmake --build "$out" -j "$(nproc)"
# Seeds come from the fixtures of the normal tree when it was built, else made here.
fixtures=build/fixtures
if ! ls "$fixtures"/.stamp_* >/dev/null 2>&1; then
  fixtures="$out/fixtures"
  [ -f "$fixtures/.stamp" ] || bash tests/fixtures/make_fixtures.sh "$fixtures" >/dev/null
fi
declare -A seeds=([mpeg]='*.mp3 *.mp2 *.mp1' [ogg]='*.ogg' [wave]='*.wav' [pcm]='*.pcm *.raw'
  [flac]='*.flac' [oggflac]='*.oga' [ac3]='*.ac3' [aac]='*.aac' [opus]='*.opus'
  [mp4]='*.m4a *.m4b *.mp4' [library]='*.wv *.aif *.aiff *.aifc *.caf *.tta *.wma *.dsf'
  [engine]='*.wav *.mp3 *.mp2 *.ogg *.flac *.oga *.ac3 *.aac'
  [tags]='tag_*.mp3 tag_*.flac tag.ogg tag.oga tag_*.wav tag_cover.png tag_cover.jpg tag_cover.bmp'
  [replaygain]='rg_*.flac rg_*.ogg rg_*.mp3 rg_*.wv rg_*.opus rg_*.m4a rg_*.aac')
mkdir -p "$out/crashes"
# One harness: seeds, then the fuzzer; the log goes to $out/fuzz_<harness>.log.
run_one() {
  local h=$1 corpus="$out/corpus/$1" limit pat
  mkdir -p "$corpus"
  for pat in ${seeds[$h]}; do
    # The engine's harness plays each input in full: small seeds keep it quick.
    limit=-2M; [ "$h" = engine ] && limit=-100k
    find "$fixtures" -maxdepth 2 -name "$pat" -size "$limit" -exec cp -n {} "$corpus/" \; 2>/dev/null || true
  done
  [ "$h" = pcm ] && find "$fixtures" -maxdepth 1 -name '*.wav' -size -200k -exec cp -n {} "$corpus/" \;
  # The tag reader takes inputs of a few MB under a memory limit that an unbounded tag
  # would exceed; one seed is such a tag (a compressed frame inflating to 512 MiB).
  local limits=(-rss_limit_mb=2048)
  if [ "$h" = tags ]; then
    limits=(-max_len=4194304 -rss_limit_mb=768 -malloc_limit_mb=256)
    [ -f "$corpus/seed-id3-bomb.mp3" ] || python3 - "$corpus/seed-id3-bomb.mp3" <<'PY'
import struct, sys, zlib
z = zlib.compressobj(9)
data = b"".join(z.compress(bytes(1 << 20)) for _ in range(512)) + z.flush()
def frame(fid, body, flags=0):
    return fid + struct.pack(">IH", len(body), flags) + body
body = frame(b"TIT2", struct.pack(">I", 64) + data, 0x0080) + frame(b"TPE1", b"\0Artist")
size = len(body)
head = b"ID3\3\0\0" + bytes(((size >> s) & 0x7F) for s in (21, 14, 7, 0))
audio = (b"\xff\xfb\x90\x64" + bytes(413)) * 8
open(sys.argv[1], "wb").write(head + body + audio)
PY
  fi
  echo "fuzz: $h for ${secs}s ($(ls "$corpus" | wc -l) seeds)"
  local extra=()
  # Keep going after a crash (each is saved in crashes/), for the long runs.
  [ "${LYRA_FUZZ_KEEP_GOING:-0}" = 1 ] && extra=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  # shellcheck disable=SC2206
  extra+=(${LYRA_FUZZ_FLAGS:-})
  local before; before=$(ls "$out/crashes" | grep -c "^$h-" || true)
  if ! "$out/bin/fuzz_$h" -max_total_time="$secs" -timeout=10 "${limits[@]}" "${extra[@]}" \
      -artifact_prefix="$out/crashes/$h-" -print_final_stats=1 "$corpus" >"$out/fuzz_$h.log" 2>&1 ||
     [ "$(ls "$out/crashes" | grep -c "^$h-" || true)" != "$before" ]; then
    echo "fuzz: $h FAILED; see $out/fuzz_$h.log and $out/crashes/"
    grep -vE '^ +NEW_FUNC' "$out/fuzz_$h.log" | grep -E -A12 'ERROR|SUMMARY' | tail -40 ||
      tail -40 "$out/fuzz_$h.log"
    return 1
  fi
  grep -E 'stat::number_of_executed_units|cov:' "$out/fuzz_$h.log" | tail -2 || true
}
status=0
harnesses=${LYRA_FUZZ_ONLY:-mpeg ogg wave pcm flac oggflac ac3 aac opus mp4 library engine tags replaygain}
if [ "${LYRA_FUZZ_PARALLEL:-0}" = 1 ]; then
  # All harnesses at once, each on its own core; the reports follow in order.
  pids=()
  for h in $harnesses; do run_one "$h" >"$out/run_$h.out" 2>&1 & pids+=($!); done
  i=0
  for h in $harnesses; do
    wait "${pids[$i]}" || status=1
    cat "$out/run_$h.out"
    i=$((i + 1))
  done
else
  for h in $harnesses; do run_one "$h" || status=1; done
fi
exit $status
