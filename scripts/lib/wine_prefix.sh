# shellcheck shell=bash
# Shell functions for running the real Windows program under Wine, in a prefix of the calling
# script's own, on the display and inside the private namespaces that x_session.sh makes. Source
# this file after x_session.sh. The tests of the program start their session with
# start_program_session; their failures name $case_name.

wine_run() {
  "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh" "$@"
}

# The DNS-SD service by the service name that the program looks for.
readonly kWineDnsSdService="Bonjour Service"
# shellcheck disable=SC2034  # the program's window, registry keys and place, for the callers
{
  readonly kWindowTitle="Vuvarer Ovozed Configuration"
  readonly kSettingsKey='HKCU\Software\Rurezi Vevuroda\VuvarerOvozed'
  readonly kRunKey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
  readonly kRunValue="Rurezi Vevuroda Vuvarer Ovozed"
  readonly kProgram='C:\vo\vuvarer-ovozed.exe'
}
# A start that only passes a message on to the running program ends within this many seconds.
readonly kPassOnSeconds=15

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
  # The symbol font of the title bar's buttons (fonts-wine): Debian's Wine does not find it where
  # the package puts it, and a close box then shows a letter.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2> /dev/null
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
readonly kNoButton=7
show_wine_scene() {
  local folder=$1 driver=${2:-} window f
  for window in $(xdotool search --onlyvisible --name '.' 2> /dev/null); do
    echo "window: $(xdotool getwindowname "$window" 2> /dev/null)"
  done
  if [ -n "$driver" ]; then
    timeout 30 "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh" "$driver" message-box \
      "click $kNoButton" 2> /dev/null | grep '^message-box'
  fi
  for f in "$folder"/*.log "$folder"/*.txt; do
    [ -e "$f" ] && echo "--- $f" && tail -n 20 "$f"
  done
}

fail() {
  echo "FAILED (${case_name:-set-up}): $*"
  exit 1
}

# The EXIT trap of a test of the program: on a failure the scene in $work (with the window driver
# $driver when set); then Wine ends.
finish_program_test() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    show_wine_scene "$work" "${driver:-}"
  fi
  wineserver -k 2> /dev/null
}

# For a test of the program, inside the private session: a scratch folder $work, the display, a
# prefix with the DNS-SD service, the library's double $2 where Windows keeps the real one
# (writing down each call in $work/dnssd-calls.txt) and the program $1 at $kProgram.
start_program_session() {
  local program dnssd_double
  program=$(readlink -f "$1")
  dnssd_double=$(readlink -f "$2")
  work=$(mktemp -d)
  trap finish_program_test EXIT
  start_x_server :1
  make_wine_prefix "$work" dnssd-service || fail "no Wine prefix"
  cp "$dnssd_double" "$WINEPREFIX/drive_c/windows/system32/dnssd.dll"
  # Wine hands the variable on to the program.
  export VO_DNSSD_DOUBLE_CALLS
  VO_DNSSD_DOUBLE_CALLS=$(windows_path "$work/dnssd-calls.txt")
  mkdir -p "$WINEPREFIX/drive_c/vo"
  cp "$program" "$WINEPREFIX/drive_c/vo/vuvarer-ovozed.exe"
}

# Whether the configuration window shows.
window_shown() {
  xdotool search --onlyvisible --name "^$kWindowTitle\$" > /dev/null 2>&1
}

# Starts the program in the background with the arguments; its Wine process is $!.
start() {
  local exe=$1
  shift
  wine_run "$exe" "$@" >> "$work/program.log" 2>&1 &
}

# Runs the program with the arguments and waits for it to end by itself.
runs_and_ends() {
  local exe=$1 pid
  shift
  start "$exe" "$@"
  pid=$!
  ends_within $kPassOnSeconds $pid || {
    kill $pid 2> /dev/null
    fail "the start with '$*' did not end"
  }
}
