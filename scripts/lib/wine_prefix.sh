# shellcheck shell=bash
# Shell functions for running the real Windows program under Wine, in a prefix of the calling
# script's own, on the display and inside the private namespaces that x_session.sh makes. Source
# this file after x_session.sh.

wine_run() {
  "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh" "$@"
}

# The DNS-SD service by the service name that the program looks for.
readonly kWineDnsSdService="Bonjour Service"

# Makes a fresh prefix in $1/prefix and exports WINEPREFIX; with "dnssd-service" as $2 the DNS-SD
# service's entry is installed too (the library is the caller's to copy). Wine answers window
# changes at once and keeps its background programs up until the script ends. Fails with the
# reason on standard error.
make_wine_prefix() {
  local folder=$1 with=${2:-}
  mkdir -p "$folder"
  export WINEPREFIX=$folder/prefix
  wine_run wineboot -i > "$folder/boot.log" 2>&1 || {
    echo "the Wine prefix could not be made" >&2
    return 1
  }
  # Without a window manager Wine handles window changes at once; managed, every show and focus
  # change waits for one that is not there.
  wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
  if [ "$with" = dnssd-service ]; then
    wine_run sc create "$kWineDnsSdService" binPath= 'C:\windows\system32\cmd.exe' \
      > "$folder/sc.log" 2>&1 || {
      echo "the DNS-SD service's entry could not be made" >&2
      return 1
    }
    # Wine's service manager lists a service made in its running session only after a new start.
    wineserver -k
    wineserver -w
  fi
  # A program of the prefix that waits for a line that never comes keeps Wine's own background
  # programs from winding down between the starts: a start in that moment can fail before it runs.
  mkfifo "$folder/hold"
  wine_run cmd /c pause < "$folder/hold" > /dev/null 2>&1 &
  exec 3> "$folder/hold"
}

# Whether the process $2 ends within $1 seconds.
ends_within() {
  wait_for "$1" sh -c "! kill -0 $2 2> /dev/null"
}

# The Windows name of the Linux file $1 (Wine shows the Linux root as drive Z:).
windows_path() {
  echo "Z:${1//\//\\}"
}

# What a failed test shows: the windows on the screen, the text of a message box when the window
# driver $2 is given (answering it No), and the ends of the logs and texts in $1.
show_wine_scene() {
  local folder=$1 driver=${2:-} window f
  for window in $(xdotool search --onlyvisible --name '.' 2> /dev/null); do
    echo "window: $(xdotool getwindowname "$window" 2> /dev/null)"
  done
  if [ -n "$driver" ]; then
    timeout 30 "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh" "$driver" answer-box no 2> /dev/null |
      sed 's/^/message box: /'
  fi
  for f in "$folder"/*.log "$folder"/*.txt; do
    [ -e "$f" ] && echo "--- $f" && tail -n 20 "$f"
  done
}
