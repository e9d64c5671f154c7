#!/usr/bin/env bash
# Builds the Debian packages into build/packages/: vuvarer-ovozed (the desktop helper, Qt) and
# vuvarer-ovozed-headless (the same helper without Qt, for servers). Each comes from a build of
# its own, installed under /usr, with Debian's optimising and hardening flags.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
out=build/packages
mkdir -p "$out"
rm -f "$out"/*.deb

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS

for front_end in desktop headless; do
  build=build/package-$front_end
  qt=ON
  [ "$front_end" = headless ] && qt=OFF
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVO_QT=$qt -DVO_TESTS=OFF -DVO_WERROR="${VO_WERROR:-OFF}" >/dev/null
  cmake --build "$build" -j2
  cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
done
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
