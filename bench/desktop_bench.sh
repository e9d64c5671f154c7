#!/usr/bin/env bash
# The desktop helper as a user meets it: the time from the program's start to its configuration
# window on the screen, and its resident memory while it waits in the background with the window
# hidden, beside the headless helper's. The real program on an Xvfb display, in private
# namespaces (see scripts/lib/x_session.sh). Prints a table.
#   bench/desktop_bench.sh [PROGRAM]     (default: build/release/src/vuvarer-ovozed)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/x_session.sh
export VO_PROGRAM="$(realpath "${1:-${VO_PROGRAM:-build/release/src/vuvarer-ovozed}}")"
enter_private_session "$0" "$VO_PROGRAM"
work="$(mktemp -d)"
start_x_server :1
make_temp_home "$work"
# A real notification area, so that the background helper holds its tray icon as on a desktop.
command -v trayer >/dev/null && { trayer >"$work/trayer.log" 2>&1 & }
printf 'Tray=1\n' >"$settings"

# Starts and window-shown times are taken this many times; the table gives the middle one.
runs=5
# The helper settles (its first browse, the login loop's first round) before memory is read.
settle_seconds=5

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
resident_mib() {  # pid field(VmRSS of status, or Pss of smaps_rollup)
  local kib
  if [ "$2" = Pss ]; then
    kib="$(awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup")"
  else
    kib="$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status")"
  fi
  awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }'
}
quit_helper() {  # pid
  "$VO_PROGRAM" /kill >/dev/null 2>&1 || true
  wait "$1" 2>/dev/null || true
}
# Waits (up to 10 s) for the helper's line that it listens.
wait_listening() {  # log
  for _ in $(seq 100); do
    grep -q 'listening on port' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

shown=()
for _ in $(seq "$runs"); do
  start="$(now_ms)"
  "$VO_PROGRAM" >"$work/helper.log" 2>&1 &
  pid=$!
  wait_for_window "Vuvarer Ovozed Configuration" >/dev/null
  shown+=("$(($(now_ms) - start))")
  quit_helper "$pid"
done

memory() {  # label arguments...
  local label="$1" pid
  shift
  "$VO_PROGRAM" "$@" >"$work/helper.log" 2>&1 &
  pid=$!
  wait_listening "$work/helper.log"
  sleep "$settle_seconds"
  printf '| %s | %s MiB | %s MiB |\n' "$label" "$(resident_mib "$pid" VmRSS)" \
    "$(resident_mib "$pid" Pss)"
  quit_helper "$pid"
}

echo "| measure | value |"
echo "|---|---|"
echo "| start to the configuration window shown (middle of $runs) | $(printf '%s\n' "${shown[@]}" | median) ms |"
echo "| the same, each run | $(IFS=' '; echo "${shown[*]}") ms |"
echo
echo "| helper idle, ${settle_seconds} s after its start | resident (VmRSS) | proportional (PSS) |"
echo "|---|---|---|"
memory "desktop, background start (/server), window hidden, tray icon on" /server
memory "headless (--headless)" --headless
