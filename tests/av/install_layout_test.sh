#!/usr/bin/env bash
# The installed layout: `cmake --install` puts the on-demand module where the installed
# tool finds it (an M4A plays), and the tool itself does not link libavcodec.
set -euo pipefail
build=${1:?build dir} fixtures=${2:?fixture dir}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
out=$("$prefix/bin/lyrabox-cli" info "$fixtures/av_alac.m4a")
grep -q '^format: 11$' <<<"$out" || { echo "installed tool did not open the M4A: $out"; exit 1; }
if ldd "$prefix/bin/lyrabox-cli" | grep -q 'libav'; then echo "lyrabox-cli links libav*"; exit 1; fi
echo ok
