#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: the apt packages it lists and the web
# client's npm packages from the committed lock file. Safe to run again; it only installs what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The web client's lock files need Node.js 20.19 or newer; Debian 12's own nodejs is older, so it is
# not installed from here: the machine must bring a suitable one.
NODE_MIN_MAJOR=20
NODE_MIN_MINOR=19
node_version=$(node --version 2>/dev/null || true)
if ! [[ "$node_version" =~ ^v([0-9]+)\.([0-9]+)\. ]] ||
   (( BASH_REMATCH[1] < NODE_MIN_MAJOR || (BASH_REMATCH[1] == NODE_MIN_MAJOR && BASH_REMATCH[2] < NODE_MIN_MINOR) )); then
  echo "setup: Node.js $NODE_MIN_MAJOR.$NODE_MIN_MINOR or newer is needed (with npm), found: ${node_version:-none}." >&2
  echo "setup: install Node.js $NODE_MIN_MAJOR.$NODE_MIN_MINOR or newer (the official Linux x64 build, put on PATH), then run this again." >&2
  exit 1
fi

missing=()
while read -r pkg; do
  [ -z "$pkg" ] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < "$root/scripts/apt-packages.txt"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Every folder with a committed npm lock file gets exactly what its lock file lists.
. "$root/scripts/lib/npm-packages.sh"
for dir in web tests devservice/data; do
  [ -f "$root/$dir/package-lock.json" ] || continue
  install_npm_packages "$root/$dir"
done
