#!/usr/bin/env bash
# The helper against a real DACP player (libdmapsharing), inside a private network and mount
# namespace: D-Bus and avahi-daemon on the namespace's loopback only, so no multicast leaves it.
# The player finds the helper's own announcement and pairs with it; the helper finds the player,
# logs in to it; a phone then pairs with the helper, logs in and has a request forwarded to the
# player.
# Usage: libdmapsharing_peer_test.sh HELPER PHONE_CLIENT PLAYER AVAHI_CONF
# Exit 77 (skipped) where no private namespace can be made (not root).
set -u
helper=$1 phone=$2 player=$3 conf=$4

if [ -z "${VO_IN_NAMESPACE:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare -n -m --propagation private true 2>/dev/null; then
    echo "SKIPPED: needs root to make a private network namespace"
    exit 77
  fi
  VO_IN_NAMESPACE=1 exec unshare -n -m --propagation private "$0" "$@"
fi

work=$(mktemp -d)
pids=()
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ "${passed:-0}" != 1 ]; then
    for f in "$work"/*.log; do echo "--- $f"; tail -n 30 "$f"; done
  fi
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*"; exit 1; }
# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

ip link set lo up && ip link set lo multicast on || fail "loopback set-up"
mount -t tmpfs tmpfs /run && mkdir -p /run/dbus /run/avahi-daemon || fail "tmpfs on /run"
dbus-daemon --system --fork --print-pid > "$work/dbus.pid" || fail "dbus-daemon"
pids+=("$(cat "$work/dbus.pid")")
avahi-daemon --no-chroot --no-drop-root --no-rlimits -f "$conf" > "$work/avahi.log" 2>&1 &
pids+=($!)
wait_for 10 avahi-daemon --check || fail "avahi-daemon did not start"

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
  XDG_RUNTIME_DIR=$work/run TEMP=$work/tmp
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TEMP"
"$helper" --headless > "$work/helper.log" 2>&1 &
pids+=($!)
wait_for 10 "$helper" --status > /dev/null || fail "the helper did not start"

LIBDMAPSHARING_ENABLE_LOCAL=1 "$player" 4321 > "$work/player.log" 2>&1 &
pids+=($!)

paired() { grep -q "remote-paired .* connected=1" "$work/player.log"; }
wait_for 30 paired || fail "the player did not pair with the helper"
grep -q "add-guid 0x72188438742742C8" "$work/player.log" || fail "the player stored another GUID"
found() { "$helper" --status | grep -q "Active: .*peertest  127.0.0.1:3689  present"; }
wait_for 15 found || fail "the helper did not find the player: $("$helper" --status)"
# Paired, the helper counts the player as connected; it logs in when a phone does.
connected() { "$helper" --status | grep -q "^Player: Connected"; }
wait_for 15 connected || fail "the helper does not report the player connected"

passcode=$("$helper" --pair) || fail "--pair"
answer=$("$phone" --port 8910 pair "$passcode" phone-1) || fail "phone pairing: no answer"
grep -q "<paired>1</paired>" <<< "$answer" || fail "phone pairing refused: $answer"

answer=$("$phone" --port 8910 login phone-1) || fail "phone login: no answer"
grep -q "<mlog>" <<< "$answer" || fail "phone login: no converted login reply: $answer"
grep -q "lookup-guid 0x72188438742742C8 allow" "$work/player.log" || fail "the player refused the login"
session=$(sed -n 's/.*<mlid indent="1" expected_length="4">\([0-9]*\)<.*/\1/p' <<< "$answer")
[ -n "$session" ] || fail "no session id in the login reply: $answer"

answer=$("$phone" --port 8910 get "/ctrl-int/1/getproperty?properties=dmcp.volume&session-id=$session") \
  || fail "forwarded request: no answer"
grep -q "<cmgt>" <<< "$answer" || fail "forwarded request: no converted player reply: $answer"
grep -q '<cmvo indent="1" expected_length="4">42</cmvo>' <<< "$answer" \
  || fail "forwarded request: not the player's volume: $answer"

passed=1
echo "1 passed, 0 failed"
