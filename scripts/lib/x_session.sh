# shellcheck shell=bash
# Shell functions for running the helper's desktop front end under a real X server, as a user's
# session runs it, without reaching this machine's network or display. Source this file.

# Runs the calling script again inside private network, mount and process namespaces (as root),
# then, inside, gives it a fresh /run and X socket folder (the machine's D-Bus, avahi-daemon and X
# servers out of sight), temporary files in the fresh /run (TMPDIR), and a loopback interface up
# with multicast, so that the helper's mDNS stays inside. /tmp itself stays: the calling script,
# its build and its output may lie there.
# When the namespace's first process (the script) ends, every process started inside ends too.
# Exits 77 (skipped, for CTest) where the namespaces cannot be made.
# Usage: enter_private_session "$0" "$@"
enter_private_session() {
  if [ -z "${VO_IN_PRIVATE_SESSION:-}" ]; then
    if [ "$(id -u)" -ne 0 ] || ! unshare -n -m -p -f --propagation private true 2>/dev/null; then
      echo "SKIPPED: needs root to make private network, mount and process namespaces"
      exit 77
    fi
    VO_IN_PRIVATE_SESSION=1 exec unshare -n -m -p -f --kill-child --mount-proc \
      --propagation private "$@"
  fi
  if ! { mount -t tmpfs tmpfs /run && mkdir -p -m 1777 /tmp/.X11-unix \
    && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && mkdir -m 1777 /run/tmp \
    && ip link set lo up && ip link set lo multicast on; }; then
    echo "FAILED: private session set-up"
    exit 1
  fi
  # Nothing of the calling desktop reaches in: no session bus, no other display.
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM
  export TMPDIR=/run/tmp
}

# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local seconds=$1
  shift
  local _
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Whether the command keeps failing for $1 seconds: a thing that must not happen has had its time.
keeps_failing() {
  local seconds=$1
  shift
  ! wait_for "$seconds" "$@"
}

# Starts Xvfb on display $1 (":1") with a 1024x768 screen and exports DISPLAY once it answers.
# Without a lock file: those lie in the machine's /tmp, where its own displays keep theirs.
start_x_server() {
  Xvfb "$1" -nolock -screen 0 1024x768x24 -nolisten tcp -noreset > "$TMPDIR/xvfb.log" 2>&1 &
  export DISPLAY=$1
  wait_for 10 xdpyinfo > /dev/null 2>&1 || { echo "FAILED: Xvfb did not start"; exit 1; }
}

# Makes a home of XDG folders in $1 and exports them; the helper's settings file is then $settings
# (its folder made, the file not yet written).
make_temp_home() {
  export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache \
    XDG_DATA_HOME=$1/data XDG_RUNTIME_DIR=$1/run TEMP=$1/tmp
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/Rurezi Vevuroda" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$TEMP"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
  # shellcheck disable=SC2034  # for the caller
  settings="$XDG_CONFIG_HOME/Rurezi Vevuroda/VuvarerOvozed.conf"
}

# The title that a window manager shows for window $1: its _NET_WM_NAME, else its WM_NAME.
window_title() {
  xprop -id "$1" -notype _NET_WM_NAME WM_NAME 2> /dev/null \
    | sed -n 's/^[A-Z_]* = "\(.*\)"$/\1/p' | head -n 1
}

# The ids of the viewable windows titled exactly $1, one a line; nothing when none is.
window_titled() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1" 2> /dev/null); do
    [ "$(window_title "$id")" = "$1" ] && echo "$id"
  done
}

# The id of the first viewable window titled exactly $1, waiting up to 10 s for it; fails without.
wait_for_window() {
  if ! wait_for 10 has_window_titled "$1"; then
    echo "no window titled \"$1\" showed within 10 s" >&2
    return 1
  fi
  window_titled "$1" | head -n 1
}

has_window_titled() {
  [ -n "$(window_titled "$1")" ]
}
