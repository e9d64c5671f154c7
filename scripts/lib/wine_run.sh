#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, quietly and without the Mono or Gecko install
# prompt, in the prefix that WINEPREFIX names: never the user's own ~/.wine, which a test run
# must not change. scripts/build-windows.sh makes a fresh prefix for each run. Address-space
# randomisation is off for Wine: now and then it puts a Linux mapping where Wine needs a page at
# a fixed address, and the program fails before it starts ("failed to map the shared user data").
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine_run.sh: set WINEPREFIX to a scratch folder (scripts/build-windows.sh makes one)" >&2
  exit 2
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec setarch -R wine "$@"
