#!/usr/bin/env bash
# Installs what is missing, builds, and runs fchba-update end to end inside a
# private mount namespace (its /var is a temporary directory), showing the
# console output, the exit code and the component log of each run: the
# framework's early exits, then the simulated machine's QLogic adapter
# through self-discovery and the whole road of a run (discovery, decision,
# flash with the simulated update tool), and the calls the tool received.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The demo needs the program and the simulated machine only: no tests, no
# benchmark peers. A build directory that scripts/test.sh configured already
# keeps its configuration (and the packages it needs are there).
bash scripts/install-deps.sh build
options=()
[[ -f build/CMakeCache.txt ]] || options=(-DBUILD_TESTING=OFF -DFCHBA_BENCH=OFF)
bash scripts/build.sh build "${options[@]}"
binary=$root/build/app/fchba-update

machines=$root/sim/machines
export FCHBA_BUILD_DIR=$root/build

# Two simulated machines (sim/machines): an empty one, and qlogic-emulex, a
# QLogic adapter behind a simulated HBA API library that carries the vendor
# extension and an Emulex adapter whose management library is loaded
# directly, with a sysfs tree of both PCI devices. Each is laid over /etc,
# /usr/lib, /sys and /var inside the namespace only.
demo=$(mktemp -d /tmp/fchba-demo-XXXXXX)
trap 'rm -rf "$demo"' EXIT
sh "$machines/machine.sh" layout bare "$demo/bare"
sh "$machines/machine.sh" layout qlogic-emulex "$demo/machine"

# run MACHINE TITLE ARGS...: one run of the component on a machine.
run() {
  local machine=$1 title=$2; shift 2
  echo
  echo "=== $title: fchba-update${*:+ $*} ==="
  set +e
  sh "$machines/machine.sh" enter "$demo/$machine" "$binary" "$@"
  echo "[exit code $?]"
  set -e
}

run bare "usage" /h
run bare "no catalogue in the working directory"
cat > "$demo/bare/work/reference.xml" <<'XML'
<tessel_fchba_reference>
  <devices>
    <device>
      <type value="FC HBA"/>
      <device_id value="1077.2532.1077.015D"/>
      <model value="QLE2562"/>
      <boot value="3.00.01"/>
      <duration value="120"/>
    </device>
  </devices>
</tessel_fchba_reference>
XML
run bare "catalogue, machine without adapters"

# On the simulated machine: the catalogue lists the QLogic adapter, and the
# QLogic update tool of the working directory shows an older flash image on
# the adapter's port than the catalogue brings.
cp "$demo/bare/work/reference.xml" "$demo/machine/work/reference.xml"
cp sim/tools/orvikqlafwupdate "$demo/machine/work/"
cat > "$demo/machine/work/orvikqlafwupdate.desc" <<'DESC'
inventory: HBA Instance    : 0
inventory:   Adapter Model : QLE2562
inventory: Flash Image     : 2.05.00
inventory: Port Name       : 21-00-00-1B-32-0A-0B-0C
inventory:
exit: 0
DESC

run machine "simulated QLogic and Emulex adapters, self-discovery" /d report.xml
echo
echo "=== report.xml ==="
cat "$demo/machine/work/report.xml"

run machine "the road of one run: discovery, decision (upgrade), flash"

echo
echo "=== /var/zelt/Component.log of the simulated machine (the tool's output appended by the shell) ==="
cat "$demo/machine/var/zelt/Component.log"
echo
echo "=== calls the update tool received ==="
cat "$demo/machine/work/orvikqlafwupdate.calls"
