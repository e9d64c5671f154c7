# Sourced by the scripts that run the real helper on an X server of its own: private network,
# mount and process namespaces (root), so its announcements never leave this machine; an Xvfb
# display; and a temporary home with every XDG folder the helper uses.

# Runs the calling script again inside the namespaces, with the same arguments; returns only
# inside them.
enter_private_session() {
  if [ -z "${VO_X_SESSION_INSIDE:-}" ]; then
    export VO_X_SESSION_INSIDE=1
    exec unshare --net --mount --pid --fork --mount-proc "$0" "$@"
  fi
  # Loopback only, and a /run of our own so that the machine's D-Bus and avahi-daemon are out of
  # sight (the helper then uses its own responder on loopback).
  ip link set lo up
  ip link set lo multicast on
  mount -t tmpfs tmpfs /run
}

# Starts Xvfb on a free display number (it picks one and tells it through -displayfd, so that
# sessions side by side never collide) and waits (up to 10 s) until it answers; sets DISPLAY and
# x_server_pid.
start_x_server() {  # log-file
  local number_file
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$number_file" >"$1" 2>&1 &
  x_server_pid=$!
  for _ in $(seq 100); do
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
      rm -f "$number_file"
      xdpyinfo >/dev/null 2>&1 && return 0
    fi
    sleep 0.1
  done
  rm -f "$number_file"
  echo "Xvfb did not start; see $1" >&2
  return 1
}

# Ends the session's background programs and waits for them, so that Xvfb removes its lock and
# socket before the namespace ends (which would kill it without that).
end_session_programs() {
  local jobs
  jobs="$(jobs -p)"
  [ -n "$jobs" ] || return 0
  kill $jobs 2>/dev/null || true
  wait $jobs 2>/dev/null || true
}

# A home with the XDG folders under the folder given; sets the variables and `settings`, the
# helper's settings file.
make_temp_home() {  # folder
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" XDG_CACHE_HOME="$1/home/.cache"
  export XDG_RUNTIME_DIR="$1/run" TEMP="$1/tmp"
  mkdir -p "$XDG_CONFIG_HOME/Rurezi Vevuroda" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TEMP"
  chmod 700 "$XDG_RUNTIME_DIR"
  settings="$XDG_CONFIG_HOME/Rurezi Vevuroda/VuvarerOvozed.conf"
}

# The id of the visible window with exactly this title, waiting up to 10 s for it.
window_titled() {  # title
  timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}
