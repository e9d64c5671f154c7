#!/usr/bin/env bash
# The real Windows program's windows under Wine, used as a user would use them: window_driver.exe
# finds the configuration window and the pairing window by title and their controls by id, clicks
# and reads them; the tray icon is looked for, double-clicked and right-clicked in the window of its
# own where Wine shows it on the virtual display. The session is start_program_session's
# (scripts/lib/wine_prefix.sh).
# Usage: program_windows_test.sh PROGRAM DNSSD_DOUBLE WINDOW_DRIVER [SCREENSHOT_FOLDER]
# With a screenshot folder, the windows' pictures are written there as windows-*.png.
# Exit 77 (skipped) where the namespaces cannot be made (not root).
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=../../scripts/lib/x_session.sh
. "$here/../../scripts/lib/x_session.sh"
# shellcheck source=../../scripts/lib/wine_prefix.sh
. "$here/../../scripts/lib/wine_prefix.sh"
enter_private_session "$0" "$@"
screenshots=${4:+$(readlink -f "$4")}
# An address of this computer besides loopback, which the pairing window leaves out.
readonly kAddress=192.0.2.10
if ! { ip link add vo0 type veth peer name vo1 && ip address add $kAddress/24 dev vo0 &&
  ip link set vo0 up && ip link set vo1 up; }; then
  echo "FAILED: no interface for the pairing window's addresses"
  exit 1
fi
start_program_session "$1" "$2"
driver=$(readlink -f "$3")

readonly kPairingTitle="Setup Pairing"
readonly kWarning="NB - the remote will not work when you close this window"
# Typed into the port box; not the default, so that the saved value shows where it came from.
readonly kTypedPort=18911
readonly kPairedPhones="0000000000000001,0000000000000002"
# Wine shows the notification area's icons in a window of this title when no desktop offers one.
readonly kTrayTitle="Wine System Tray"
# A key's message, keys and a message box's button, as Windows numbers them.
readonly kYesButton=6 kKeyDown=0x100 kUpKey=0x26 kEnterKey=0x0D
# "/kill" waits about three seconds for the window to go; the process ends soon after.
readonly kQuitSeconds=6

# Runs the commands (one argument each) with the window driver, its lines in $work/driver.out.
drive() {
  wine_run "$driver" "$@" > "$work/driver.out" 2>> "$work/driver.log"
  local status=$?
  cat "$work/driver.out" >> "$work/driver.log"
  [ $status -eq 0 ] ||
    fail "$(grep '^error:' "$work/driver.out" || echo "the driver ended with $status")"
}
# The commands that wait until each control of $2... is $1.
each() {
  local state=$1 id
  shift
  for id in "$@"; do echo "wait $id $state"; done
}
# Driver commands from standard input, one a line.
drive_lines() {
  local lines=()
  mapfile -t lines
  drive "${lines[@]}"
}
not() { ! "$@"; }
paired_phones() {
  wine_run reg query "$kSettingsKey" /v RegIDs 2> /dev/null | grep -q "$kPairedPhones"
}
# The icons in Wine's tray window, "child ID CLASS shown X Y WIDTH HEIGHT" a line: children of
# its own, which Wine draws without X windows of their own. Nothing when the tray is not shown.
tray_icons() {
  xdotool search --onlyvisible --name "^$kTrayTitle\$" > /dev/null 2>&1 || return 0
  wine_run "$driver" "window $kTrayTitle" children 2> /dev/null |
    grep '^child .* shown '
}
has_tray_icon() {
  [ -n "$(tray_icons)" ]
}
screenshot() {
  [ -n "$screenshots" ] || return 0
  local window
  window=$(xdotool search --onlyvisible --name "^$1\$" | head -n 1)
  import -window "$window" "$screenshots/windows-$2.png" || fail "no screenshot of $1"
}

# A phone paired earlier, so that the forget question has something to forget.
wine_run reg add "$kSettingsKey" /v RegIDs /d "$kPairedPhones" /f > /dev/null 2>&1

case_name="an interactive start shows the basic page"
start "$kProgram"
helper=$!
drive_lines << EOF
wait-window shown $kWindowTitle
wait 1013 text Switch to Advanced Mode
$(each shown 1014 1015 1016 1018 1019 1020 1001 1002 1003 1064 1)
$(each hidden 1004 1011 1012 1025 1026 1027 1059 1060 1005 1009 1065)
wait 1001 checked
EOF
screenshot "$kWindowTitle" configuration-basic

case_name="the mode switch shows the advanced page, with Set Active disabled, and back"
drive_lines << EOF
window $kWindowTitle
click 1013
wait 1013 text Switch to Basic Mode
$(each shown 1004 1011 1012 1025 1026 1027 1059 1060 1001 1064 1)
$(each hidden 1014 1015 1016 1018 1019 1020 1005 1009 1065)
wait 1012 disabled
wait 1004 checked
EOF
screenshot "$kWindowTitle" configuration-advanced
drive_lines << EOF
window $kWindowTitle
click 1013
wait 1013 text Switch to Advanced Mode
$(each shown 1014 1019)
$(each hidden 1004 1011 1060)
EOF

case_name="unchecking Enabled shows the warning and disables the tray box"
drive_lines << EOF
window $kWindowTitle
click 1001
wait 1001 unchecked
wait 1065 shown
wait 1065 text $kWarning
wait 1004 disabled
click 1001
wait 1001 checked
wait 1065 hidden
wait 1004 enabled
EOF

case_name="the forget question answered No keeps the paired phones, Yes forgets them"
drive_lines << EOF
window $kWindowTitle
click 1013
wait 1060 shown
click 1060
message-box
click $kNoButton
window $kWindowTitle
wait-window shown $kWindowTitle
EOF
{ grep -qx "message-box caption Vuvarer Ovozed" "$work/driver.out" &&
  grep -qx "message-box text Do you want to forget all paired devices?" "$work/driver.out"; } ||
  fail "the question: $(grep '^message-box' "$work/driver.out")"
paired_phones || fail "No forgot the paired phones"
drive_lines << EOF
window $kWindowTitle
click 1060
message-box
click $kYesButton
EOF
wait_for 10 not paired_phones ||
  fail "Yes kept the paired phones"
drive "window $kWindowTitle" "click 1013" "wait 1019 shown"

case_name="the pairing window opens and walks its pages"
drive_lines << EOF
window $kWindowTitle
click 1019
wait-window shown $kPairingTitle
$(each shown 1020 1035 1038 1033 1037 1044 10001)
$(each hidden 3 1039 1042 1045 1046 1048 1049 1055 1041)
text 1049
EOF
grep -qE '^text 1049 [1-9][0-9]{3}$' "$work/driver.out" ||
  fail "the passcode: $(grep '^text 1049' "$work/driver.out")"
screenshot "$kPairingTitle" pairing-player
drive_lines << EOF
window $kPairingTitle
click 1020
$(each shown 3 1039 1048 1049 1040 1055 1056 1057 1063)
$(each hidden 1020 1035 1037 1042 1046)
wait 1040 text Not connected
wait 1055 text Pairing request sent to server
EOF
screenshot "$kPairingTitle" pairing-phone
drive_lines << EOF
window $kPairingTitle
click-at 10001 83 50
$(each shown 1042 1045 1046 1048 1049 1040)
$(each hidden 3 1020 1039 1055 1035)
wait 1046 text $kAddress
EOF
screenshot "$kPairingTitle" pairing-manual
drive_lines << EOF
window $kPairingTitle
click-at 10001 16 50
$(each shown 1020 1035)
$(each hidden 3 1042 1049)
click 3
click 2
wait-window gone $kPairingTitle
wait-window shown $kWindowTitle
EOF

case_name="Close with Enabled checked saves the port and hides the window; the helper stays"
drive "window $kWindowTitle" "click 1013" "wait 1025 shown" "set-text 1025 $kTypedPort" "click 1" \
  "wait-window hidden $kWindowTitle"
wine_run reg query "$kSettingsKey" /v Port 2> /dev/null | grep -qi "$(printf '0x%x' $kTypedPort)" ||
  fail "the typed port was not saved"
kill -0 $helper 2> /dev/null || fail "the helper ended"
wait_for 10 has_tray_icon || fail "no tray icon while the window is hidden"
[ "$(tray_icons | wc -l)" -eq 1 ] || fail "more than one tray icon: $(tray_icons)"

case_name="a double click on the tray icon shows the window"
# X pointer events from xdotool do not reach Wine's tray on this display: the driver posts the
# mouse messages to the icon's window, whose Wine code tells the program as on Windows.
drive "window $kTrayTitle" "double-click-at 0 50 50" "wait-window shown $kWindowTitle"

case_name="/kill ends the helper, and its tray icon goes"
drive "window $kWindowTitle" "click 1" "wait-window hidden $kWindowTitle"
runs_and_ends "$kProgram" /kill
ends_within $kQuitSeconds $helper || fail "the helper is still running"
wait_for 10 not has_tray_icon ||
  fail "the tray icon stayed"

case_name="the tray menu's Disable ends a background helper, its icon and its autostart value"
start "$kProgram" /server
helper=$!
wait_for 30 has_tray_icon || fail "no tray icon after a background start"
window_shown && fail "a background start showed its window"
# A right click opens the menu; Up takes its last item, Disable, and Enter chooses it.
drive "window $kTrayTitle" "right-click-at 0 50 50" menu \
  "post $kKeyDown $kUpKey 0" "post $kKeyDown $kEnterKey 0"
ends_within $kQuitSeconds $helper || fail "the helper is still running"
wait_for 10 not has_tray_icon || fail "the tray icon stayed"
wine_run reg query "$kRunKey" /v "$kRunValue" > /dev/null 2>&1 && fail "the autostart value stayed"
echo "PASSED"
