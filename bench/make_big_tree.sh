#!/usr/bin/env bash
# bench/make_big_tree.sh OUTDIR: a library of 100,000 music files for the big-folder row:
# 500 artist folders of 10 albums of 20 tracks, the formats in turn (.mp3 .flac .ogg .wav,
# every ninth in upper case), and a cover.jpg in each album (5,000 files that are not
# music). The files are empty: the add reads names, not contents. A tree already made
# (its stamp present) is kept.
set -euo pipefail
out=${1:?usage: make_big_tree.sh OUTDIR}
[ -f "$out/.complete" ] && exit 0
rm -rf "$out"
mkdir -p "$out"
cd "$out"
exts=(mp3 flac ogg wav)
n=0
for ((a = 1; a <= 500; ++a)); do
  printf -v artist 'Artist %03d' "$a"
  for ((b = 1; b <= 10; ++b)); do
    d="$artist/Album $b"
    mkdir -p "$d"
    names=("$d/cover.jpg")
    for ((t = 1; t <= 20; ++t)); do
      n=$((n + 1))
      ext=${exts[n % 4]}
      ((n % 9 == 0)) && ext=${ext^^}
      printf -v name '%s/%02d Track %d.%s' "$d" "$t" "$n" "$ext"
      names+=("$name")
    done
    touch "${names[@]}"
  done
done
: >.complete
