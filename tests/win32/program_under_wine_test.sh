#!/usr/bin/env bash
# The real Windows program and its installer under Wine, in a session of start_program_session
# (scripts/lib/wine_prefix.sh). Each case starts the program as the user, the autostart value or
# the installer would and asks it over loopback from Linux.
# Usage: program_under_wine_test.sh PROGRAM INSTALLER DNSSD_DOUBLE
# Exit 77 (skipped) where the namespaces cannot be made (not root).
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=../../scripts/lib/x_session.sh
. "$here/../../scripts/lib/x_session.sh"
# shellcheck source=../../scripts/lib/wine_prefix.sh
. "$here/../../scripts/lib/wine_prefix.sh"
enter_private_session "$0" "$@"
installer=$(readlink -f "$2")
start_program_session "$1" "$3"

# Set in the registry, and not the default: an answer on it shows that the registry was read.
readonly kPort=18910
# A start under Wine answers within this many seconds (its first start in a prefix is the slowest).
readonly kStartSeconds=30
# "/kill" waits about three seconds for the window to go; the process ends soon after.
readonly kQuitSeconds=6
wine_run reg add "$kSettingsKey" /v Port /t REG_DWORD /d $kPort /f > /dev/null 2>&1

answers_test() {
  curl -sf --max-time 2 "http://127.0.0.1:$kPort/test" > "$work/answer.txt" 2> /dev/null
}
# Starts the program in the background as the autostart value does; its process is $helper.
start_helper() {
  start "$1" /server
  helper=$!
  wait_for $kStartSeconds answers_test || fail "no answer on port $kPort"
}
# Asks the running helper $helper to quit and waits for its process to end.
quit_helper() {
  runs_and_ends "$1" /kill
  ends_within $kQuitSeconds $helper || fail "the helper is still running"
  keeps_failing 1 answers_test || fail "the helper still answers after /kill"
}

case_name="background start reads its port from the registry"
exe=$kProgram
start_helper "$exe"
[ -s "$work/answer.txt" ] || fail "an empty answer to /test"
wait_for 10 grep -q "^register .* type=_touch-remote._tcp\. .* port=$kPort " "$work/dnssd-calls.txt" ||
  fail "the remote service was not registered on port $kPort"
window_shown && fail "a background start showed its window"
wine_run reg query "$kRunKey" /v "$kRunValue" > "$work/run.log" 2>&1 ||
  fail "no autostart value after a background start"
grep -qF '"C:\vo\vuvarer-ovozed.exe" /server' "$work/run.log" || fail "autostart value: $(cat "$work/run.log")"

case_name="a second background start defers to the running helper"
runs_and_ends "$exe" /server
kill -0 $helper 2> /dev/null || fail "the running helper ended"
answers_test || fail "the running helper stopped answering"
window_shown && fail "a second background start showed the window"

case_name="an interactive start shows the running helper's window"
runs_and_ends "$exe"
wait_for 10 window_shown || fail "the running helper's window did not show"

case_name="/kill ends the running helper"
quit_helper "$exe"

case_name="/kill without a running helper ends at once"
runs_and_ends "$exe" /kill

case_name="the silent installer puts the program under Program Files"
wine_run "$installer" /S > "$work/install.log" 2>&1 || fail "the installer failed"
installed="$WINEPREFIX/drive_c/Program Files/Vuvarer Ovozed"
[ -f "$installed/vuvarer-ovozed.exe" ] || fail "no program under Program Files"
[ -f "$installed/Uninstall.exe" ] || fail "no uninstaller"
menu_entry=$(find "$WINEPREFIX/drive_c" -name 'Vuvarer Ovozed.lnk' | head -n 1)
[ -n "$menu_entry" ] || fail "no Start-menu entry"
keeps_failing 1 answers_test || fail "a silent install started the helper"

case_name="the installed program answers"
exe='C:\Program Files\Vuvarer Ovozed\vuvarer-ovozed.exe'
start_helper "$exe"

case_name="the uninstaller stops the helper and removes the program and its autostart value"
wine_run 'C:\Program Files\Vuvarer Ovozed\Uninstall.exe' /S > "$work/uninstall.log" 2>&1 ||
  fail "the uninstaller failed"
# The uninstaller copies itself away and returns; the copy does the work.
wait_for 20 sh -c "! [ -e '$installed/vuvarer-ovozed.exe' ]" || fail "the program is still there"
ends_within $kQuitSeconds $helper || fail "the helper is still running"
wine_run reg query "$kRunKey" /v "$kRunValue" > /dev/null 2>&1 && fail "the autostart value stayed"
echo "PASSED"
