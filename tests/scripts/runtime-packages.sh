#!/usr/bin/env bash
# The README's runtime packages for a station are exactly what the program needs: every package that
# holds one of the program's own dynamic libraries (its NEEDED entries, found where the loader finds
# them with ldd, owned by a package by dpkg -S) is named, and every named package holds one of them,
# except the packages the program needs without linking them (the fonts of its text, Qt's
# translations). apt brings
# the rest as their dependencies.
#
#   runtime-packages.sh PROGRAM
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:?usage: runtime-packages.sh PROGRAM}
# Needed at run time though not linked: the fonts every screen and printed form is set in (CJK,
# CJK Extension B and later, colour emoji), and Qt's translations (the print dialog's Chinese).
not_linked=(fonts-noto-cjk fonts-hanazono fonts-noto-color-emoji qt6-translations-l10n)

# The package list of the README's runtime install command: the fenced lines after "**Runtime packages.**".
listed=$(awk '/^\*\*Runtime packages\.\*\*/ { section = 1 } section && /^```/ { if (fence) exit; fence = 1; next }
              fence { print }' "$root/README.md" |
         tr '\\' ' ' | tr -s ' \n' '\n' | sed -n '/^install$/,$p' | tail -n +2 | grep -v '^-' | sort -u)
[ -n "$listed" ] || { echo "FAIL: no runtime install command found in README.md"; exit 1; }

# The package that owns `path`; with merged /usr the package database may know it under /lib or /usr/lib.
owner() {
  local path candidates=()
  for path in "$1" "$(realpath -- "$1")"; do
    candidates+=("$path" "${path#/usr}" "/usr${path}")
  done
  for path in "${candidates[@]}"; do
    dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1 && return 0
  done
  return 1
}

failures=0
needed_packages=()
resolved=$(ldd "$program")
for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(awk -v name="$library" '$1 == name && $2 == "=>" { print $3 }' <<<"$resolved")
  if [ -z "$path" ] || [ "$path" = "not" ]; then
    echo "FAIL: $library is not found by the loader"; failures=$((failures + 1)); continue
  fi
  if ! package=$(owner "$path") || [ -z "$package" ]; then
    echo "FAIL: $library ($path) belongs to no installed package"; failures=$((failures + 1)); continue
  fi
  needed_packages+=("$package")
  if grep -qxF "$package" <<<"$listed"; then
    echo "ok: $library comes from $package"
  else
    echo "FAIL: $library comes from $package, which the README's runtime packages do not name"
    failures=$((failures + 1))
  fi
done

while IFS= read -r package; do
  if printf '%s\n' "${needed_packages[@]}" "${not_linked[@]}" | grep -qxF "$package"; then continue; fi
  echo "FAIL: the README names $package, which holds none of the program's libraries"
  failures=$((failures + 1))
done <<<"$listed"
exit "$failures"
