#!/usr/bin/env bash
# bench-scale.sh [REPETITIONS]: the scale benchmark of one whole run (see
# bench/scale_bench.cpp). FCHBA_BENCH_ADAPTERS and FCHBA_BENCH_DEVICES change
# the machine's size (default 64 and 10,000). Builds it in build-bench, lays out a simulated
# machine of 64 QLogic adapters, a catalogue of 10,000 devices and a tool
# inventory of 320 lines in a temporary directory, and runs the benchmark in
# a private mount namespace over it (/etc, /usr/lib, /sys and /var are the
# directory's; the machine's own are never changed). Prints the time split
# and the whole runs as Markdown tables. Needs root. Exits non-zero when a
# whole run's own processor time misses its goal. FCHBA_BENCH_BASELINE names
# another build of fchba-update (for instance an earlier commit's) whose
# whole runs alternate with this one's, side by side on the same machine.
# To find where the time goes, FCHBA_BENCH_WRAPPER
# names a command to run the benchmark under, for example
# FCHBA_BENCH_WRAPPER="perf record -g -o /tmp/scale.perf".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-bench
repetitions=${1:-5}

[[ $(id -u) == 0 ]] || { echo "bench-scale.sh needs root for a mount namespace" >&2; exit 2; }
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF -DFCHBA_BENCH=ON >/dev/null
cmake --build "$dir" --target scale_bench fchba-update simhbaapi_ext -j4 >/dev/null

# Sizes of the machine; other sizes show how the time grows. At most 64
# adapters: the HBA API's adapter table holds no more.
readonly adapters=${FCHBA_BENCH_ADAPTERS:-64}
readonly catalogue_devices=${FCHBA_BENCH_DEVICES:-10000}
# Adapters the catalogue lists (the last seven in eight); the others match
# nothing and make every lookup scan the whole catalogue twice.
readonly listed=$((adapters * 7 / 8))

machine=$(mktemp -d /tmp/fchba-scale-XXXXXX)
trap 'rm -rf "$machine"' EXIT
mkdir -p "$machine"/{etc,usr-lib,sys,var,work} "$machine"/overlay/{etc,usr-lib}

# The QLogic HBA API library, which is also its management library, with
# every adapter, its port and PCI location; the sysfs tree of the same.
library=$machine/usr-lib/libqlsdm.so
cp "$dir/sim/hbaapi/libsimhbaapi_ext.so" "$library"
printf 'qla2xxx\t/usr/lib/libqlsdm.so\n' > "$machine/etc/hba.conf"
: > "$library.desc"
: > "$machine/pci-devices"
for ((i = 0; i < adapters; i++)); do
  printf -v byte '%02x' "$i"
  printf 'adapter qlogic-%d\nnodewwn 20:00:00:1b:32:00:00:%s\nsubsystem 0x%04x1077\npci 0 %x 0\nport\nportwwn 21:00:00:1b:32:00:00:%s\n' \
    "$i" "$byte" "$((0x100 + i))" "$((0x10 + i))" "$byte" >> "$library.desc"
  printf '0000:%02x:00.0 1077 2532 1077 %04x\n' "$((0x10 + i))" "$((0x100 + i))" >> "$machine/pci-devices"
done
bash "$root/sim/sysfs/make-sysfs-tree.sh" "$machine/sys" < "$machine/pci-devices"

# The catalogue: other vendors' devices first, the adapters' at the end.
{
  echo '<tessel_fchba_reference>'
  echo '  <devices>'
  for ((n = 0; n < catalogue_devices - listed; n++)); do
    printf '    <device><type value="QLogic FC HBA"/><device_id value="10DF.F100.10DF.%04X"/><model value="LPe%d"/><boot value="2.%d"/><duration value="120"/></device>\n' "$n" "$n" "$n"
  done
  for ((i = adapters - listed; i < adapters; i++)); do
    printf '    <device><type value="QLogic FC HBA"/><device_id value="1077.2532.1077.%04X"/><model value="QLE2562"/><boot value="3.10"/><duration value="120"/></device>\n' "$((0x100 + i))"
  done
  echo '  </devices>'
  echo '</tessel_fchba_reference>'
} > "$machine/work/reference.xml"

# The simulated update tool with an inventory of five lines per adapter.
cp "$root/sim/tools/orvikqlafwupdate" "$machine/work/"
for ((i = 0; i < adapters; i++)); do
  printf 'inventory: HBA Instance    : %d\ninventory:   Adapter Model : QLE2562\ninventory: Flash Image     : 3.05\ninventory: Port Name       : 21-00-00-1B-32-00-00-%02X\ninventory:\n' "$i" "$i"
done > "$machine/work/orvikqlafwupdate.desc"
echo 'exit: 0' >> "$machine/work/orvikqlafwupdate.desc"

unshare -m --propagation private sh -e -c '
  m=$1
  mount --bind "$m/var" /var
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$m/etc,workdir=$m/overlay/etc" /etc
  mount -t overlay overlay -o "lowerdir=/usr/lib,upperdir=$m/usr-lib,workdir=$m/overlay/usr-lib" /usr/lib
  mount --bind "$m/sys" /sys
  cd "$m/work"
  exec $5 "$2" "$3" "$4" ${6:+"$6"}
' sh "$machine" "$dir/bench/scale_bench" "$dir/app/fchba-update" "$repetitions" \
  "${FCHBA_BENCH_WRAPPER:-}" "${FCHBA_BENCH_BASELINE:-}"
