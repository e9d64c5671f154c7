#!/usr/bin/env bash
# Builds the Debian packages, checks them with lintian, installs each with dpkg (the desktop one
# replacing the headless one) and runs the installed program: --version, --help, the unit through
# systemd-analyze, and the service's command line with the unit's user and environment inside a
# private network (run_service.sh). Whatever happens, the packages are purged at the end, and the
# service's user and group removed when this check made them. Needs root.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "packages: skipped, installing them and making namespaces needs root"
  exit 0
fi
here=tests/packages
scripts/package.sh

if getent passwd vuvarer-ovozed >/dev/null || getent group vuvarer-ovozed >/dev/null; then
  made_user=no
else
  made_user=yes
fi
undo() {
  dpkg --purge vuvarer-ovozed vuvarer-ovozed-headless >/dev/null 2>&1 || true
  if [ "$made_user" = yes ]; then
    userdel vuvarer-ovozed 2>/dev/null || true
    groupdel vuvarer-ovozed 2>/dev/null || true
  fi
}
trap undo EXIT
trap 'exit 1' INT TERM HUP

unit=/usr/lib/systemd/system/vuvarer-ovozed.service
version=$(sed -n 's/^project(VuvarerOvozed VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for package in vuvarer-ovozed-headless vuvarer-ovozed; do
  deb=build/packages/${package}_${version}_$(dpkg --print-architecture).deb
  echo "== $package: $(du -k "$deb" | cut -f1) KiB"
  # Errors fail the check; warnings and notes are shown.
  lintian --pedantic --display-info "$deb" 2>&1 | grep -v "root privileges" || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian: errors in $deb"; exit 1; }

  dpkg -i "$deb" >/dev/null
  [ "$(vuvarer-ovozed --version)" = "vuvarer-ovozed $version" ]
  vuvarer-ovozed --help | grep -q "^Usage: vuvarer-ovozed"
  if [ -e /etc/systemd/system/multi-user.target.wants/vuvarer-ovozed.service ]; then
    echo "installing enabled the service"
    exit 1
  fi
  systemd-analyze verify "$unit"
  systemd-analyze security --offline=yes "$unit" | tail -n 1
  unshare --net --mount --pid --fork --mount-proc --propagation private \
    "$here/run_service.sh" "$unit"
done
if [ "$(dpkg-query -W -f='${db:Status-Status}' vuvarer-ovozed-headless)" = installed ]; then
  echo "the headless package stayed beside the desktop package"
  exit 1
fi
echo "packages: built, lintian clean of errors, installed, ran"
