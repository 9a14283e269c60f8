#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build (RelWithDebInfo), and a Debug build under AddressSanitizer and
# UndefinedBehaviorSanitizer in which any report fails the run. The two
# build types draw different warnings under -Werror (some appear only
# without optimisation), so both stay building. Ends with the short fuzzing
# runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== normal build =="
bash scripts/build.sh build -DBUILD_TESTING=ON -DFCHBA_BENCH=ON
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
bash scripts/build.sh build-asan -DFCHBA_SANITIZE=ON -DFCHBA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing =="
  bash scripts/fuzz.sh
fi
