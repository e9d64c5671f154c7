#!/usr/bin/env bash
# Installs what is needed, builds the helper and starts it with its embedded defaults.
# Extra arguments go to the program (for example --player 192.0.2.7:3689).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_TESTS=OFF >/dev/null
cmake --build build/release --target vuvarer-ovozed
exec build/release/src/vuvarer-ovozed "$@"
