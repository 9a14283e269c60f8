#!/usr/bin/env bash
# make-sysfs-tree.sh ROOT: builds a sysfs-like tree of PCI device
# directories under ROOT from device lines read on standard input:
#
#   SSSS:BB:DD.F VENDOR DEVICE SUBVENDOR SUBDEVICE
#
# (hexadecimal ids, with or without 0x). A device on bus 00 sits directly
# below devices/pciSSSS:00/; any other sits below a root port
# SSSS:00:1c.0 of its segment, which gets bridge ids of its own, so that a
# search for a location can meet the bridge as well as the device. Every
# device gets the attribute files vendor, device, subsystem_vendor,
# subsystem_device and class, written as sysfs writes them ("0x1077"), and
# a link under bus/pci/devices. Lines starting with "#" and empty lines are
# skipped. Mount ROOT over /sys to use it.
set -euo pipefail

root=${1:?usage: make-sysfs-tree.sh ROOT < devices}

# Ids of the root port placed above devices that are not on bus 00.
readonly bridge_function="00:1c.0"
readonly bridge_ids=(8086 a110 8086 7270)
# PCI class of a Fibre Channel controller, and of a PCI bridge.
readonly fc_class=0x0c0400
readonly bridge_class=0x060400

write_ids() { # DIR VENDOR DEVICE SUBVENDOR SUBDEVICE CLASS
  local dir=$1
  mkdir -p "$dir"
  printf '0x%04x\n' "$((16#${2#0x}))" > "$dir/vendor"
  printf '0x%04x\n' "$((16#${3#0x}))" > "$dir/device"
  printf '0x%04x\n' "$((16#${4#0x}))" > "$dir/subsystem_vendor"
  printf '0x%04x\n' "$((16#${5#0x}))" > "$dir/subsystem_device"
  printf '%s\n' "$6" > "$dir/class"
}

mkdir -p "$root/devices" "$root/bus/pci/devices"
while read -r address vendor device subvendor subdevice _; do
  [[ -z "$address" || "$address" == \#* ]] && continue
  address=${address,,}
  segment=${address%%:*}
  rest=${address#*:}
  bus=${rest%%:*}
  host="$root/devices/pci$segment:00"
  if [[ "$bus" == 00 ]]; then
    dir="$host/$address"
  else
    bridge="$host/$segment:$bridge_function"
    [[ -d "$bridge" ]] || write_ids "$bridge" "${bridge_ids[@]}" "$bridge_class"
    dir="$bridge/$address"
  fi
  write_ids "$dir" "$vendor" "$device" "$subvendor" "$subdevice" "$fc_class"
  ln -sfn "../../../${dir#"$root/"}" "$root/bus/pci/devices/$address"
done
