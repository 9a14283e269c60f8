#!/usr/bin/env bash
# run-in-sandbox.sh PROGRAM [ARGS...]: runs PROGRAM in a private mount
# namespace in which /etc, /usr/lib and /usr/lib64 are writable overlays and
# /sys is an empty writable directory, so that tests can shape the machine
# the HBA access library sees. Nothing reaches the real /etc, /usr/lib or
# /sys: every write lands in a temporary directory removed afterwards.
# Without root or mount namespaces PROGRAM runs with
# FCHBA_SANDBOX_UNAVAILABLE set, and the tests that need the sandbox skip.
set -euo pipefail

if [[ "${FCHBA_SANDBOX_STAGE:-}" == inside ]]; then
  dir=$FCHBA_SANDBOX_DIR
  for d in etc usr/lib usr/lib64; do
    [[ -d "/$d" && ! -L "/$d" ]] || continue
    mkdir -p "$dir/upper/$d" "$dir/work/$d"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$dir/upper/$d,workdir=$dir/work/$d" "/$d"
  done
  mkdir -p "$dir/sys"
  mount --bind "$dir/sys" /sys
  unset FCHBA_SANDBOX_STAGE
  export FCHBA_SANDBOX=1
  exec "$@"
fi

if [[ $(id -u) != 0 ]] || ! unshare -m --propagation private true 2>/dev/null; then
  FCHBA_SANDBOX_UNAVAILABLE="needs root and mount namespaces" exec "$@"
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
FCHBA_SANDBOX_STAGE=inside FCHBA_SANDBOX_DIR=$dir \
  unshare -m --propagation private "$0" "$@" || status=$?
exit "$status"
