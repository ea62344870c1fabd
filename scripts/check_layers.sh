#!/usr/bin/env bash
# Fails on an #include that runs against the layer order
#   app -> engine -> {decoders, chain, spectrum, tags, encoders} -> platform
#   av -> {decoders, encoders} -> platform (the on-demand module; nothing includes av/)
# (tools, tests, bench and fuzz sit on top and may include any layer).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A allowed=(
  [platform]="platform"
  [decoders]="decoders platform"
  [chain]="chain platform"
  [spectrum]="spectrum platform"
  [tags]="tags platform"
  [encoders]="encoders platform"
  [av]="av decoders encoders platform"
  [engine]="engine decoders chain spectrum tags encoders platform"
  [app]="app engine decoders chain spectrum tags encoders platform"
)
layers="${!allowed[*]}"
bad=0
for layer in "${!allowed[@]}"; do
  [ -d "$root/$layer" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    case " $layers " in *" $target "*) ;; *) continue ;; esac
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) echo "layer violation: $file:$line includes $target/ from $layer/"; bad=1 ;;
    esac
  done < <(grep -rnE '^\s*#\s*include "[^/"]+/' "$root/$layer" --include='*.h' --include='*.cpp' || true)
done
# Nothing below the application includes Qt.
for layer in platform decoders chain spectrum tags encoders engine; do
  [ -d "$root/$layer" ] || continue
  if grep -rnE '^\s*#\s*include <Q' "$root/$layer" --include='*.h' --include='*.cpp'; then
    echo "layer violation: Qt included below app/ (above)"; bad=1
  fi
done
exit $bad
