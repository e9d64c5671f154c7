#!/usr/bin/env bash
# Installs the Debian packages that the helper, its tests and its benchmarks need.
set -euo pipefail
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
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
