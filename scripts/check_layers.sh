#!/usr/bin/env bash
# Fails on an #include that runs against the layer order
#   app -> engine -> {decoders, chain, spectrum, tags, encoders} -> platform
#   av -> {decoders, encoders} -> platform   (the engine reaches av only through dlopen)
# app/ sees only the engine's public headers and platform/; tools/ those and the spectrum
# graph it paints with. Tests, bench and fuzz sit on top and may include any layer.
# Our headers are named from the top of the tree in quotes ("engine/VOdor.h"); a relative
# "../x" or an <engine/...> form would slip past the order, so both are refused everywhere.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
folders="platform decoders chain spectrum tags encoders engine av app tools tests bench fuzz"
declare -A allowed=(
  [platform]="platform"
  [decoders]="decoders platform"
  [chain]="chain platform"
  [spectrum]="spectrum platform"
  [tags]="tags platform"
  [encoders]="encoders platform"
  [av]="av decoders encoders platform"
  [engine]="engine decoders chain spectrum tags encoders platform"
  [app]="app engine platform"
  [tools]="tools engine spectrum platform"  # the spectrum command paints with the graph itself
)
# What app/ and tools/ may include of the engine.
engine_public="engine/VOdor.h engine/VOdorCapture.h engine/VOdorTagWriting.h engine/Formats.h"
bad=0
report() { echo "layer violation: $1"; bad=1; }

for layer in $folders; do
  [ -d "$root/$layer" ] || continue
  while IFS=: read -r file line text; do
    rel=${file#"$root"/}
    spec=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"].*/\1\2/' <<<"$text")
    kind=${spec:0:1}
    path=${spec:1}
    case "$path" in
      ../*|*/../*|./*) report "$rel:$line includes $path by a relative path"; continue ;;
    esac
    top=${path%%/*}
    [ "$top" = "$path" ] && continue  # a header beside the file, or a system one
    case " $folders " in *" $top "*) ;; *) continue ;; esac
    if [ "$kind" = "<" ]; then
      report "$rel:$line includes <$path> (our headers are included in quotes)"
      continue
    fi
    [ -n "${allowed[$layer]+x}" ] || continue  # tests, bench, fuzz
    case " ${allowed[$layer]} " in
      *" $top "*) ;;
      *) report "$rel:$line includes $top/ from $layer/"; continue ;;
    esac
    if [ "$top" = engine ] && { [ "$layer" = app ] || [ "$layer" = tools ]; }; then
      case " $engine_public " in
        *" $path "*) ;;
        *) report "$rel:$line includes the engine's private $path from $layer/" ;;
      esac
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$root/$layer" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' || true)
done
# Nothing below the application includes Qt.
for layer in platform decoders chain spectrum tags encoders engine av; do
  [ -d "$root/$layer" ] || continue
  if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Q' "$root/$layer" --include='*.h' --include='*.cpp'; then
    report "Qt included below app/ (above)"
  fi
done
exit $bad
