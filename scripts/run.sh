#!/usr/bin/env bash
# Sets up, builds and runs the console against the development service on loopback.
# Under a display the console opens in a window; without one it runs under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${CORVANI_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

port=$(sed -n 's/^CORVANI_DEV_PORT:STRING=//p' "$build/CMakeCache.txt")
data_dir="${CORVANI_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/corvani-devservice}"
log=$(mktemp -t corvani-devservice.XXXXXX.log)

# Each piece runs in a process group of its own, so that stopping this script (Ctrl-C, a
# terminal closing, `kill`) stops the service, the console and its Xvfb with it.
groups=()
stop_all() { for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done; }
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

setsid "$build/devservice/corvani-devservice" --port "$port" --data-dir "$data_dir" >"$log" 2>&1 &
service=$!
groups+=("$service")
# A first start imports the region data and seeds demonstration records: allow it a minute.
for _ in $(seq 1 600); do
  grep -q '^listening on ' "$log" && break
  kill -0 "$service" 2>/dev/null || { cat "$log"; echo "The development service did not start." >&2; exit 1; }
  sleep 0.1
done
echo "Development service: $(grep '^listening on ' "$log") (data in $data_dir, log in $log)"

# The engine's sandbox cannot run as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  setsid "$build/host/corvani" &
else
  echo "No display: running the console under Xvfb."
  setsid xvfb-run -a -s "-screen 0 1600x900x24" "$build/host/corvani" &
fi
console=$!
groups+=("$console")
# The console's exit status is the script's (1 after "quit", for example).
status=0
wait "$console" || status=$?
exit "$status"
