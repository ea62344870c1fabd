#!/usr/bin/env bash
# Installs what the build and the tests need, builds a normal tree, an
# AddressSanitizer+UndefinedBehaviorSanitizer tree and a ThreadSanitizer tree of the
# engine's concurrency tests, and runs the suite in each.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh
lyra_install_packages test

jobs=$(nproc)
run_tree() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DLYRA_BUILD_TESTS=ON -DLYRA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)
}

start=$(date +%s)
# Leaks inside a codec library that our code cannot reach (see the file).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:fast_unwind_on_malloc=0"
run_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DLYRA_SANITIZE=ON -DLYRA_BUILD_APP=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_tree build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYRA_TSAN=ON
if [ -x fuzz/run.sh ]; then
  fuzz/run.sh "${LYRA_FUZZ_SECONDS:-20}"
fi
echo "test.sh: all trees passed in $(( $(date +%s) - start )) s on $jobs cores"
