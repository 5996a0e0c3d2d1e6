#!/usr/bin/env bash
# scripts/setup.sh stops with a message naming what to install when node is missing or older than the
# lock files need, before it installs anything. A fake `node` first on PATH plays each version.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

failures=0
for version in v18.19.0 v20.18.3 v8.0.0 "" garbage; do
  printf '#!/bin/sh\n[ -n "%s" ] && echo "%s"\nexit 0\n' "$version" "$version" > "$fake/node"
  chmod +x "$fake/node"
  set +e
  output=$(PATH="$fake:$PATH" bash "$root/scripts/setup.sh" 2>&1)
  status=$?
  set -e
  if [ "$status" -eq 0 ] || ! grep -q 'Node.js 20.19 or newer is needed' <<<"$output" ||
     ! grep -q 'install Node.js 20.19 or newer' <<<"$output" || grep -q '^Installing' <<<"$output"; then
    echo "FAIL: node '${version}': status $status, output: $output"
    failures=$((failures + 1))
  else
    echo "ok: node '${version}' stops the set-up"
  fi
done
exit "$failures"
