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

bash scripts/install-deps.sh
bash scripts/build.sh build
binary=$root/build/app/fchba-update

demo=$(mktemp -d /tmp/fchba-demo-XXXXXX)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/var" "$demo/work"

# run TITLE ARGS...: one run of the component in the namespace. With
# machine=1 the simulated machine (below) is laid over /etc, /usr/lib and /sys.
run() {
  local title=$1; shift
  echo
  echo "=== $title: fchba-update${*:+ $*} ==="
  set +e
  unshare -m --propagation private sh -c '
    d=$1; machine=$2; shift 2
    mount --bind "$d/var" /var || exit 1
    if [ "$machine" = 1 ]; then
      mount -t overlay overlay -o lowerdir=/etc,upperdir="$d/etc/up",workdir="$d/etc/work" /etc &&
      mount -t overlay overlay -o lowerdir=/usr/lib,upperdir="$d/lib/up",workdir="$d/lib/work" /usr/lib &&
      mount --bind "$d/sys" /sys || exit 1
    fi
    cd "$d/work" && exec "$@"' \
    sh "$demo" "${machine:-0}" "$binary" "$@"
  echo "[exit code $?]"
  set -e
}

run "usage" /h
run "no catalogue in the working directory"
cat > "$demo/work/reference.xml" <<'XML'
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
run "catalogue, machine without adapters"

# The simulated machine (sim/): a QLogic adapter behind a simulated HBA API
# library that carries the vendor extension, an Emulex adapter whose
# management library is loaded directly, and a sysfs tree with both PCI
# devices; laid over /etc, /usr/lib and /sys inside the namespace only.
sim=$root/build/sim
mkdir -p "$demo/etc/up" "$demo/etc/work" "$demo/lib/up" "$demo/lib/work" "$demo/sys"
cp "$sim/hbaapi/libsimhbaapi_ext.so" "$demo/lib/up/libqlsdm.so"
cat > "$demo/lib/up/libqlsdm.so.desc" <<'DESC'
adapter qlogic-QLE2562-0
model QLE2562
nodewwn 20:00:00:1b:32:0a:0b:0c
firmware 7.03.00
optionrom 3.21
subsystem 0x015d1077
pci 0000 0b 1
port
portwwn 21:00:00:1b:32:0a:0b:0c
DESC
cp "$sim/hbaapi/libsimhbaapi.so" "$demo/lib/up/libelxhbaapi.so"
cat > "$demo/lib/up/libelxhbaapi.so.desc" <<'DESC'
adapter Emulex-LPe12002
model LPe12002
nodewwn 20:00:00:00:c9:aa:bb:cc
port
portwwn 10:00:00:00:c9:aa:bb:cc
DESC
cp "$sim/mgmt/libemsdm.so" "$demo/lib/up/libemsdm.so"
cat > "$demo/lib/up/libemsdm.so.desc" <<'DESC'
adapter e0
nodewwn 20:00:00:00:c9:aa:bb:cc
subsystem 0xf10010df
pci 0000 05 0
DESC
printf 'qla\t/usr/lib/libqlsdm.so\nelx\t/usr/lib/libelxhbaapi.so\n' > "$demo/etc/up/hba.conf"
bash sim/sysfs/make-sysfs-tree.sh "$demo/sys" <<'DEVICES'
0000:0b:00.1 1077 2532 1077 015d
0000:05:00.0 10df f100 10df f100
DEVICES
# The QLogic update tool of the working directory; its inventory shows an
# older flash image on the adapter's port than the catalogue brings.
cp sim/tools/orvikqlafwupdate "$demo/work/"
cat > "$demo/work/orvikqlafwupdate.desc" <<'DESC'
inventory: HBA Instance    : 0
inventory:   Adapter Model : QLE2562
inventory: Flash Image     : 2.05.00
inventory: Port Name       : 21-00-00-1B-32-0A-0B-0C
inventory:
exit: 0
DESC

machine=1 run "simulated QLogic and Emulex adapters, self-discovery" /d report.xml
echo
echo "=== report.xml ==="
cat "$demo/work/report.xml"

machine=1 run "the road of one run: discovery, decision (upgrade), flash"

echo
echo "=== /var/zelt/Component.log (the tool's output appended by the shell) ==="
cat "$demo/var/zelt/Component.log"
echo
echo "=== calls the update tool received ==="
cat "$demo/work/orvikqlafwupdate.calls"
