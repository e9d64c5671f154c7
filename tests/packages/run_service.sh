#!/usr/bin/env bash
# Runs the installed helper as its system service would, inside the private network, mount and
# process namespaces that check_packages.sh makes: the unit's user, umask, environment and
# folders, a read-only system, a private /tmp and no home folders. Then asks it what an
# administrator and a phone would: "/test" over loopback, --status and --pair as a member of the
# service's group, and --status as a user outside it. Prints the helper's resident memory.
# Usage: run_service.sh UNIT_FILE
set -euo pipefail
# Read first: the file may lie where the fresh file systems below go.
unit=$(cat "$1")

# The value of a setting of the unit's; every line of it with --all.
setting() {
  if [ "${2:-}" = --all ]; then
    sed -n "s/^$1=//p" <<<"$unit"
  else
    sed -n "s/^$1=//p" <<<"$unit" | tail -n 1
  fi
}
# systemd's specifiers for a system unit's folders.
expand() {
  sed -e 's|%S|/var/lib|g; s|%C|/var/cache|g; s|%t|/run|g; s|%L|/var/log|g'
}
fail() {
  echo "run_service: $*" >&2
  [ -f /run/check/errors ] && sed 's/^/  helper: /' /run/check/errors >&2
  exit 1
}

ip link set lo up
ip link set lo multicast on
# The service's folders on fresh file systems, as systemd makes them for the unit; /var/lib,
# /var/cache and /var/log of this namespace only.
for base in /run /var/lib /var/cache /var/log; do
  mount -t tmpfs -o mode=0755 tmpfs "$base"
done
mkdir -m 0755 /run/check
user=$(setting User)
group=$(setting Group)
declare -A bases=([State]=/var/lib [Cache]=/var/cache [Logs]=/var/log [Runtime]=/run)
for kind in State Cache Logs Runtime; do
  folder=${bases[$kind]}/$(setting ${kind}Directory)
  install -d -m "$(setting ${kind}DirectoryMode)" -o "$user" -g "$group" "$folder"
done
# PrivateTmp, ProtectHome and ProtectSystem=strict.
mount -t tmpfs -o mode=1777 tmpfs /tmp
for home in /home /root; do
  mount -t tmpfs -o ro,mode=0755 tmpfs "$home"
done
mount -o remount,bind,ro /

# The unit's environment, besides what systemd gives every service.
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin HOME=/var/lib/"$user"
  USER="$user" LOGNAME="$user")
while read -r line; do
  read -r -a assignments <<<"$line"
  environment+=("${assignments[@]}")
done < <(setting Environment --all | expand)
read -r -a command <<<"$(setting ExecStart)"

umask "$(setting UMask)"
setpriv --reuid="$user" --regid="$group" --init-groups --no-new-privs --inh-caps=-all \
  --bounding-set=-all env -i "${environment[@]}" "${command[@]}" 2>/run/check/errors &
helper=$!
umask 0022

# Its DNS-SD library comes through the run path: the environment names none.
announced="Announced to players through its own mDNS responder"
for _ in $(seq 100); do
  grep -q "$announced" /run/check/errors && break
  kill -0 $helper 2>/dev/null || fail "the helper ended at start"
  sleep 0.1
done
grep -q "$announced" /run/check/errors || fail "the helper did not announce itself in 10 s"
grep -q "listening on port 8910" /run/check/errors || fail "the helper does not listen on 8910"

test=$(curl --silent --show-error --max-time 5 http://127.0.0.1:8910/test) ||
  fail "/test was not answered"
[[ $test == "<testResponse><paired>"*"</testResponse>"* ]] || fail "/test answered: $test"

# An administrator in the service's group, with no helper of their own and no runtime folder.
# Usage: as_nobody GROUPS_OPTION PROGRAM_ARGUMENT
as_nobody() {
  setpriv --reuid=nobody --regid=nogroup "$1" env -i PATH=/usr/bin HOME=/nonexistent \
    "${command[0]}" "$2"
}
status=$(as_nobody --groups="$group" --status) || fail "--status of a member failed"
grep -q "^Player: " <<<"$status" || fail "--status of a member answered: $status"
passcode=$(as_nobody --groups="$group" --pair) || fail "--pair of a member failed"
[[ $passcode =~ [0-9]{4} ]] || fail "--pair of a member answered: $passcode"
if refused=$(as_nobody --clear-groups --status 2>&1); then
  fail "--status of a user outside the group was answered: $refused"
fi
grep -q "closed to you" <<<"$refused" || fail "--status outside the group said: $refused"

echo "resident memory of the service's helper: $(awk '/VmRSS/ {print $2, $3}' /proc/$helper/status)"
kill -TERM $helper
wait $helper || fail "the helper ended with $? on SIGTERM"
[ ! -e "/run/$(setting RuntimeDirectory)/vuvarer-ovozed.sock" ] || fail "the socket stayed"
echo "the service's command line ran as $user: /test, --status and --pair answered"
