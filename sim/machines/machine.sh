#!/usr/bin/env bash
# machine.sh: lays a simulated machine (a scenario of sim/machines) out in a
# directory and runs commands on it inside a private mount namespace.
#
#   machine.sh layout SCENARIO DIR     lays SCENARIO (a name under
#                                      sim/machines, or a path) out in DIR
#   machine.sh sysfs DIR               builds DIR/sys again from DIR/pci-devices
#   machine.sh enter DIR COMMAND...    runs COMMAND on the machine of DIR
#   machine.sh run SCENARIO COMMAND... both, in a temporary DIR removed after
#
# A laid-out machine: DIR/etc, DIR/usr/lib and DIR/usr/lib64 are laid over
# the machine's own as overlays, DIR/sys is bound over /sys, DIR/var over
# /var, and COMMAND starts in DIR/work. Whatever is written there stays in
# DIR: nothing of the real /etc, /usr/lib, /sys or /var changes, and every
# mount ends with the namespace. Modules named by a scenario's `install`
# file come from the build tree FCHBA_BUILD_DIR (default: build). Needs
# root and unshare for enter and run; see README.md for the scenario format.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)
build_root=${FCHBA_BUILD_DIR:-$source_root/build}

usage() {
  sed -n '2,10s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

scenario_dir() {  # NAME or PATH -> the scenario's directory
  case $1 in
    */*) [[ -d $1 ]] && { (cd "$1" && pwd); return; } ;;
    *) [[ -d $here/$1 ]] && { echo "$here/$1"; return; } ;;
  esac
  echo "machine.sh: no scenario $1" >&2
  exit 2
}

build_sysfs() {  # DIR; DIR/sys itself stays, as it may be bound over /sys
  mkdir -p "$1/sys"
  find "$1/sys" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
  if [[ -s $1/pci-devices ]]; then
    bash "$source_root/sim/sysfs/make-sysfs-tree.sh" "$1/sys" < "$1/pci-devices"
  fi
}

layout() {  # SCENARIO DIR
  local scenario target
  scenario=$(scenario_dir "$1")
  target=$2
  mkdir -p "$target"/{etc,usr/lib,var,work}
  local part
  for part in etc usr/lib usr/lib64 var work; do
    if [[ -d $scenario/$part ]]; then cp -R "$scenario/$part/." "$target/$part/"; fi
  done
  # absent: files of the machine's own that the simulated machine does not
  # have, one a line (etc/hba.conf); laid out as overlay whiteouts, which
  # only root can make (without root the machine cannot be entered anyway).
  if [[ -f $scenario/absent && $(id -u) == 0 ]]; then
    local gone
    while read -r gone; do
      [[ -z $gone || $gone == \#* ]] && continue
      mkdir -p "$(dirname "$target/$gone")"
      mknod "$target/$gone" c 0 0
    done < "$scenario/absent"
  fi
  if [[ -f $scenario/pci-devices ]]; then cp "$scenario/pci-devices" "$target/pci-devices"; fi
  : >> "$target/pci-devices"
  build_sysfs "$target"
  # install: "WHERE FROM [MODE]" lines; FROM is build:PATH (the build tree),
  # source:PATH (the source tree) or kit:PATH (an Emulex flash kit made from
  # the description PATH of the laid-out machine), MODE an octal mode
  # (default: FROM's).
  if [[ -f $scenario/install ]]; then
    local where from mode
    while read -r where from mode; do
      [[ -z $where || $where == \#* ]] && continue
      case $from in
        build:*) from=$build_root/${from#build:} ;;
        source:*) from=$source_root/${from#source:} ;;
        kit:*)
          mkdir -p "$(dirname "$target/$where")"
          sh "$source_root/sim/tools/make-elxflash-kit.sh" "$target/${from#kit:}" "$target/$where"
          continue ;;
        *) echo "machine.sh: $scenario/install: $where: no build:, source: or kit: in $from" >&2; exit 2 ;;
      esac
      mkdir -p "$(dirname "$target/$where")"
      cp "$from" "$target/$where"
      if [[ -n $mode ]]; then chmod "$mode" "$target/$where"; fi
    done < "$scenario/install"
  fi
}

inside() {  # DIR COMMAND...: the mounts, in the namespace
  local dir=$1 part
  shift
  mount --bind "$dir/var" /var
  for part in etc usr/lib usr/lib64; do
    [[ -d $dir/$part && -d /$part && ! -L /$part ]] || continue
    mkdir -p "$dir/.overlay/$part"
    mount -t overlay overlay \
      -o "lowerdir=/$part,upperdir=$dir/$part,workdir=$dir/.overlay/$part" "/$part"
  done
  if [[ -d $dir/sys ]]; then mount --bind "$dir/sys" /sys; fi
  cd "$dir/work"
  export FCHBA_MACHINE=$dir
  exec "$@"
}

[[ $# -ge 1 ]] || usage
command=$1
shift
case $command in
  layout)
    [[ $# -eq 2 ]] || usage
    layout "$1" "$2" ;;
  sysfs)
    [[ $# -eq 1 ]] || usage
    build_sysfs "$1" ;;
  enter)
    [[ $# -ge 2 ]] || usage
    dir=$(cd "$1" && pwd)
    shift
    exec unshare -m --propagation private bash "$here/machine.sh" inside "$dir" "$@" ;;
  inside)
    inside "$@" ;;
  run)
    [[ $# -ge 2 ]] || usage
    dir=$(mktemp -d /tmp/fchba-machine-XXXXXX)
    trap 'rm -rf "$dir"' EXIT
    scenario=$1
    shift
    layout "$scenario" "$dir"
    status=0
    unshare -m --propagation private bash "$here/machine.sh" inside "$dir" "$@" || status=$?
    exit "$status" ;;
  *) usage ;;
esac
