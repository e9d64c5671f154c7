#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: unit, integration and (as root,
# where private network namespaces can be made) the tests against real peers. Compiler warnings
# are shown; they stop the build only with VO_WERROR=ON in the environment, as the CI sets it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVO_WERROR="${VO_WERROR:-OFF}" >/dev/null
cmake --build build/debug
ctest --test-dir build/debug --output-on-failure -j2
