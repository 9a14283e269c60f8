#!/bin/sh
# make-elxflash-kit.sh DESC ZIP: builds a simulated Emulex flash kit ZIP
# (elxflashStandalone-sim/lx/elxflash.sh with DESC as lx/elxflash.desc).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
desc=$1
zip=$2
case "$zip" in /*) ;; *) zip="$(pwd)/$zip" ;; esac
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/elxflashStandalone-sim/lx"
cp "$here/elxflash.sh" "$stage/elxflashStandalone-sim/lx/elxflash.sh"
# Archived without execute bits: the component makes the script executable.
chmod 644 "$stage/elxflashStandalone-sim/lx/elxflash.sh"
cp "$desc" "$stage/elxflashStandalone-sim/lx/elxflash.desc"
rm -f "$zip"
(cd "$stage" && zip -qr "$zip" elxflashStandalone-sim)
