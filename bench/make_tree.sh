#!/usr/bin/env bash
# bench/make_tree.sh OUTDIR: a music library of 20,000 files in 2,000 folders for the
# folder-scan row: 200 artist folders of 9 album folders; each album holds 10 tracks
# (every seventh with an upper-case .MP3) and a cover.jpg, each artist a bio.txt.
# 18,000 files match *.mp3. The files are empty: the scan reads names, not contents.
# A tree already made (its stamp present) is kept.
set -euo pipefail
out=${1:?usage: make_tree.sh OUTDIR}
[ -f "$out/.complete" ] && exit 0
rm -rf "$out"
mkdir -p "$out"
cd "$out"
n=0
for ((a = 1; a <= 200; ++a)); do
  printf -v artist 'Artist %03d' "$a"
  dirs=()
  for ((b = 1; b <= 9; ++b)); do dirs+=("$artist/Album $b"); done
  mkdir -p "${dirs[@]}"
  : >"$artist/bio.txt"
  for d in "${dirs[@]}"; do
    for ((t = 1; t <= 10; ++t)); do
      n=$((n + 1))
      ext=mp3
      ((n % 7 == 0)) && ext=MP3
      printf -v name '%02d Track %d.%s' "$t" "$n" "$ext"
      : >"$d/$name"
    done
    : >"$d/cover.jpg"
  done
done
: >.complete
