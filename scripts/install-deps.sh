#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the
# fuzzers need. Only what is missing is installed, so a second run is quick.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libxml2-dev zlib1g-dev
  libgtest-dev googletest
  libbenchmark-dev libpcre2-dev libre2-dev
  clang libclang-rt-14-dev
  unzip zip gzip xz-utils util-linux procps acl
)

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
