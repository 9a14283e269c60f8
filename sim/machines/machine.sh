#!/bin/sh
# machine.sh: lays a simulated machine (a scenario of sim/machines) out in a
# directory and runs commands on it inside a private mount namespace.
#
#   machine.sh layout SCENARIO DIR     lays SCENARIO (a name under
#                                      sim/machines, or a path) out in DIR
#   machine.sh sysfs DIR               builds DIR/sys again from DIR/pci-devices
#   machine.sh enter DIR COMMAND...    runs COMMAND on the machine of DIR
#   machine.sh run SCENARIO COMMAND... both, in a temporary DIR removed after
#
# A laid-out machine: DIR/etc, DIR/usr/lib and DIR/usr/lib64 (those that
# exist) are laid over the machine's own as overlays, DIR/sys is bound over
# /sys, DIR/var over /var, and COMMAND starts in DIR/work with FCHBA_MACHINE
# set to DIR. Whatever is written there stays in DIR: nothing of the real
# /etc, /usr/lib, /sys or /var changes, and every mount ends with the
# namespace. Modules named by a scenario's `install` file come from the
# build tree FCHBA_BUILD_DIR (default: build). enter and run need root and
# unshare. The scenario format is in README.md beside this script.
#
# Plain sh with few processes: the tests lay out and enter a machine for
# almost every case.
set -eu

here=${0%/*}
case $here in /*) ;; *) here=$(pwd)/$here ;; esac
source_root=$here/../..
build_root=${FCHBA_BUILD_DIR:-$source_root/build}

usage() {
  sed -n '2,9s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

fail() {
  echo "machine.sh: $*" >&2
  exit 2
}

scenario_dir() {  # NAME or PATH: sets scenario
  case $1 in
    */*) scenario=$1 ;;
    *) scenario=$here/$1 ;;
  esac
  [ -d "$scenario" ] || fail "no scenario $1"
}

# Builds DIR/sys from DIR/pci-devices. DIR/sys itself stays, as it may be
# bound over /sys.
build_sysfs() {  # DIR
  mkdir -p "$1/sys"
  find "$1/sys" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
  if grep -q '^[^#]' "$1/pci-devices" 2>/dev/null; then
    bash "$source_root/sim/sysfs/make-sysfs-tree.sh" "$1/sys" < "$1/pci-devices"
  fi
}

layout() {  # SCENARIO DIR
  scenario_dir "$1"
  target=$2
  mkdir -p "$target/etc" "$target/usr/lib" "$target/var" "$target/work" "$target/sys" \
    "$target/.overlay/etc" "$target/.overlay/usr/lib" "$target/.overlay/usr/lib64"
  cp -R "$scenario/." "$target/"
  # absent: files of the machine's own that the simulated machine does not
  # have, one a line (etc/hba.conf); laid out as overlay whiteouts, which
  # only root can make (without root the machine cannot be entered anyway).
  if [ -f "$target/absent" ] && [ -w / ]; then  # root
    while read -r gone; do
      case $gone in '' | \#*) continue ;; esac
      mknod "$target/$gone" c 0 0
    done < "$target/absent"
  fi
  if grep -q '^[^#]' "$target/pci-devices" 2>/dev/null; then
    bash "$source_root/sim/sysfs/make-sysfs-tree.sh" "$target/sys" < "$target/pci-devices"
  fi
  # install: "WHERE FROM [MODE]" lines; FROM is build:PATH (the build tree),
  # source:PATH (the source tree) or kit:PATH (an Emulex flash kit made from
  # the description PATH of the laid-out machine), MODE an octal mode
  # (default: FROM's).
  [ -f "$target/install" ] || return 0
  while read -r where from mode; do
    case $where in '' | \#*) continue ;; esac
    case $from in
      build:*) cp "$build_root/${from#build:}" "$target/$where" ;;
      source:*) cp "$source_root/${from#source:}" "$target/$where" ;;
      kit:*) sh "$here/../tools/make-elxflash-kit.sh" "$target/${from#kit:}" "$target/$where" ;;
      *) fail "$scenario/install: $where: no build:, source: or kit: in $from" ;;
    esac
    if [ -n "$mode" ]; then chmod "$mode" "$target/$where"; fi
  done < "$target/install"
}

inside() {  # DIR COMMAND...: the mounts, in the namespace
  dir=$1
  shift
  mount --bind "$dir/var" /var
  for part in etc usr/lib usr/lib64; do
    if [ -d "$dir/$part" ] && [ -d "/$part" ] && [ ! -L "/$part" ]; then
      [ -d "$dir/.overlay/$part" ] || mkdir -p "$dir/.overlay/$part"
      mount -t overlay overlay \
        -o "lowerdir=/$part,upperdir=$dir/$part,workdir=$dir/.overlay/$part" "/$part"
    fi
  done
  if [ -d "$dir/sys" ]; then mount --bind "$dir/sys" /sys; fi
  cd "$dir/work"
  FCHBA_MACHINE=$dir
  export FCHBA_MACHINE
  exec "$@"
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
  layout)
    [ $# -eq 2 ] || usage
    layout "$1" "$2" ;;
  sysfs)
    [ $# -eq 1 ] || usage
    build_sysfs "$1" ;;
  enter)
    [ $# -ge 2 ] || usage
    case $1 in /*) ;; *) fail "enter: $1: not an absolute path" ;; esac
    exec unshare -m --propagation private sh "$0" inside "$@" ;;
  inside)
    inside "$@" ;;
  run)
    [ $# -ge 2 ] || usage
    dir=$(mktemp -d /tmp/fchba-machine-XXXXXX)
    trap 'rm -rf "$dir"' EXIT
    name=$1
    shift
    layout "$name" "$dir"
    status=0
    unshare -m --propagation private sh "$0" inside "$dir" "$@" || status=$?
    exit "$status" ;;
  *) usage ;;
esac
