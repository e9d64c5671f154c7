#!/usr/bin/env bash
# The real program in a user's desktop session: an X server (Xvfb) with trayer as the notification
# area, the mouse moved and clicked with xdotool, all inside private network, mount and process
# namespaces, so that neither the helper's mDNS nor its windows leave them. The home is a temporary
# one. Each case starts the helper as the user or the autostart entry would and looks at what the
# X server shows.
# Usage: desktop_session_test.sh HELPER
# Exit 77 (skipped) where the namespaces cannot be made (not root).
set -u
# shellcheck source=../../scripts/lib/x_session.sh
. "$(dirname "$0")/../../scripts/lib/x_session.sh"
enter_private_session "$0" "$@"
helper=$(readlink -f "$1")

readonly kWindowTitle="Vuvarer Ovozed Configuration"
# The helper's class on its windows, the tray icon's among them.
readonly kHelperClass=vuvarer-ovozed
# A start finds the running helper, or comes up with its window and icon, within this many seconds.
readonly kStartSeconds=15
# A thing that must not happen has had its time when it has not happened in this many seconds
# (longer than a double click's interval, so that a single click is not taken for half of one).
readonly kQuietSeconds=2

work=$(mktemp -d)
make_temp_home "$work"
autostart_file=$XDG_CONFIG_HOME/autostart/vuvarer-ovozed.desktop
scratch_folder=$XDG_CACHE_HOME/vuvarer-ovozed
case_name="set-up"
passed=0
# Starts the case named $1; the one before it has passed.
begin_case() {
  [ "$case_name" = "set-up" ] || passed=$((passed + 1))
  case_name=$1
}
finish() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    xwininfo -root -tree 2> /dev/null | head -n 40
    for f in "$work"/*.log; do
      [ -e "$f" ] && echo "--- $f" && tail -n 20 "$f"
    done
  fi
}
trap finish EXIT
fail() {
  echo "FAILED ($case_name): $*"
  exit 1
}

start_x_server :1

# Starts the notification area; its window, which holds the icons, is $tray_panel.
start_tray() {
  trayer --edge bottom --align right --widthtype request --height 32 > "$work/trayer.log" 2>&1 &
  tray_pid=$!
  wait_for 10 xdotool search --name '^panel$' > /dev/null || fail "trayer did not start"
  tray_panel=$(xdotool search --name '^panel$')
}
start_tray

# The helper's icons that trayer holds, one window id a line.
tray_icons() {
  xwininfo -tree -id "$tray_panel" 2> /dev/null \
    | sed -n "s/^ *\(0x[0-9a-f]*\) .*(\"$kHelperClass\" \"$kHelperClass\").*/\1/p"
}
icon_count_is() { [ "$(tray_icons | wc -l)" -eq "$1" ]; }
icons_shown() { [ -n "$(tray_icons)" ]; }
menu_shown() { [ -n "$(tray_menu)" ]; }
window_shown() { [ -n "$(window_titled "$kWindowTitle")" ]; }
helper_running() { kill -0 "$helper_pid" 2> /dev/null; }
helper_gone() { ! helper_running; }
helper_answers() { "$helper" --status > /dev/null 2>&1; }

# Starts the helper with the given arguments, its output in $work/helper.log, and waits until it
# answers later starts.
start_helper() {
  "$helper" "$@" > "$work/helper.log" 2>&1 &
  helper_pid=$!
  wait_for "$kStartSeconds" helper_answers || fail "the helper did not start: $(cat "$work/helper.log")"
}

# Clicks mouse button $3 ($4 times) at $2 pixels above the bottom of window $1, in the middle
# of its width; in the middle of its height when $2 is "middle".
click_window() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
  local y=$((HEIGHT / 2))
  [ "$2" = middle ] || y=$((HEIGHT - $2))
  xdotool mousemove --window "$1" $((WIDTH / 2)) "$y" click --repeat "${4:-1}" --delay 100 "$3"
}

# The helper's pop-up menu, when one shows: a viewable window of the helper's that the window
# manager may not place (override-redirect), as only pop-ups are.
tray_menu() {
  local id
  for id in $(xdotool search --onlyvisible --class "^$kHelperClass\$" 2> /dev/null); do
    xwininfo -id "$id" 2> /dev/null | grep -q "Override Redirect State: yes" && echo "$id"
  done
}

# Whether window $1 is above window $2 (xwininfo lists the root's children top first).
stacked_above() {
  local order
  order=$(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' \
    | grep -n -x -e "$(printf '0x%x' "$1")" -e "$(printf '0x%x' "$2")" | head -n 1)
  [ "${order#*:}" = "$(printf '0x%x' "$1")" ]
}

# Root events from here on go to $work/root-events.log; returns once the watcher sees them.
watch_root_events() {
  : > "$work/root-events.log"
  stdbuf -oL xev -root -event substructure -event property > "$work/root-events.log" 2>&1 &
  root_watcher=$!
  wait_for 5 mark_root_events || fail "xev does not watch the root window"
}
root_marks() { grep -c "VO_TEST_MARK" "$work/root-events.log"; }
more_root_marks_than() { [ "$(root_marks)" -gt "$1" ]; }
# Puts a mark in the event stream and waits until the watcher has written it: then every event
# before the mark is in the log.
mark_root_events() {
  local before
  before=$(root_marks)
  xprop -root -f VO_TEST_MARK 8s -set VO_TEST_MARK "$before"
  wait_for 1 more_root_marks_than "$before"
}

begin_case "a background start maps no window and writes the autostart entry"
printf 'Tray=1\n' > "$settings"
watch_root_events
start_helper /server
wait_for "$kStartSeconds" icon_count_is 1 || fail "no tray icon: $(tray_icons | wc -l)"
mark_root_events || fail "xev lost the root's events"
mapped=$(grep "^MapNotify" "$work/root-events.log")
[ -z "$mapped" ] || fail "windows were mapped: $mapped"
kill "$root_watcher"
window_shown && fail "the window shows"
grep -q -x "Exec=$helper /server" "$autostart_file" \
  || fail "autostart entry: $(grep Exec "$autostart_file" 2>&1)"

begin_case "its tray icon is one icon, whose single click shows nothing and double click the window"
icon=$(tray_icons)
click_window "$icon" middle 1
keeps_failing "$kQuietSeconds" window_shown || fail "a single click showed the window"
click_window "$icon" middle 1 2
wait_for 10 window_shown || fail "a double click did not show the window"
icon_count_is 1 || fail "icons after the clicks: $(tray_icons | wc -l)"

begin_case "a second interactive start raises the running window and exits 0"
xev -geometry 1024x768+0+0 -name cover > /dev/null 2>&1 &
cover_pid=$!
wait_for 10 xdotool search --onlyvisible --name '^cover$' > /dev/null || fail "no covering window"
cover=$(xdotool search --onlyvisible --name '^cover$')
window=$(window_titled "$kWindowTitle")
stacked_above "$cover" "$window" || fail "the cover is not above the window"
timeout "$kStartSeconds" "$helper" > "$work/second-start.log" 2>&1
second=$?
[ "$second" -eq 0 ] || fail "the second start exited $second"
wait_for 10 stacked_above "$window" "$cover" || fail "the window was not raised"
helper_running || fail "the first helper has gone"
kill "$cover_pid"

begin_case "a right click opens the menu above the pointer; its Disable ends the helper and entry"
click_window "$icon" middle 3
wait_for 10 menu_shown || fail "a right click showed no menu"
menu=$(tray_menu)
pointer_y=$(xdotool getmouselocation --shell | sed -n 's/^Y=//p')
menu_bottom=$(xwininfo -id "$menu" | awk '/Absolute upper-left Y/ { y = $NF } /Height/ { h = $NF }
  END { print y + h }')
[ "$menu_bottom" -eq "$pointer_y" ] || fail "menu bottom at $menu_bottom, pointer at $pointer_y"
# "Disable Vuvarer Ovozed" is the menu's last item.
click_window "$menu" 10 1
wait_for 10 helper_gone || fail "the helper still runs"
wait "$helper_pid"
ended=$?
[ "$ended" -eq 0 ] || fail "the helper exited $ended"
[ -e "$autostart_file" ] && fail "the autostart entry is still there"
icon_count_is 0 || fail "icons left: $(tray_icons | wc -l)"

begin_case "with Tray=0 an interactive start shows the window and no icon"
printf 'Tray=0\n' > "$settings"
start_helper
wait_for 10 window_shown || fail "the window does not show"
keeps_failing "$kQuietSeconds" icons_shown || fail "a tray icon shows"

begin_case "/kill ends the helper and its scratch files go"
mkdir -p "$scratch_folder"
touch "$scratch_folder/packet" "$scratch_folder/vuvarerovozed"
timeout "$kStartSeconds" "$helper" /kill > "$work/kill.log" 2>&1
killed=$?
[ "$killed" -eq 0 ] || fail "/kill exited $killed"
wait_for 3 helper_gone || fail "the helper still runs"
for file in packet vuvarerovozed; do
  [ -e "$scratch_folder/$file" ] && fail "$file is still there"
done

begin_case "a display it cannot use it names in one line and runs headless; its cookie lets it in"
# A second display that lets in only who holds its cookie (this session's programs do not), and
# resets itself when its last client leaves, as a display manager's server does.
touch "$work/xauthority"
xauth -q -f "$work/xauthority" add :2 . "$(mcookie)"
Xvfb :2 -nolock -auth "$work/xauthority" -screen 0 640x480x24 -nolisten tcp > "$work/xvfb-2.log" 2>&1 &
wait_for 10 env DISPLAY=:2 XAUTHORITY="$work/xauthority" xdpyinfo > /dev/null 2>&1 \
  || fail "the second Xvfb did not start"
# The display, the authority file, and what the helper says of the display (nothing: it shows
# the window there).
for row in ":99 - does not answer" ":2 - refuses this user" ":2 $work/xauthority"; do
  read -r display authority words <<< "$row"
  unset XAUTHORITY
  [ "$authority" = - ] || export XAUTHORITY=$authority
  DISPLAY=$display start_helper
  said=$(grep -F "DISPLAY=$display" "$work/helper.log")
  if [ -z "$words" ]; then
    [ -z "$said" ] || fail "DISPLAY=$display with its cookie: it said: $said"
    DISPLAY=$display wait_for 10 window_shown || fail "no window on $display"
  elif [ "$(wc -l <<< "$said")" -ne 1 ] \
    || ! grep -q "$words (DISPLAY=$display).*running headless$" <<< "$said"; then
    fail "DISPLAY=$display: it said: $(cat "$work/helper.log")"
  fi
  DISPLAY=$display timeout "$kStartSeconds" "$helper" /kill > "$work/kill.log" 2>&1 \
    || fail "DISPLAY=$display: /kill failed"
  wait_for 3 helper_gone || fail "DISPLAY=$display: the helper still runs"
done
unset XAUTHORITY

begin_case "an icon shows once the notification area starts after the helper, as at log-on"
kill "$tray_pid"
wait_for 10 sh -c "! xdotool search --name '^panel\$'" || fail "trayer did not end"
printf 'Tray=1\n' > "$settings"
start_helper /server
start_tray
wait_for "$kStartSeconds" icon_count_is 1 || fail "icons: $(tray_icons | wc -l)"
timeout "$kStartSeconds" "$helper" /kill > "$work/kill.log" 2>&1 || fail "/kill failed"

begin_case "end"
echo "$passed passed, 0 failed"
