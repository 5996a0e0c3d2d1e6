#!/usr/bin/env bash
# Installs the console as a desktop application into a prefix, by default the user's own ~/.local:
# the program (bin/corvani), its desktop entry and its icons. An uninstall removes exactly the files
# the install put there, and the folders it created once they are empty.
#
#   bash install.sh [--prefix DIR]                         from the stations' archive this script came in
#   bash scripts/install.sh [--prefix DIR] [--build DIR]   from a build folder of a checkout
#   bash install.sh --uninstall [--prefix DIR]
#
# In an unpacked archive (scripts/release.sh makes it) the script installs the files beside it and
# needs no build folder and no build tools. The install's record stays in the prefix (share/corvani/),
# so an uninstall needs neither. Installing again into the same prefix adds to the record.
# --test-variant installs a build folder's test variant in the program's place: for the end-to-end
# tests only, never on a workstation.
set -euo pipefail
export LC_ALL=C  # one sort order for the folder lists and their comparison
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="${CORVANI_BUILD_DIR:-$root/build}"
prefix="${HOME:?}/.local"
mode=install
program_component=console
# An unpacked archive holds the program beside this script.
source=build
if [ -f "$here/bin/corvani" ]; then source=archive; fi

usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; }
die() { echo "install: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || die "--prefix needs a folder"; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#*=}; shift ;;
    --build) [ $# -ge 2 ] || die "--build needs a folder"; build=$2; source=build; shift 2 ;;
    --build=*) build=${1#*=}; source=build; shift ;;
    --uninstall) mode=uninstall; shift ;;
    --test-variant) program_component=console-test; source=build; shift ;;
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

# Copies the program, the entry and the icons from a build folder; lists the files in $work/files.
copy_from_build() {
  [ -f "$build/cmake_install.cmake" ] || die "no build in $build: build first (bash scripts/build.sh, see README)"
  command -v cmake >/dev/null || die "cmake is needed to install from a build folder"
  # The entry comes first: it refuses a prefix it cannot name before anything is copied.
  for component in entry icons "$program_component"; do
    rm -f "$build/install_manifest_$component.txt"
    cmake --install "$build" --prefix "$prefix" --component "$component" ||
      die "installing into $prefix failed (see above): fix the cause and install again"
    # The manifest ends without a line break.
    { cat "$build/install_manifest_$component.txt"; echo; } >>"$work/files"
  done
}

# Puts `source` at `target` through a temporary file beside it and a rename, so a running program is
# replaced whole.
place_file() {
  local source=$1 target=$2 mode=$3 temporary
  mkdir -p -- "$(dirname -- "$target")"
  temporary=$(mktemp -- "$target.install-XXXXXX")
  if ! cp -- "$source" "$temporary" || ! chmod "$mode" -- "$temporary" || ! mv -f -- "$temporary" "$target"; then
    rm -f -- "$temporary"
    die "cannot write $target: fix the cause and install again"
  fi
  echo "$target" >>"$work/files"
}

# Copies the files of the unpacked archive; lists them in $work/files.
copy_from_archive() {
  local program="$prefix/bin/corvani" template relative
  # The entry names the program by its absolute path in quotes; these characters would need escapes
  # that launchers do not all read alike, and '%' would be taken for a field code.
  case "$program" in
    *[\"\`\$\\%]*) die "cannot install into $prefix: the desktop entry cannot name a program path that contains \", \`, \$, \\ or %" ;;
  esac
  if [[ "$program" =~ [[:cntrl:]] ]]; then die "cannot install into $prefix: its path contains control characters"; fi

  # The entries first, with the program's path filled in.
  for template in "$here"/share/applications/*.desktop.in; do
    [ -f "$template" ] || continue
    relative=${template#"$here"/}
    local text
    text=$(<"$template")
    printf '%s\n' "${text//@CORVANI_DESKTOP_PROGRAM@/"$program"}" >"$work/entry"
    place_file "$work/entry" "$prefix/${relative%.in}" 0644
  done
  while IFS= read -r relative; do
    case "$relative" in
      bin/*) place_file "$here/$relative" "$prefix/$relative" 0755 ;;
      *) place_file "$here/$relative" "$prefix/$relative" 0644 ;;
    esac
  done < <(cd "$here" && find bin share -type f ! -name '*.desktop.in' | sort)
}

install_console() {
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

  : >"$work/files"
  case "$source" in
    build) copy_from_build ;;
    archive) copy_from_archive ;;
  esac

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
