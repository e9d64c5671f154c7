#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, quietly and without the Mono or Gecko install
# prompt, in the prefix that WINEPREFIX names: never the user's own ~/.wine, which a test run
# must not change. scripts/build-windows.sh makes a fresh prefix for each run.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine_run.sh: set WINEPREFIX to a scratch folder (scripts/build-windows.sh makes one)" >&2
  exit 2
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
