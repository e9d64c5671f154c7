#!/usr/bin/env bash
# The real Windows program between a phone and a media player, under Wine, as a user meets it: the
# Linux player double (dacp-player) is found through the scripted DNS-SD library, pairs with the
# program and is logged in to; the Linux phone client pairs with the passcode that the program's
# pairing window shows, logs in and has its requests forwarded. And the same program started on a
# computer without the DNS-SD library offers its download and ends. One Wine prefix on a virtual
# display (Xvfb), inside private network, mount and process namespaces, so that neither the
# helper's sockets nor its windows leave them.
# Usage: bridge_under_wine_test.sh PROGRAM DNSSD_DOUBLE WINDOW_DRIVER HOST_TOOLS_DIR
# Exit 77 (skipped) where the namespaces cannot be made (not root).
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=../../scripts/lib/x_session.sh
. "$here/../../scripts/lib/x_session.sh"
# shellcheck source=../../scripts/lib/wine_prefix.sh
. "$here/../../scripts/lib/wine_prefix.sh"
enter_private_session "$0" "$@"
program=$(readlink -f "$1")
dnssd_double=$(readlink -f "$2")
driver=$(readlink -f "$3")
tools=$(readlink -f "$4")

# A port of the test's own for the phone server, set in the registry.
readonly kPort=18910
# A start under Wine answers within this many seconds (its first start in a prefix is the slowest).
readonly kStartSeconds=30
# The browse, resolve, address query and the login loop's next round.
readonly kConnectSeconds=20
readonly kPairingGuid=72188438742742C8
# Buttons and controls by id: a message box's Yes, the pairing window's and its passcode.
readonly kYesButton=6 kSetupPairingButton=1019 kNextButton=1020 kPasscodeText=1049

work=$(mktemp -d)
case_name="set-up"
trap finish_program_test EXIT
for tool in dacp-player phone-client; do
  [ -x "$tools/$tool" ] || fail "no $tools/$tool: build the host tools (scripts/build-windows.sh does)"
done

start_x_server :1
# The DNS-SD service is installed from the start: the library alone is missing at first.
make_wine_prefix "$work" dnssd-service || fail "no Wine prefix"
wine_run reg add "$kSettingsKey" /v Port /t REG_DWORD /d $kPort /f > /dev/null 2>&1
# Addresses that the program opens go to a recorder instead of a browser.
cat > "$work/browser" << EOF
#!/bin/sh
echo "\$@" >> "$work/opened.txt"
EOF
chmod +x "$work/browser"
wine_run reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/browser" /f > /dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/vo"
cp "$program" "$WINEPREFIX/drive_c/vo/vuvarer-ovozed.exe"
readonly exe='C:\vo\vuvarer-ovozed.exe'

answers_test() {
  curl -sf --max-time 2 "http://127.0.0.1:$kPort/test" > "$work/answer.txt" 2> /dev/null
}

# Without the library the program asks whether to open its download page, before anything else,
# and ends whatever the answer; only Yes opens the page.
for answer in no yes; do
  case_name="without the DNS-SD library, answered $answer"
  rm -f "$work/opened.txt"
  wine_run "$exe" >> "$work/program.log" 2>&1 &
  helper=$!
  button=$kNoButton
  [ $answer = yes ] && button=$kYesButton
  wine_run "$driver" message-box "click $button" > "$work/box.txt" 2> "$work/driver.log" ||
    fail "$(cat "$work/box.txt" "$work/driver.log")"
  grep -qx 'message-box caption Error' "$work/box.txt" || fail "$(cat "$work/box.txt")"
  grep -q '^message-box text Bonjour is not installed on the system\. Do you want' "$work/box.txt" ||
    fail "$(cat "$work/box.txt")"
  ends_within 10 $helper || fail "the program did not end"
  answers_test && fail "the program served"
  if [ $answer = yes ]; then
    wait_for 10 grep -q '^https://' "$work/opened.txt" 2> /dev/null ||
      fail "no download page opened"
  else
    # Yes opens the page within moments; No has had as long.
    keeps_failing 2 test -e "$work/opened.txt" || fail "opened $(cat "$work/opened.txt")"
  fi
done

case_name="set-up of the bridge"
cp "$dnssd_double" "$WINEPREFIX/drive_c/windows/system32/dnssd.dll"
# A status property of a few dozen bytes, as the phone asks for many times a minute.
printf 'cmgt\0\0\0\030mstt\0\0\0\004\0\0\0\310cmvo\0\0\0\004\0\0\0\062' > "$work/volume.dmap"
"$tools/dacp-player" --port 0 --accept-guid plain --reply-bytes 20000 \
  --fixture "/ctrl-int/1/getproperty=$work/volume.dmap" > "$work/player.out" 2> "$work/player.log" &
wait_for 10 grep -qs '^listening on ' "$work/player.out" || fail "the player double did not start"
player_port=$(sed -n 's/^listening on //p' "$work/player.out")
printf 'service\tname=Studio\ttype=_touch-able._tcp.\tdomain=local.\thost=studio-pc.local.\tport=%s\taddress=127.0.0.1\tinterface=1\ttxt=CtlN=Studio Library\ttxt=txtvers=1\n' \
  "$player_port" > "$work/script.txt"
: > "$work/calls.txt"
export VO_DNSSD_DOUBLE_SCRIPT VO_DNSSD_DOUBLE_CALLS
VO_DNSSD_DOUBLE_SCRIPT=$(windows_path "$work/script.txt")
VO_DNSSD_DOUBLE_CALLS=$(windows_path "$work/calls.txt")

case_name="the program finds the player through DNS-SD and logs in to it"
wine_run "$exe" >> "$work/program.log" 2>&1 &
helper=$!
wait_for $kStartSeconds answers_test || fail "no answer on port $kPort"
connected() {
  answers_test && grep -q '<connectedToItunes>1</connectedToItunes><remoteName>Studio Library<' \
    "$work/answer.txt"
}
wait_for $kConnectSeconds connected || fail "not connected: $(cat "$work/answer.txt")"
grep -q "GET /login?pairing-guid=$kPairingGuid " "$work/player.log" || fail "no login at the player"
grep -q '^resolve .*name=Studio type=_touch-able._tcp.' "$work/calls.txt" ||
  fail "the found instance was not resolved"

case_name="the program registers itself as a remote on its server's port"
registration=$(grep '^register ' "$work/calls.txt" | head -n 1)
# The TXT record, each entry its length byte and "key=value".
txt=""
for entry in DvNm=VuvarerOvozed RemV=10000 DvTy=iPod RemN=Remote txtvers=1 Pair=$kPairingGuid; do
  txt+=$(printf '%02x' ${#entry})$(printf '%s' "$entry" | od -An -tx1 | tr -d ' \n')
done
expected="register flags=0 interface=0 name=Didura Dirudiz Evivaz Odivodo type=_touch-remote._tcp."
expected+=" domain=(null) host=(null) port=$kPort txt=$txt"
[ "${registration,,}" = "${expected,,}" ] || fail "registered: $registration"

case_name="the player pairs with the program on the port it advertised"
"$tools/dacp-player" --pair-with "127.0.0.1:$kPort" > "$work/pair.txt" 2>&1 ||
  fail "$(cat "$work/pair.txt")"

case_name="the phone pairs with the passcode of the pairing window"
phone() { "$tools/phone-client" --port $kPort --timeout 10 "$@"; }
phone pair 0 phone-1 > "$work/refused.txt" || fail "no answer to a pairing request"
grep -q '<paired>0</paired>' "$work/refused.txt" || fail "paired without a passcode"
wine_run "$driver" "window $kWindowTitle" "click $kSetupPairingButton" \
  "wait-window shown Setup Pairing" "click $kNextButton" "wait $kPasscodeText shown" \
  "text $kPasscodeText" > "$work/driver.out" 2> "$work/driver.log" ||
  fail "$(cat "$work/driver.out" "$work/driver.log")"
passcode=$(sed -n "s/^text $kPasscodeText //p" "$work/driver.out")
[[ $passcode =~ ^[0-9]{4}$ ]] || fail "passcode '$passcode'"
phone pair "$passcode" phone-1 > "$work/paired.txt" || fail "no answer to the pairing"
grep -q '<paired>1</paired>' "$work/paired.txt" || fail "not paired: $(cat "$work/paired.txt")"

case_name="the paired phone logs in and its requests are forwarded"
phone login phone-1 > "$work/login.txt" || fail "no answer to the login"
head -n 1 "$work/login.txt" | grep -q '^HTTP/1.0 200 OK' || fail "login: $(head -c 200 "$work/login.txt")"
grep -q '<mlog>' "$work/login.txt" || fail "login: $(head -c 400 "$work/login.txt")"
phone login phone-2 > "$work/denied.txt"
[ "$(sed -n '$p' "$work/denied.txt")" = denied ] || fail "an unpaired phone: $(cat "$work/denied.txt")"
phone get "/ctrl-int/1/getproperty?properties=dmcp.volume&session-id=1000" > "$work/volume.txt" ||
  fail "no answer to a forwarded request"
tr -d ' \r\n' < "$work/volume.txt" | grep -q '<cmgt>.*<mstt[^>]*>200</mstt>.*<cmvo[^>]*>50</cmvo>' ||
  fail "converted: $(cat "$work/volume.txt")"
# Unconverted, the player's bytes come whole, also a reply of many reads.
phone raw "/databases/1/containers/1/items?meta=dmap.itemname" > "$work/items.bin" ||
  fail "no answer to a forwarded request"
curl -s --max-time 10 "http://127.0.0.1:$player_port/databases/1/containers/1/items?meta=dmap.itemname&decode=0" \
  > "$work/direct.bin"
[ "$(stat -c %s "$work/direct.bin")" -gt 16384 ] || fail "the player's reply is too short"
cmp -s "$work/items.bin" "$work/direct.bin" ||
  fail "forwarded $(stat -c %s "$work/items.bin") bytes, not the player's $(stat -c %s "$work/direct.bin")"

# The player's replies went to the phone from memory: nothing of the user's library on disk.
leftover=$(find "$WINEPREFIX/drive_c/users" -iname packet)
[ -z "$leftover" ] || fail "a player's reply was written to $leftover"

case_name="a player that leaves the network is let go, and logged in to again when it returns"
cp "$work/script.txt" "$work/present.txt"
: > "$work/script.txt"
disconnected() {
  answers_test && grep -q '<connectedToItunes>0</connectedToItunes><remoteName></remoteName>' \
    "$work/answer.txt"
}
# Stale after six seconds without an answer, swept at the end of a three-second browse.
wait_for 20 disconnected || fail "still connected: $(cat "$work/answer.txt")"
logins=$(grep -c '^GET /login?' "$work/player.log")
cp "$work/present.txt" "$work/script.txt"
wait_for $kConnectSeconds connected || fail "not connected again: $(cat "$work/answer.txt")"
[ "$(grep -c '^GET /login?' "$work/player.log")" -gt "$logins" ] || fail "no new login"

case_name="/kill ends the program"
wine_run "$exe" /kill >> "$work/program.log" 2>&1
ends_within 10 $helper || fail "the helper is still running"
echo "PASSED"
