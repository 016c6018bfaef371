#!/usr/bin/env bash
# The main job on a simulated controller: the time-synchronization manager
# (kzm_sim with the engine stand-in) loads the 802.1AS time-reference plug-in
# libtr_gptp, which starts the 802.1AS daemon (the simulated 8021as_wrapper) from
# its fixed path; the daemon's time adjustments, quality reports and metadata
# travel over the trsubproc RPC service into the manager, which prints each one.
# After a few seconds the manager stops and finalizes the instance.
#
# Installs what it needs (Debian), builds, then runs inside a private mount
# namespace over a fixture tree made in a temporary directory (needs root).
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
cmake --build "$build" -j "$(nproc)" --target kzm_sim >/dev/null

fixture=$(mktemp -d /tmp/hasket-demo.XXXXXX)
trap 'rm -rf "$fixture"' EXIT

# The controller's product tree: the daemon at its fixed path, the plug-in's
# description file, and the manager's configuration file.
chronel=$fixture/usr/local/hasket/share/Chronel
mkdir -p "$chronel/TimeReferences" "$fixture/usr/local/hasket/sim"
install -m 755 "$build/sim/kzm/8021as_wrapper" "$chronel/TimeReferences/8021as_wrapper"
cat > "$chronel/TimeReferences/tr_gptp.json" <<JSON
{
   "timeReferenceType": "IEEE 802.1AS-2011",
   "library": "$root/$build/gptp/plugin/libtr_gptp.so"
}
JSON
kzm_json=$fixture/kzm.json
cat > "$kzm_json" <<JSON
{
   "timeReferences": {
      "IEEE 802.1AS-2011_1": {
         "defaults": "/usr/local/hasket/share/Chronel/TimeReferences/tr_gptp.json",
         "priority": 1,
         "protocolConfig": {
            "interface": "eth0",
            "neighborPropDelayThreshold": "800",
            "logAnnounceInterval": 0,
            "logSyncInterval": -3,
            "priority1": 246,
            "priority2": 247
         }
      }
   },
   "timeKeeper": {},
   "servo": {},
   "disabled": {}
}
JSON

echo "== the manager's configuration ($kzm_json)"
cat "$kzm_json"; echo
echo "== running the simulated controller for ${DEMO_SECONDS:-6} s"
status=0
sim/controller/in-fixture.sh "$fixture" "$build/sim/kzm/kzm_sim" --kzm-json "$kzm_json" \
  --seconds "${DEMO_SECONDS:-6}" || status=$?
if [ "$status" = 77 ]; then
  echo "demo: needs root and a private mount namespace (unshare -m)" >&2
fi
exit "$status"
