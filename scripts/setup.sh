#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: the apt packages it lists and the web
# client's npm packages from the committed lock file. Safe to run again; it only installs what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

missing=()
while read -r pkg; do
  [ -z "$pkg" ] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < "$root/scripts/apt-packages.txt"
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Every folder with a committed npm lock file gets exactly what its lock file lists.
for dir in web tests devservice/data; do
  lock="$root/$dir/package-lock.json"
  [ -f "$lock" ] || continue
  lock_sum=$(sha256sum "$lock" | cut -d' ' -f1)
  stamp="$root/$dir/node_modules/.lock-sum"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
    (cd "$root/$dir" && npm ci --no-audit --no-fund)
    echo "$lock_sum" > "$stamp"
  fi
done
