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
# The configuration window shows the build's date and time; taken from the last commit, they are
# the same in every build of it, and the compiler's warning about them is moot.
export DEB_CPPFLAGS_MAINT_STRIP=-Wdate-time
# The packages hold stripped files: debugging information would only cost build time.
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
if commit_time=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$commit_time
fi
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# VO_PACKAGE_TESTS=ON also builds the unit tests and the benchmarks in the desktop package's build,
# so that the CI tests the optimised code that ships without compiling it a second time. They are
# not installed, so the packages are the same either way.
for front_end in desktop headless; do
  build=build/package-$front_end
  qt=ON tests=${VO_PACKAGE_TESTS:-OFF}
  [ "$front_end" = headless ] && qt=OFF tests=OFF
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVO_QT=$qt -DVO_TESTS=$tests -DVO_BENCH=$tests -DVO_WERROR="${VO_WERROR:-OFF}" \
    -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
  cmake --build "$build" -j2
  cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
done
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
