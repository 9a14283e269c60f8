#!/bin/sh
# Simulated Emulex flash kit script (lx/elxflash.sh inside an
# elxflashStandalone*.zip). Steered by elxflash.desc beside it:
#   adapter: <text>       one inventory report line, printed as it stands
#   flash-exit: <n>       exit code of a flash (default 0)
#   flash-signal: <name>  a flash kills itself with this signal instead
# Lines starting with "#" and blank lines are ignored.
#
#   elxflash.sh /q /sysfs            prints the inventory report
#   elxflash.sh /sysfs /update|/f    "flashes": writes on descriptors 1, 2
#                                    and 3 (when open), then exits as steered
desc="$(dirname "$0")/elxflash.desc"

value() {  # value KEY: every value of KEY in the description, one a line
  [ -r "$desc" ] || return 0
  sed -n "s/^$1:[[:space:]]*//p" "$desc"
}

query=no
mode=
for arg in "$@"; do
  case "$arg" in
    /q) query=yes ;;
    /sysfs) ;;
    /update|/f) mode=$arg ;;
    *) echo "elxflash: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

if [ "$query" = yes ]; then
  echo "elxflash: adapter inventory"
  echo
  value adapter
  exit 0
fi

if [ -z "$mode" ]; then
  echo "elxflash: nothing to do" >&2
  exit 1
fi

echo "elxflash: flashing all adapters ($mode)"
echo "elxflash: progress on standard error" >&2
if { true >&3; } 2>/dev/null; then
  echo "elxflash: progress on descriptor 3" >&3
fi

signal=$(value flash-signal | head -n 1)
if [ -n "$signal" ]; then
  kill -s "$signal" $$
fi
code=$(value flash-exit | head -n 1)
exit "${code:-0}"
