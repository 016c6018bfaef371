#!/usr/bin/env bash
# The main job on a simulated controller: first the configuration generator
# scaffin writes the manager's configuration file "kzm.json" from the installed
# plug-ins and the controller's I210 interfaces, lists and edits its instances;
# then the time-synchronization manager
# (kzm_sim with the engine stand-in) loads the 802.1AS time-reference plug-in
# libtr_gptp, which starts the 802.1AS daemon (the simulated 8021as_wrapper) from
# its fixed path; the daemon's time adjustments, quality reports and metadata
# travel over the trsubproc RPC service into the manager, which prints each one;
# an application reads the grandmaster identity, MAC and port state back through
# the status query library and its wrapper.
# After a few seconds the manager stops and finalizes the instance.
# Then the explorer side of the cable story: the configuration explorer (a test
# host) loads the cable UI provider, creates a cable through its wizard and adds a
# device from the cable's context menu; the cable expert in the same process tells
# the host, and a device driver's registration through the device connection
# library programs the cable's bus with its line masks.
# Then the host side of the cable story: the system-configuration host (kova-host)
# loads the installed cable SDK libqvckovau and its cable expert; another process
# (yxs-sim) creates a cable, renames it and changes its line reservation, and the
# host prints each notification it receives; a line-mask save through the expert
# makes the device connection library libqvpkovau program the cable's
# interconnect bus, whose two line masks are printed.
#
# Installs what it needs (Debian), builds, then runs inside a private mount
# namespace over a fixture tree made in a temporary directory (needs root). A
# part that cannot be shown (no such namespace, for instance) is named with the
# reason on one line at the end, and the demo exits non-zero.
#
# Environment: DEMO_SECONDS (default 6) how long the manager runs;
#              QV_SIM_8021AS_PERIOD_MS (default 1000) the daemon's report period.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh

build=build/demo
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
echo "== building (in $build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tr_gptp scaffin kzm_sim sim_8021as_wrapper qvtrgptp_probe qvkovauiu_explorer_demo \
  qvckovau qvkovadd qvpkovau kova-host yxs-sim devlibs yxs_dictionaries >/dev/null

fixture=$(mktemp -d /tmp/hasket-demo.XXXXXX)
trap 'rm -rf "$fixture"' EXIT

# The controller's product tree as installed: the 802.1AS plug-in with the
# product's own description file (which names the library in TimeReferences) and
# scaffin. Beside it the outside components' parts: the daemon (a stand-in) at
# its fixed path, a timekeeper and a servo library (only listed by scaffin, never
# loaded here), and one network interface on an Intel I210 (eth0) beside one that
# is not (eth1).
for component in tr_gptp scaffin; do
  DESTDIR=$fixture cmake --install "$build" --prefix /usr/local/hasket --component "$component" >/dev/null
done
chronel=$fixture/usr/local/hasket/share/Chronel
mkdir -p "$chronel/TimeKeepers" "$chronel/Servos" "$fixture/usr/local/hasket/sim"
install -m 755 "$build/sim/kzm/8021as_wrapper" "$chronel/TimeReferences/8021as_wrapper"
: > "$chronel/TimeKeepers/libkzm_timekeeper.so"
: > "$chronel/Servos/libkzm_servo.so"
mkdir -p "$fixture/sys/class/net"
for dev in eth0:0x1533 eth1:0x10d3; do
  name=${dev%%:*} id=${dev#*:}
  pci=$fixture/devices/pci0000:00/0000:00:1c.0/$name
  mkdir -p "$pci/net/$name"
  printf '0x8086\n' > "$pci/vendor"
  printf '%s\n' "$id" > "$pci/device"
  ln -s "$pci" "$pci/net/$name/device"
  ln -s "$pci/net/$name" "$fixture/sys/class/net/$name"
done

# Every part runs on the simulated controller, in a private mount namespace over
# the fixture: where none can be made, nothing can be shown. A part that cannot be
# shown is named, with the reason, on one line at the end, and the demo fails.
not_shown=()
if ! why=$(sim/controller/in-fixture.sh "$fixture" /bin/true 2>&1); then
  echo "demo: not shown: the time synchronization, the explorer side and the host side of the cable story (${why#SKIP: })" >&2
  exit 77
fi

# scaffin runs inside the fixture with the engine stand-in on the library path
# (it loads the engine before a plug-in to read the plug-in's option document).
kzm_json=$fixture/kzm.json
scaffin() {
  echo "\$ scaffin $*"
  sim/controller/in-fixture.sh "$fixture" /usr/bin/env LD_LIBRARY_PATH="$root/$build/sim/kzm" \
    /usr/local/hasket/bin/scaffin --kzmJsonFile "$kzm_json" "$@"
}
status=0
echo "== generating the manager's configuration with scaffin"
scaffin || status=$?
[ "$status" = 0 ] || exit "$status"
scaffin --listTRInstances
scaffin --setTRSelectionPriority "IEEE 802.1AS-2011_1" 1
scaffin --setTRProtocolConfig "IEEE 802.1AS-2011_1" priority1 250
scaffin --getTRProtocolConfig "IEEE 802.1AS-2011_1"

echo "== the manager's configuration ($kzm_json)"
cat "$kzm_json"; echo
echo "== running the simulated controller for ${DEMO_SECONDS:-6} s"
status=0
probe_out=$fixture/probe.txt
# Inside the namespace: the manager in the background and, beside it, an
# application (qvtrgptp_probe) that waits, at most as long as the manager runs,
# until the port reports PTP_SLAVE (9), and keeps what the status query library
# libqvtrgptp_api and its wrapper (status8021AS) answered through the manager's
# client libraries (stand-ins).
sim/controller/in-fixture.sh "$fixture" /bin/bash -c '
  "$1" --kzm-json "$2" --seconds "$3" & manager=$!
  "$4" "IEEE 802.1AS-2011_1" $(( $3 * 1000 )) 9 > "$5"; probe=$?
  wait "$manager"; manager_status=$?
  [ "$manager_status" = 0 ] || exit "$manager_status"
  exit "$probe"' demo "$build/sim/kzm/kzm_sim" "$kzm_json" "${DEMO_SECONDS:-6}" \
  "$build/gptp/query/tests/qvtrgptp_probe" "$probe_out" || status=$?
if [ -s "$probe_out" ]; then
  echo "== what an application read for IEEE 802.1AS-2011_1 while the manager ran"
  sed -n -e 's/^gmId=/   grandmaster clock identity (qvtrgptp_getGmId):      /p' \
         -e 's/^gmMacAddress=/   grandmaster MAC address (qvtrgptp_getGmMacAddress): /p' \
         -e 's/^portState=/   port state (qvtrgptp_getPortState):                 /p' \
         -e 's/^status8021AS=/   status8021AS returned /p' \
         -e 's/^isSelected=/      isSelected:  /p' -e 's/^offsetNanos=/      offsetNanos: /p' \
         -e 's/^wrapperPortState=/      portState:   /p' -e 's/^wrapperGmId=/      gmId:        /p' \
         -e 's/^wrapperGmMac=/      gmMac:       /p' "$probe_out"
fi
if [ "$status" != 0 ]; then
  echo "demo: failed (status $status)" >&2
  exit "$status"
fi

echo "== the explorer side of the cable story"
# The program puts itself on a simulated controller whose storage directory file
# names the storage stand-in, and prints each step.
explorer_out=$fixture/explorer.txt
"$build/ui/cable_provider/tests/qvkovauiu_explorer_demo" --gtest_brief=1 > "$explorer_out" 2>&1 || status=$?
grep -E '^(==|   )' "$explorer_out" | sed -e 's/^==/  ==/' || true
skipped=$(sed -n 's/^\[  SKIPPED \] *//p' "$explorer_out" | head -n 1)
if [ -n "$skipped" ]; then
  not_shown+=("the explorer side of the cable story (${skipped})")
fi
if [ "$status" != 0 ]; then
  cat "$explorer_out" >&2
  echo "demo: the explorer side failed (status $status)" >&2
fi

echo "== the host side of the cable story: the host loads the cable expert from libqvckovau.so"
# The cable libraries installed into the product tree; the storage stand-in at the
# controller's fixed directory file, its data in the fixture; the platform
# libraries (stand-ins) and the recording outside data-acquisition library on the
# library path.
DESTDIR=$fixture cmake --install "$build" --prefix /usr/local/hasket --component cable >/dev/null
mkdir -p "$fixture/etc/hasket/yxs64" "$fixture/yxs-data"
echo "$root/$build/sim/yxs" > "$fixture/etc/hasket/yxs64/yxs64.dir"
export YXS_SIM_DATA=$fixture/yxs-data YXS_SIM_POLL_MS=10
mkfifo "$fixture/host.in" "$fixture/host.out"
LD_LIBRARY_PATH="$root/$build/sim/devlibs/smpfu:/usr/local/hasket/lib:$root/$build/sim/pal" \
  sim/controller/in-fixture.sh "$fixture" "$build/sim/host/kova-host" /usr/local/hasket/lib/libqvckovau.so \
  < "$fixture/host.in" > "$fixture/host.out" &
host=$!
exec 3> "$fixture/host.in" 4< "$fixture/host.out"
# ask <command> [lines]: sends a command to the host and prints its answer.
ask() {
  echo "host> $1"
  echo "$1" >&3
  local line i
  for ((i = 0; i < ${2:-1}; i++)); do
    read -r -t 20 line <&4 || { echo "demo: the host did not answer" >&2; exit 1; }
    echo "      $line"
  done
}
tool() {
  echo "\$ yxs-sim $*"
  "$build/sim/yxs/yxs-sim" "$@" | sed 's/^/      /'
}
read -r -t 20 line <&4 && echo "      $line"   # null-out: the export refuses a null out pointer
read -r -t 20 line <&4 && echo "      $line"   # ready
ask "names 0 0"
tool create-cable Left
cable=$("$build/sim/yxs/yxs-sim" list | awk '$NF == "Left" {print $1}')
ask "notices 1 10000"
tool rename "$cable" Right
ask "notices 2 10000"
tool reserve "$cable" 0x3
ask "notices 3 10000"
ask "alias $cable"
echo "   a line-mask save through the expert, on a cable with an interconnect bus:"
echo "bus $cable" >&3
ask "save-mask $cable 0x81"
ask "masks $cable"
ask "device-calls"
ask "notices 4 10000"
tool list
ask "quit"
exec 3>&- 4<&-
wait "$host"

if [ ${#not_shown[@]} -gt 0 ]; then
  printf -v joined '%s; ' "${not_shown[@]}"
  echo "demo: not shown: ${joined%; }" >&2
  [ "$status" != 0 ] || status=77
fi
exit "$status"
