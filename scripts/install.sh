#!/usr/bin/env bash
# Installs the console as a desktop application from a build folder into a prefix, by default the
# user's own ~/.local: the program (bin/corvani), its desktop entry and its icons. An uninstall removes
# exactly the files the install put there, and the folders it created once they are empty.
#
#   bash scripts/install.sh [--prefix DIR] [--build DIR]
#   bash scripts/install.sh --uninstall [--prefix DIR]
#
# The install's record stays in the prefix (share/corvani/), so an uninstall needs no build folder.
# Installing again into the same prefix adds to the record. --test-variant installs the test variant
# in the program's place: for the end-to-end tests only, never on a workstation.
set -euo pipefail
export LC_ALL=C  # one sort order for the folder lists and their comparison
root=$(cd "$(dirname "$0")/.." && pwd)
build="${CORVANI_BUILD_DIR:-$root/build}"
prefix="${HOME:?}/.local"
mode=install
program_component=console

usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; }
die() { echo "install: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || die "--prefix needs a folder"; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#*=}; shift ;;
    --build) [ $# -ge 2 ] || die "--build needs a folder"; build=$2; shift 2 ;;
    --build=*) build=${1#*=}; shift ;;
    --uninstall) mode=uninstall; shift ;;
    --test-variant) program_component=console-test; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

[ -n "$prefix" ] || die "the prefix is empty"
prefix=$(realpath -m -- "$prefix")
[ "$prefix" != / ] || die "refusing to install into / itself: choose a prefix such as ~/.local or /opt/corvani"
record="$prefix/share/corvani"
files_record="$record/installed-files.txt"
folders_record="$record/installed-folders.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints `path` and its parent folders up to and including the prefix.
folders_of() {
  local folder
  folder=$(dirname -- "$1")
  while :; do
    case "$folder" in
      "$prefix") echo "$folder"; return ;;
      "$prefix"/*) echo "$folder"; folder=$(dirname -- "$folder") ;;
      *) return ;;
    esac
  done
}

# Whether `path` lies inside the prefix without climbing out of it.
inside_prefix() {
  case "$1" in "$prefix"/*) ;; *) return 1 ;; esac
  case "$1/" in */../*|*/./*) return 1 ;; esac
}

install_console() {
  [ -f "$build/cmake_install.cmake" ] || die "no build in $build: build first (bash scripts/build.sh, see README)"
  command -v cmake >/dev/null || die "cmake is needed to install from a build folder"

  # The folders before the install: those it creates (in the prefix, the prefix itself and the ones
  # above it) are noted, so an uninstall removes them again.
  : >"$work/above"
  local folder=$prefix
  while [ ! -d "$folder" ]; do
    echo "$folder" >>"$work/above"
    folder=$(dirname -- "$folder")
  done
  : >"$work/before"
  if [ -d "$prefix" ]; then find "$prefix" -type d -print 2>/dev/null | sort >"$work/before" || true; fi

  # The entry comes first: it refuses a prefix it cannot name before anything is copied.
  : >"$work/files"
  for component in desktop "$program_component"; do
    rm -f "$build/install_manifest_$component.txt"
    cmake --install "$build" --prefix "$prefix" --component "$component" ||
      die "installing into $prefix failed (see above): fix the cause and install again"
    # The manifest ends without a line break.
    { cat "$build/install_manifest_$component.txt"; echo; } >>"$work/files"
  done

  mkdir -p -- "$record"
  {
    grep -v '^$' "$work/files"
    if [ -f "$files_record" ]; then cat "$files_record"; fi
  } | sort -u >"$work/all-files"
  {
    { grep -v '^$' "$work/files"; echo "$files_record"; } | while IFS= read -r path; do folders_of "$path"; done |
      sort -u | comm -23 - "$work/before"
    cat "$work/above"
    if [ -f "$folders_record" ]; then cat "$folders_record"; fi
  } | sort -u >"$work/all-folders"
  cp -- "$work/all-files" "$files_record"
  cp -- "$work/all-folders" "$folders_record"

  local entry
  entry=$(grep '/share/applications/.*\.desktop$' "$work/files" | head -n 1)
  echo "Installed the console into $prefix:"
  echo "  program        $prefix/bin/corvani"
  echo "  desktop entry  $entry"
  echo "Start it from the applications menu (Corvani) or run $prefix/bin/corvani."
  if [ ! -w "$prefix/bin" ] || [ "$(id -u)" -eq 0 ]; then
    echo "Note: users who cannot write $prefix/bin cannot let the console update itself there (see README)."
  fi
}

uninstall_console() {
  [ -f "$files_record" ] || die "no install is recorded in $prefix (no $files_record)"
  local failed=0 file folder
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    if ! inside_prefix "$file"; then
      echo "install: leaving $file alone: it is not inside $prefix" >&2
      continue
    fi
    if [ -e "$file" ] || [ -L "$file" ]; then
      rm -f -- "$file" || failed=1
    fi
  done <"$files_record"
  if [ "$failed" -ne 0 ]; then
    die "some files could not be removed; the record in $record is kept, so the uninstall can be run again"
  fi

  : >"$work/folders"
  if [ -f "$folders_record" ]; then cp -- "$folders_record" "$work/folders"; fi
  rm -f -- "$files_record" "$folders_record"
  # Deepest first: in reverse order every folder comes before its parent. Only empty ones go.
  sort -r "$work/folders" | while IFS= read -r folder; do
    [ -n "$folder" ] || continue
    # The prefix, a folder in it, or one of the folders above it that the install created.
    if [ "$folder" = "$prefix" ] || inside_prefix "$folder" || [ "${prefix#"$folder"/}" != "$prefix" ]; then
      rmdir -- "$folder" 2>/dev/null || true
    fi
  done
  echo "Removed the console from $prefix."
}

case "$mode" in
  install) install_console ;;
  uninstall) uninstall_console ;;
esac
