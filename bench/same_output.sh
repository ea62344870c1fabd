#!/usr/bin/env bash
# bench/same_output.sh CLI_A CLI_B FIXTURE_DIR: decodes every audio fixture with both
# builds of lyrabox-cli, plainly and through each effect stage (the float-to-16-bit
# conversions live there), and compares the WAVE files byte for byte. Prints one line per
# difference and a count; exit status 1 when any output differs or only one side failed.
set -uo pipefail
a=${1:?usage: same_output.sh CLI_A CLI_B FIXTURE_DIR}
b=${2:?}
dir=${3:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
effects=("" "--center-cut 0" "--center-cut 1:60" "--eq 3,-2,4,0,1,-6,2,0,5,-3 --preamp 2"
         "--echo 120:40:30" "--tempo 125" "--pitch 90" "--rate 110")
same=0 differ=0 failed=0
while IFS= read -r f; do
  for e in "${effects[@]}"; do
    # shellcheck disable=SC2086
    "$a" decode "$f" -o "$tmp/a.wav" $e >/dev/null 2>&1; ra=$?
    # shellcheck disable=SC2086
    "$b" decode "$f" -o "$tmp/b.wav" $e >/dev/null 2>&1; rb=$?
    if [ $ra -ne 0 ] || [ $rb -ne 0 ]; then
      if [ $ra -ne $rb ]; then echo "exit $ra vs $rb: $f $e"; failed=$((failed + 1)); fi
      continue
    fi
    if cmp -s "$tmp/a.wav" "$tmp/b.wav"; then same=$((same + 1)); else echo "differs: $f $e"; differ=$((differ + 1)); fi
    rm -f "$tmp/a.wav" "$tmp/b.wav"
  done
done < <(find "$dir" -type f \( -name '*.mp3' -o -name '*.ogg' -o -name '*.oga' -o -name '*.flac' \
           -o -name '*.wav' -o -name '*.aac' -o -name '*.ac3' \) | sort)
echo "identical: $same, different: $differ, one side failed: $failed"
[ $differ -eq 0 ] && [ $failed -eq 0 ]
