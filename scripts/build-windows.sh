#!/usr/bin/env bash
# Installs what the Windows build needs from Debian, cross-builds it with MinGW-w64 into
# build/windows and runs its tests under Wine: a fresh Wine prefix for each run, removed at the
# end, on a virtual display of its own (Xvfb) that the front end's window tests share. Compiler
# warnings stop the build only with VO_WERROR=ON in the environment, as the CI sets it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/install_packages.sh
# fonts-wine: the symbol font that Wine draws the title bar's buttons with, which the program's
# tests put into their prefix.
install_packages cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine wine64 util-linux \
  librsvg2-bin icoutils imagemagick xvfb xauth nsis curl xdotool x11-utils iproute2 fonts-wine \
  g++ pkg-config libcurl4-openssl-dev libavahi-core-dev libavahi-client-dev
# Everything Wine starts from here on, its background programs included, sees the one display.
if [ -z "${VO_WINDOWS_DISPLAY:-}" ]; then
  exec env VO_WINDOWS_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
fi

# The Linux phone client and player double, which the Windows program's tests set it between.
cmake -S . -B build/host-tools -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_QT=OFF -DVO_TESTS=OFF \
  -DVO_WERROR="${VO_WERROR:-OFF}" >/dev/null
cmake --build build/host-tools --parallel 2 --target vo_tools
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVO_WERROR="${VO_WERROR:-OFF}" >/dev/null
cmake --build build/windows --parallel 2

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# The prefix is set up once (about ten seconds) before the test programs share it; its first
# start says it cannot find 32-bit programs, which a 64-bit Wine does not have.
scripts/lib/wine_run.sh wineboot -i >"$work/boot.log" 2>&1 || { cat "$work/boot.log" >&2; exit 1; }
# Without a window manager Wine's own handling of windows answers at once; managed, every show
# and focus change waits for one that is not there.
scripts/lib/wine_run.sh reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Whenever no program of the prefix runs, Wine winds down its own background programs, and a test
# program that starts in that moment can lose its connection to the Wine server ("recvmsg:
# Connection reset by peer") and fail without running. A program that waits for a line that
# never comes keeps the prefix busy until the tests are done (wineserver -k ends it).
mkfifo "$work/hold"
scripts/lib/wine_run.sh cmd /c pause <"$work/hold" >/dev/null 2>&1 &
exec 3>"$work/hold"
ctest --test-dir build/windows --output-on-failure -j2
