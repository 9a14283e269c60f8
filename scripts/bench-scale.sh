#!/usr/bin/env bash
# bench-scale.sh [REPETITIONS]: the scale benchmark of one whole run (see
# bench/scale_bench.cpp). FCHBA_BENCH_ADAPTERS and FCHBA_BENCH_DEVICES change
# the machine's size (default 64 and 10,000). Builds it in build-bench, lays
# out the simulated machine qlogic-extension (sim/machines) in a temporary
# directory, scales it to 64 QLogic adapters, a catalogue of 10,000 devices
# and a tool inventory of 320 lines, and runs the benchmark on it through
# sim/machines/machine.sh (/etc, /usr/lib, /sys and /var are the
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
bash "$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF -DFCHBA_BENCH=ON >/dev/null
cmake --build "$dir" --target scale_bench fchba-update simhbaapi_ext -j4 >/dev/null
machines=$root/sim/machines

# Sizes of the machine; other sizes show how the time grows. At most 64
# adapters: the HBA API's adapter table holds no more.
readonly adapters=${FCHBA_BENCH_ADAPTERS:-64}
readonly catalogue_devices=${FCHBA_BENCH_DEVICES:-10000}
# Adapters the catalogue lists (the last seven in eight); the others match
# nothing and make every lookup scan the whole catalogue twice.
readonly listed=$((adapters * 7 / 8))

machine=$(mktemp -d /tmp/fchba-scale-XXXXXX)
trap 'rm -rf "$machine"' EXIT
FCHBA_BUILD_DIR=$dir sh "$machines/machine.sh" layout qlogic-extension "$machine"

# The scenario's one adapter, N times: the QLogic HBA API library, which is
# also its management library, with every adapter, its port and PCI
# location; the sysfs tree of the same.
library=$machine/usr/lib/libqlsdm.so
: > "$library.desc"
: > "$machine/pci-devices"
for ((i = 0; i < adapters; i++)); do
  printf -v byte '%02x' "$i"
  printf 'adapter qlogic-%d\nnodewwn 20:00:00:1b:32:00:00:%s\nsubsystem 0x%04x1077\npci 0 %x 0\nport\nportwwn 21:00:00:1b:32:00:00:%s\n' \
    "$i" "$byte" "$((0x100 + i))" "$((0x10 + i))" "$byte" >> "$library.desc"
  printf '0000:%02x:00.0 1077 2532 1077 %04x\n' "$((0x10 + i))" "$((0x100 + i))" >> "$machine/pci-devices"
done
sh "$machines/machine.sh" sysfs "$machine"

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

# The simulated update tool's inventory: five lines per adapter.
for ((i = 0; i < adapters; i++)); do
  printf 'inventory: HBA Instance    : %d\ninventory:   Adapter Model : QLE2562\ninventory: Flash Image     : 3.05\ninventory: Port Name       : 21-00-00-1B-32-00-00-%02X\ninventory:\n' "$i" "$i"
done > "$machine/work/orvikqlafwupdate.desc"
echo 'exit: 0' >> "$machine/work/orvikqlafwupdate.desc"

# shellcheck disable=SC2086 # the wrapper is a command line of its own
sh "$machines/machine.sh" enter "$machine" ${FCHBA_BENCH_WRAPPER:-} \
  "$dir/bench/scale_bench" "$dir/app/fchba-update" "$repetitions" \
  ${FCHBA_BENCH_BASELINE:+"$FCHBA_BENCH_BASELINE"}
