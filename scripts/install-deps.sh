#!/usr/bin/env bash
# Installs the Debian packages that the helper, its tests and its benchmarks need.
set -euo pipefail
source "$(dirname "$0")/lib/install_packages.sh"
packages=(
  cmake g++ ninja-build pkg-config
  libcurl4-openssl-dev libavahi-core-dev libavahi-client-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libdmapsharing-3.0-dev avahi-daemon avahi-utils dbus python3 python3-zeroconf
  iproute2 util-linux procps curl libglib2.0-bin
  dpkg-dev file lintian systemd adduser
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libxau-dev desktop-file-utils fonts-dejavu-core
  xvfb xauth x11-utils trayer xdotool imagemagick
)
install_packages "${packages[@]}"
