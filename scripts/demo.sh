#!/usr/bin/env bash
# Installs what is missing, builds, and runs fchba-update end to end against
# the simulated machine: one QLogic adapter behind a simulated HBA API
# library listed in /etc/hba.conf, the simulated QLogic management library
# in /usr/lib, a PCI tree over /sys, and a working directory with the
# catalogue and the simulated update tool orvikqlafwupdate, whose inventory
# shows an older flash image than the catalogue brings. Every run happens in
# a private mount namespace: /var, /etc, /usr/lib and /sys are the demo's
# own there, and nothing of the machine's is changed. Shows the console
# output and the exit code of each run, the self-discovery report, the
# component log and the calls the tool received.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build
binary=$root/build/app/fchba-update
hbaapi=$root/build/sim/hbaapi/libsimhbaapi.so
qlsdm=$root/build/sim/mgmt/libqlsdm.so

demo=$(mktemp -d /tmp/fchba-demo-XXXXXX)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo"/{var,work,sys} "$demo"/etc/{upper,work} "$demo"/lib/{upper,work}

# The machine: one adapter, its first port and its PCI location.
printf 'qlogic\t/usr/lib/libsimql.so\n' > "$demo/etc/upper/hba.conf"
cp "$hbaapi" "$demo/lib/upper/libsimql.so"
cat > "$demo/lib/upper/libsimql.so.desc" <<'DESC'
adapter qlogic-0
model QLE2562
nodewwn 20:00:00:1b:32:0a:0b:0c
port
portwwn 21:00:00:1b:32:0a:0b:0c
DESC
cp "$qlsdm" "$demo/lib/upper/libqlsdm.so"
cat > "$demo/lib/upper/libqlsdm.so.desc" <<'DESC'
adapter qlogic-0
nodewwn 20:00:00:1b:32:0a:0b:0c
subsystem 0x015d1077
pci 0 5 0
DESC
echo "0000:05:00.0 1077 2532 1077 015d" | bash sim/sysfs/make-sysfs-tree.sh "$demo/sys"

# The working directory: the catalogue, the tool and what its inventory says.
cat > "$demo/work/reference.xml" <<'XML'
<tessel_fchba_reference>
  <devices>
    <device>
      <type value="QLogic FC HBA"/>
      <device_id value="1077.2532.1077.015D"/>
      <model value="QLE2562"/>
      <boot value="3.10"/>
      <duration value="120"/>
    </device>
  </devices>
</tessel_fchba_reference>
XML
cp sim/tools/orvikqlafwupdate "$demo/work/"
cat > "$demo/work/orvikqlafwupdate.desc" <<'DESC'
inventory: HBA Instance    : 0
inventory:   Adapter Model : QLE2562
inventory: Flash Image     : 3.05
inventory: Port Name       : 21-00-00-1B-32-0A-0B-0C
inventory:
exit: 0
DESC

# run TITLE ARGS...: one run of the component in the namespace.
run() {
  local title=$1; shift
  echo
  echo "=== $title: fchba-update${*:+ $*} ==="
  set +e
  unshare -m --propagation private sh -c '
    demo=$1; shift
    mount --bind "$demo/var" /var &&
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$demo/etc/upper,workdir=$demo/etc/work" /etc &&
    mount -t overlay overlay -o "lowerdir=/usr/lib,upperdir=$demo/lib/upper,workdir=$demo/lib/work" /usr/lib &&
    mount --bind "$demo/sys" /sys &&
    cd "$demo/work" && exec "$@"' \
    sh "$demo" "$binary" "$@"
  echo "[exit code $?]"
  set -e
}

run "self-discovery: the adapter, its active version and the action" /d report.xml
echo
echo "=== report.xml ==="
cat "$demo/work/report.xml"
run "the road of one run: discovery, decision (upgrade), flash"

echo
echo "=== /var/zelt/Component.log (the tool's output appended by the shell) ==="
cat "$demo/var/zelt/Component.log"
echo
echo "=== calls the update tool received ==="
cat "$demo/work/orvikqlafwupdate.calls"
