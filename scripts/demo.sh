#!/usr/bin/env bash
# Installs what is missing, builds, and runs fchba-update end to end inside a
# private mount namespace (its /var is a temporary directory), showing the
# console output, the exit code and the component log of each run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build
binary=$root/build/app/fchba-update

demo=$(mktemp -d /tmp/fchba-demo-XXXXXX)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/var" "$demo/work"

# run TITLE ARGS...: one run of the component in the namespace.
run() {
  local title=$1; shift
  echo
  echo "=== $title: fchba-update $* ==="
  set +e
  unshare -m --propagation private sh -c '
    mount --bind "$1" /var && cd "$2" && shift 2 && exec "$@"' \
    sh "$demo/var" "$demo/work" "$binary" "$@"
  echo "[exit code $?]"
  set -e
}

run "usage" /h
run "no catalogue in the working directory"
cat > "$demo/work/reference.xml" <<'XML'
<tessel_fchba_reference>
  <devices>
    <device>
      <type value="FC HBA"/>
      <device_id value="1077.2532.1077.015D"/>
      <model value="QLE2562"/>
      <boot value="3.00.01"/>
      <duration value="120"/>
    </device>
  </devices>
</tessel_fchba_reference>
XML
run "catalogue, machine without adapters"

echo
echo "=== /var/zelt/Component.log ==="
cat "$demo/var/zelt/Component.log"
