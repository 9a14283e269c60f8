#!/usr/bin/env bash
# bench-limits.sh [BUILD_DIR]: measures the regex limits the README states,
# on the build of scripts/build.sh (default build/, the build the README's
# commands make), with bench/regex_probe.cpp (one operation per fresh
# process):
#   - the longest texts that `(x)*` (over "x") and `(a|b)*c` (over "ab"...
#     then "c") answer in a whole-text match before the stack budget ends
#     them (exhausted() beyond), to the nearest 10,000 characters, and
#     their peak resident memory over 1,000,000 characters;
#   - two finds the memo covers, which have no work bound and end with
#     their true answer however long they take: each over 200,000
#     characters of "ab".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
bash "$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$dir" -DFCHBA_BENCH=ON >/dev/null
cmake --build "$dir" --target regex_probe -j"$(nproc)" >/dev/null
probe=$dir/bench/regex_probe
readonly step=10000

# deepest NAME PATTERN UNIT SUFFIX: UNIT counts as one character here (the
# text is UNIT repeated, then SUFFIX), so give a one-character unit or
# mind the factor.
deepest() {
  local name=$1 pattern=$2 unit=$3 suffix=$4 units=${#3}
  echo "$name over 1,000,000 characters: $("$probe" matches "$pattern" "$unit" $((1000000 / units)) "$suffix")"
  local low=1000000 high=20000000 mid
  if "$probe" matches "$pattern" "$unit" $((high / units)) "$suffix" >/dev/null; then
    echo "$name: answers $high characters"
    return
  fi
  while ((high - low > step)); do
    mid=$(((low + high) / 2 / step * step))
    if "$probe" matches "$pattern" "$unit" $((mid / units)) "$suffix" >/dev/null; then low=$mid; else high=$mid; fi
  done
  echo "$name: answers up to $low characters, exhausted() at $high"
}

deepest '(x)*' '(x)*' x ''
deepest '(a|b)*c' '(a|b)*c' ab c

for pattern in 'x?(?:(?:a|b){0,60}c?){0,40}(?:d|e)' 'x?(?:a|b|ab){0,5000}(?:d|e)'; do
  echo "find $pattern over 200,000 characters of ab: $("$probe" find "$pattern" ab 100000)"
done
