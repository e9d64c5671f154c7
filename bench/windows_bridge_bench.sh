#!/usr/bin/env bash
# The bridge's cost under Wine beside the Linux program's: the same phone requests sent through the
# helper and straight to the DACP player double, alternating, and the medians compared, as
# bridge_bench does for the Linux program alone; then the sizes of the Windows program and its
# installer. The Windows program runs as the autostart starts it, finding the player through the
# scripted DNS-SD library; the Linux program headless with the player named. Both in private
# namespaces (see scripts/lib/x_session.sh), one after the other. Prints Markdown tables.
#   bench/windows_bridge_bench.sh [RUNS]       (default 200 small requests; large ones: RUNS / 20)
# Builds what it needs: build/windows (scripts/build-windows.sh configures it) and, for the Linux
# program and the doubles, build/host-tools.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib/x_session.sh
source scripts/lib/wine_prefix.sh
if [ -z "${VO_IN_PRIVATE_SESSION:-}" ]; then
  cmake --build build/host-tools --parallel 2 --target vuvarer-ovozed vo_tools > /dev/null
  cmake --build build/windows --parallel 2 --target vuvarer-ovozed dnssd_double vo_installer \
    > /dev/null
fi
enter_private_session "$0" "$@"
runs=${1:-200}
large_runs=$((runs / 20 > 3 ? runs / 20 : 3))
tools=$root/build/host-tools/tools
work=$(mktemp -d)
trap 'wineserver -k 2> /dev/null || true' EXIT
# Each program's phone server on a port of its own: the connections that one closed may linger.
readonly kLinuxPort=18911 kWindowsPort=18910

# A status property of a few dozen bytes, as the phone asks for many times a minute, and a 5 MB
# listing for anything else; status long polls are held.
printf 'cmgt\0\0\0\030mstt\0\0\0\004\0\0\0\310cmvo\0\0\0\004\0\0\0\062' > "$work/volume.dmap"
"$tools/dacp-player" --port 0 --accept-guid both --reply-bytes 5000000 \
  --fixture "/ctrl-int/1/getproperty=$work/volume.dmap" --hold /ctrl-int/1/playstatusupdate \
  > "$work/player.out" 2> /dev/null &
wait_for 10 grep -qs '^listening on ' "$work/player.out" || {
  echo "the player double did not start" >&2
  exit 1
}
player_port=$(sed -n 's/^listening on //p' "$work/player.out")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Times `runs` requests of the target through the helper and straight to the player, alternating,
# each on a connection of its own, and prints a row of medians: request, program, runs, through the
# helper, straight, added. The helper's forwarded answers are a bare body, which curl takes as
# HTTP/0.9.
compare() {
  local label=$1 program=$2 target=$3 count=$4 i
  local port=$helper_port
  for ((i = 0; i < count; i++)); do
    printf 'url = "http://127.0.0.1:%s%s"\noutput = "/dev/null"\n' "$port" "$target"
    printf 'url = "http://127.0.0.1:%s%s"\noutput = "/dev/null"\n' "$player_port" "$target"
  done > "$work/requests.conf"
  curl -s --http0.9 -H 'Connection: close' --max-time 60 -K "$work/requests.conf" \
    -w '%{local_port} %{remote_port} %{size_download} %{time_total}\n' > "$work/times.txt" || {
    echo "$label: a request failed" >&2
    exit 1
  }
  local through straight bytes
  through=$(awk -v p="$port" '$2 == p { print $4 * 1000 }' "$work/times.txt" | median)
  straight=$(awk -v p="$player_port" '$2 == p { print $4 * 1000 }' "$work/times.txt" | median)
  bytes=$(awk -v p="$port" '$2 == p { b = $3 } END { print b }' "$work/times.txt")
  awk -v l="$label" -v g="$program" -v n="$count" -v t="$through" -v s="$straight" -v b="$bytes" \
    'BEGIN { printf "| %s | %s | %d | %.3f ms (%d B) | %.3f ms | %+.3f ms |\n", l, g, n, t, b, s, t - s }'
}
compare_all() {
  compare "small reply (getproperty)" "$1" \
    "/ctrl-int/1/getproperty?properties=dmcp.volume&session-id=1000" "$runs"
  compare "5 MB reply, converted" "$1" "/databases/1/containers/1/items?meta=dmap.itemname" \
    "$large_runs"
  compare "5 MB reply, &decode=0" "$1" \
    "/databases/1/containers/1/items?meta=dmap.itemname&decode=0" "$large_runs"
}
connected() {
  curl -sf --max-time 2 "http://127.0.0.1:$helper_port/test" 2> /dev/null |
    grep -q '<connectedToItunes>1</connectedToItunes>'
}

echo "| request | program | runs | through the helper (median) | straight to the player (median) | added |"
echo "|---|---|---|---|---|---|"

# The Linux program.
make_temp_home "$work/linux"
helper_port=$kLinuxPort
printf 'Port=%s\n' $helper_port > "$settings"
"$root/build/host-tools/src/vuvarer-ovozed" --headless --player "127.0.0.1:$player_port" \
  > "$work/linux.log" 2>&1 &
linux=$!
wait_for 20 connected || {
  echo "the Linux program did not connect" >&2
  exit 1
}
compare_all "Linux"
kill $linux
wait $linux 2> /dev/null || true

# The Windows program under Wine.
start_x_server :1
make_wine_prefix "$work/windows" dnssd-service
cp build/windows/tests/dnssd_double/dnssd.dll "$WINEPREFIX/drive_c/windows/system32/dnssd.dll"
wine_run reg add 'HKCU\Software\Rurezi Vevuroda\VuvarerOvozed' /v Port /t REG_DWORD /d $kWindowsPort /f \
  > /dev/null 2>&1
printf 'service\tname=Studio\ttype=_touch-able._tcp.\thost=studio-pc.local.\tport=%s\taddress=127.0.0.1\ttxt=CtlN=Studio Library\n' \
  "$player_port" > "$work/script.txt"
VO_DNSSD_DOUBLE_SCRIPT=$(windows_path "$work/script.txt")
export VO_DNSSD_DOUBLE_SCRIPT
mkdir -p "$WINEPREFIX/drive_c/vo"
cp build/windows/src/vuvarer-ovozed.exe "$WINEPREFIX/drive_c/vo/"
helper_port=$kWindowsPort
wine_run 'C:\vo\vuvarer-ovozed.exe' /server > "$work/windows.log" 2>&1 &
wait_for 60 connected || {
  echo "the Windows program did not connect" >&2
  exit 1
}
compare_all "Windows, under Wine"

installer=$(find build/windows -maxdepth 1 -name '*Setup.exe' | head -n 1)
echo
echo "| file | size |"
echo "|---|---|"
for file in build/windows/src/vuvarer-ovozed.exe "$installer"; do
  printf '| %s | %s B (%s) |\n' "$(basename "$file")" "$(stat -c %s "$file")" \
    "$(numfmt --to=iec-i --suffix=B --format=%.2f "$(stat -c %s "$file")")"
done
