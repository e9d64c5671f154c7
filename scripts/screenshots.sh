#!/usr/bin/env bash
# Takes pictures of the helper's windows as a user sees them: the real program on an X server of
# its own (Xvfb), driven by real clicks (xdotool), each window grabbed with ImageMagick's import.
# Runs inside private network, mount and process namespaces (root), so the helper's announcements
# never leave this machine. Writes docs/screenshots/*.png, or into the folder given.
#   scripts/screenshots.sh [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/screenshots}")"
program="${VO_PROGRAM:-build/release/src/vuvarer-ovozed}"

source scripts/lib/x_session.sh
if [ -z "${VO_IN_PRIVATE_SESSION:-}" ]; then
  scripts/install-deps.sh
  if [ -z "${VO_PROGRAM:-}" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release --target vuvarer-ovozed
  fi
  mkdir -p "$out"
  export VO_PROGRAM="$(realpath "$program")"
fi
enter_private_session "$0" "$out"
work="$(mktemp -d)"
start_x_server :1
make_temp_home "$work"
# An address for the manual page to show, on an interface of this private network only.
ip link add screenshots0 type veth peer name screenshots1
ip addr add 192.168.1.20/24 dev screenshots0
ip link set screenshots0 up
ip link set screenshots1 up

# Clicks the point (x, y) given in the window's dialog units. The window's size in pixels and its
# size in dialog units give the units in use, as the program placed its controls from them.
click_at_units() {  # window width-units height-units x y
  local geometry width height
  geometry="$(xdotool getwindowgeometry --shell "$1")"
  width="$(sed -n 's/^WIDTH=//p' <<<"$geometry")"
  height="$(sed -n 's/^HEIGHT=//p' <<<"$geometry")"
  xdotool mousemove --window "$1" $(("$4" * width / "$2")) $(("$5" * height / "$3")) click 1
  sleep 0.5
}

grab() {  # window name
  sleep 0.5
  import -window "$1" "$out/$2.png"
  echo "wrote $out/$2.png"
}

start_helper() {  # mode [options...]
  printf 'Mode=%s\n' "$1" >"$settings"
  shift
  "$VO_PROGRAM" "$@" >"$work/helper.log" 2>&1 &
}

stop_helper() {
  "$VO_PROGRAM" /kill || true
  wait "$!" 2>/dev/null || true
}

config_title="Vuvarer Ovozed Configuration"
pairing_title="Setup Pairing"

start_helper 0
config="$(wait_for_window "$config_title")"
grab "$config" config-basic
# "Setup Pairing" (7, 180, 291 × 22 units) opens the pairing window on its first page.
click_at_units "$config" 305 251 150 190
pairing="$(wait_for_window "$pairing_title")"
grab "$pairing" pairing-player
# The header strip (340 × 25 units) turns to the page of the third that is clicked.
click_at_units "$pairing" 340 244 170 12
grab "$pairing" pairing-phone
click_at_units "$pairing" 340 244 283 12
grab "$pairing" pairing-manual
stop_helper

# A player named by hand, so that the list shows a row.
start_helper 1 --player 192.168.1.30:3689
config="$(wait_for_window "$config_title")"
grab "$config" config-advanced
stop_helper
