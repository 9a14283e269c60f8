#!/usr/bin/env bash
# fuzz.sh: builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, replays the reproducers kept in
# fuzz/regressions/NAME/, then fuzzes each target for a short time from its
# seed corpus fuzz/corpus/NAME/. Any finding - crash, sanitizer report, leak,
# an input running longer than the timeout, memory past the limit - fails the
# script; the input that caused it is left in build-fuzz/artifacts/NAME/.
#
# FCHBA_FUZZ_BUDGET (seconds, default 150) is the fuzzing time shared by all
# targets; no target runs longer than its own cap. Raise it for a longer
# local session: FCHBA_FUZZ_BUDGET=3600 bash scripts/fuzz.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz

# One line per target: NAME, the most seconds it may fuzz, the largest input
# in bytes (matching the target's own cap). Its executable is fuzz_NAME.
targets=(
  "regex 60 1024"
  "normalize_spaces 60 4096"
  "catalogue 60 16384"
  "compare_versions 60 2048"
  "brocade_version 60 1024"
  "qlogic_inventory 60 16384"
  "emulex_inventory 60 8192"
  "hba_conf 60 8192"
  "hba_records 60 16384"
)

budget=${FCHBA_FUZZ_BUDGET:-150}
# An input that runs this long is a finding (a match without end). The
# engine's work bound stops a single match within seconds even under the
# sanitizers, and a target runs only a few such matches per input; the
# margin keeps a busy machine from turning slowness into a finding.
timeout_seconds=60
rss_limit_mb=2048

names=()
for entry in "${targets[@]}"; do
  read -r name _ <<<"$entry"
  names+=("fuzz_$name")
done

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DFCHBA_FUZZ=ON -DBUILD_TESTING=OFF \
  -DFCHBA_BENCH=OFF >/dev/null
cmake --build "$dir" --target "${names[@]}" -j4

share=$((budget / ${#targets[@]}))
for entry in "${targets[@]}"; do
  read -r name cap max_len <<<"$entry"
  seconds=$((share < cap ? share : cap))
  ((seconds > 0)) || seconds=1
  fuzzer=$dir/fuzz/fuzz_$name
  work=$dir/corpus/$name
  artifacts=$dir/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  # The target's standard error (the engine's syntax-error reports) is
  # discarded; libFuzzer and the sanitizers still report on their own stream.
  common=(-timeout="$timeout_seconds" -rss_limit_mb="$rss_limit_mb" -max_len="$max_len"
          -close_fd_mask=3 -artifact_prefix="$artifacts")

  regressions=$root/fuzz/regressions/$name
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== fuzz_$name: replaying $regressions =="
    "$fuzzer" "${common[@]}" "$regressions"/*
  fi

  echo "== fuzz_$name: fuzzing for $seconds s =="
  if ! "$fuzzer" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
       "$work" "$root/fuzz/corpus/$name"; then
    echo "fuzz_$name found a problem; the input is in $artifacts" >&2
    ls -l "$artifacts" >&2
    exit 1
  fi
done
