#!/usr/bin/env bash
# The layer check refuses every form of include that would run against the order, and
# passes a tree that keeps it. Each case is a one-line file in a scratch tree.
set -uo pipefail
check=${1:?usage: check_layers_test.sh scripts/check_layers.sh}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fails=0

run_case() {  # expect(pass|fail) file line
  local expect=$1 file=$2 line=$3
  rm -rf "$scratch/tree" && mkdir -p "$scratch/tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$scratch/tree/$file"
  if bash "$check" "$scratch/tree" >"$scratch/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL: $file: '$line' expected $expect, got $got"; cat "$scratch/out"; fails=1
  fi
}

# Refused.
run_case fail decoders/a.cpp '#include "engine/VOdor.h"'
run_case fail decoders/a.cpp '#include "../engine/VOdor.h"'
run_case fail tags/a.h       '#include "../engine/DEv3u.h"'
run_case fail tags/a.cpp     '#include <engine/VOdor.h>'
run_case fail chain/a.cpp    '#include"decoders/WAudioDecoder.h"'
run_case fail chain/a.cpp    '  #  include   "tags/TagSet.h"'
run_case fail platform/a.cpp '#include "./x/../chain/SampleQueue.h"'
run_case fail app/a.cpp      '#include "decoders/DecoderFactory.h"'
run_case fail app/a.cpp      '#include "engine/DEv3u.h"'
run_case fail app/a.cpp      '#include "spectrum/WSpectrumGraph.h"'
run_case fail tools/a.cpp    '#include "engine/DEv3u.h"'
run_case fail tools/a.cpp    '#include "chain/WEqProcessor.h"'
run_case fail tools/a.cpp    '#include "decoders/DecoderFactory.h"'
run_case fail engine/a.cpp   '#include "app/CMainDlg.h"'
run_case fail engine/a.cpp   '#include "av/AvModule.h"'
run_case fail encoders/a.cpp '#include "av/AvModule.h"'
run_case fail decoders/a.cpp '#include <QString>'
run_case fail engine/a.h     '#include "QtCore/QObject"'
# Kept.
run_case pass decoders/a.cpp '#include "decoders/WAudioDecoder.h"'
run_case pass decoders/a.cpp '#include "platform/Sync.h"'
run_case pass decoders/a.cpp '#include <vector>'
run_case pass decoders/a.cpp '#include <mad.h>'
run_case pass decoders/a.cpp '#include "Local.h"'
run_case pass engine/a.cpp   '#include "tags/TagSet.h"'
run_case pass av/a.cpp       '#include "encoders/WAudioEncoder.h"'
run_case pass app/a.cpp      '#include "engine/VOdor.h"'
run_case pass app/a.cpp      '#include <QWidget>'
run_case pass tools/a.cpp    '#include "engine/VOdorCapture.h"'
run_case pass tests/a.cpp    '#include "engine/DEv3u.h"'
run_case pass bench/a.cpp    '#include "chain/WEqProcessor.h"'
exit $fails
