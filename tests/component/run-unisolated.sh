#!/bin/sh
# run-unisolated.sh TEST_BINARY...: runs each in-process component test
# binary as root where it cannot make its own mount namespace (CAP_SYS_ADMIN
# dropped), as a root shell in a restricted container would. Its tests must
# then skip rather than write the machine's /var: this script's own private
# namespace puts an empty tmpfs over /var and fails when anything appeared
# there. A second pass runs the binaries on the simulated machine qlogic-one
# (sim/machines), whose /etc/hba.conf lists a library with an adapter, which
# no test may depend on: none may skip or fail for it. FCHBA_BUILD_DIR is the
# build tree of the machine's libraries.
# Exit 77 (skipped) without root.
set -u
if [ "$(id -u)" != 0 ]; then
  echo "needs root for a private mount namespace"
  exit 77
fi
[ "${1:-}" = --inside ] || exec unshare -m --propagation private sh "$0" --inside "$@"
shift
# Never mount over the machine's own /var: unshare ran this shell in a mount
# namespace other than its caller's, or nothing is done.
own=$(readlink /proc/self/ns/mnt)
caller=$(readlink "/proc/$PPID/ns/mnt")
if [ -z "$own" ] || [ -z "$caller" ] || [ "$own" = "$caller" ]; then
  echo "not in a mount namespace of its own"
  exit 1
fi
set -e
mount -t tmpfs -o mode=0755 tmpfs /var
set +e
status=0
for binary; do
  out=$(env -u CI setpriv --bounding-set=-sys_admin --inh-caps=-sys_admin "$binary" 2>&1)
  code=$?
  if [ $code != 0 ]; then
    echo "$binary without its private /var: exit $code"
    echo "$out" | grep -a -E '^\[  FAILED  \]|Failure|exception' | head -20
    status=1
  fi
  if [ -n "$(ls -A /var)" ]; then
    echo "$binary without its private /var wrote to /var:"
    ls -lAR /var | head -20
    status=1
    mount -t tmpfs -o mode=0755 tmpfs /var  # an empty one again, on top
  fi
done

# A machine with an /etc/hba.conf that lists a library with one adapter.
machine=$(dirname "$0")/../../sim/machines/machine.sh
for binary; do
  out=$(env -u CI sh "$machine" run qlogic-one "$binary" 2>&1)
  code=$?
  if [ $code != 0 ] || echo "$out" | grep -a -q '^\[  SKIPPED \]'; then
    echo "$binary with an /etc/hba.conf on the machine: exit $code"
    echo "$out" | grep -a -E '^\[  (FAILED|SKIPPED) \]|Failure' | head -20
    status=1
  fi
done
exit $status
