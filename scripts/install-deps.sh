#!/usr/bin/env bash
# install-deps.sh [GROUP...]: installs the Debian packages a task needs,
# only those that are missing, so a second run is quick. The groups:
#   build  the compiler, CMake and the libraries the program links
#          (libxml2, zlib), and the mount-namespace tools the simulated
#          machine needs: what scripts/demo.sh uses;
#   test   build, and GoogleTest, clang with its fuzzing runtime, and the
#          archive, compression and ACL tools the tests use;
#   bench  build, and the benchmark peers: Google Benchmark, PCRE2, RE2.
# Without a group: all three (what scripts/test.sh builds: the tests, the
# fuzzers and the benchmarks, which CI keeps building).
set -euo pipefail

build=(cmake make g++ pkg-config libxml2-dev zlib1g-dev util-linux mount procps)
test=(libgtest-dev googletest clang libclang-rt-14-dev unzip zip gzip xz-utils acl)
bench=(libbenchmark-dev libpcre2-dev libre2-dev)

groups=("$@")
((${#groups[@]})) || groups=(build test bench)
packages=("${build[@]}")
for group in "${groups[@]}"; do
  case $group in
    build) ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) echo "install-deps.sh: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
