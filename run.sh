#!/usr/bin/env bash
# Installs what the player needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh
lyra_install_packages run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLYRA_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
exec build/bin/lyrabox "$@"
