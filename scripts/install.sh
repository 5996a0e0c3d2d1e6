#!/usr/bin/env bash
# Installs the console as a desktop application into a prefix, or removes it again.
# `bash install.sh --help` tells how.
set -euo pipefail
export LC_ALL=C  # one sort order for the record's lists
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="${CORVANI_BUILD_DIR:-$root/build}"
prefix="${HOME:?}/.local"
mode=install
program_component=console
# An unpacked archive holds the program beside this script.
source=build
if [ -f "$here/bin/corvani" ]; then source=archive; fi

usage() {
  cat <<'EOF'
Installs the console as a desktop application into a prefix, by default the user's own ~/.local:
the program (bin/corvani), its desktop entry and its icons. An uninstall removes exactly the files
the install put there, and the folders it created once they are empty.

  bash install.sh [--prefix DIR]                         from the stations' archive this script came in
  bash scripts/install.sh [--prefix DIR] [--build DIR]   from a build folder of a checkout
  bash install.sh --uninstall [--prefix DIR]

In an unpacked archive (scripts/release.sh makes it) the script installs the files beside it and
needs no build folder and no build tools. The install's record stays in the prefix (share/corvani/)
and grows with each file and folder as it is put in place, so an uninstall needs neither, and also
removes what an install that stopped half-way had placed. Installing again into the same prefix adds
to the record. A prefix where a file is to go but a folder is, or where a folder is to go but a
file is, is refused before anything is copied.
--test-variant installs a build folder's test variant in the program's place: for the end-to-end
tests only, never on a workstation.
EOF
}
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

# Why the last command failed, from its message in $work/error ("mkdir: …: Not a directory").
reason() {
  local text
  text=$(tail -n 1 "$work/error" 2>/dev/null || true)
  printf '%s' "${text##*: }"
}

# Whether `path` lies inside the prefix without climbing out of it.
inside_prefix() {
  case "$1" in "$prefix"/*) ;; *) return 1 ;; esac
  case "$1/" in */../*|*/./*) return 1 ;; esac
}

# --- what is installed: the files of a stage folder laid out as the prefix will be ---

# The stage: the unpacked archive itself, or the build folder's files installed into a scratch folder.
stage_files() {
  case "$source" in
    archive) stage=$here ;;
    build)
      [ -f "$build/cmake_install.cmake" ] || die "no build in $build: build first (bash scripts/build.sh, see README)"
      command -v cmake >/dev/null || die "cmake is needed to install from a build folder"
      stage="$work/stage"
      for component in archive-entry icons "$program_component"; do
        cmake --install "$build" --prefix "$stage" --component "$component" >"$work/error" 2>&1 ||
          { cat "$work/error" >&2; die "cannot take the files of $build (see above): build again, then install again"; }
      done
      rm -f "$build"/install_manifest_*.txt
      ;;
  esac
  # Each line: the file in the stage and the path it gets in the prefix (an entry's template is
  # completed into the entry).
  (cd "$stage" && find bin share -type f | sort) | while IFS= read -r relative; do
    printf '%s\t%s\n' "$stage/$relative" "$prefix/${relative%.desktop.in}$([[ $relative == *.desktop.in ]] && echo .desktop)"
  done >"$work/plan"
  [ -s "$work/plan" ] || die "nothing to install in $stage"
}

# Everything that would stop the install part-way is refused here, before anything is copied: a
# program path the entry cannot name, a folder where a file goes, a file where a folder goes.
check_prefix() {
  local program="$prefix/bin/corvani" target folder
  # The entry names the program by its absolute path in quotes; these characters would need escapes
  # that launchers do not all read alike, and '%' would be taken for a field code.
  case "$program" in
    *[\"\`\$\\%]*) die "cannot install into $prefix: the desktop entry cannot name a program path that contains \", \`, \$, \\ or %" ;;
  esac
  if [[ "$program" =~ [[:cntrl:]] ]]; then die "cannot install into $prefix: its path contains control characters"; fi
  while IFS= read -r target; do
    if [ -d "$target" ]; then
      die "cannot install $target: a folder of that name is in the way (move it away, then install again)"
    fi
    folder=$(dirname -- "$target")
    while :; do
      if [ -e "$folder" ] && [ ! -d "$folder" ]; then
        die "cannot install into $prefix: $folder is a file, where a folder is needed (move it away, then install again)"
      fi
      [ "$folder" != "$prefix" ] && [ "$folder" != / ] || break
      folder=$(dirname -- "$folder")
    done
  done < <(cut -f2 "$work/plan"; echo "$files_record"; echo "$folders_record")
}

# --- placing, each step noted in the record as it is made ---

pending_folders=()
note_folder() {
  if [ -d "$record" ]; then echo "$1" >>"$folders_record"; else pending_folders+=("$1"); fi
}

# Makes `folder` and the missing ones above it, the topmost first.
make_folders() {
  local folder=$1 missing=()
  while [ ! -d "$folder" ]; do
    missing=("$folder" ${missing[@]+"${missing[@]}"})
    folder=$(dirname -- "$folder")
  done
  for folder in ${missing[@]+"${missing[@]}"}; do
    mkdir -- "$folder" 2>"$work/error" || half_way "cannot create the folder $folder: $(reason)"
    note_folder "$folder"
  done
}

# Puts `source` at `target` through a temporary file beside it and a rename, so a running program is
# replaced whole. The target is in the record before it is written, its temporary file as soon as
# it exists.
place_file() {
  local source=$1 target=$2 mode=$3 temporary
  make_folders "$(dirname -- "$target")"
  echo "$target" >>"$files_record"
  temporary=$(mktemp -- "$target.install-XXXXXX" 2>"$work/error") || half_way "cannot write $target: $(reason)"
  echo "$temporary" >>"$files_record"
  if ! cp -- "$source" "$temporary" 2>"$work/error" || ! chmod "$mode" -- "$temporary" 2>"$work/error" ||
     ! mv -f -T -- "$temporary" "$target" 2>"$work/error"; then
    local why
    why=$(reason)
    rm -f -- "$temporary"
    half_way "cannot write $target: $why"
  fi
}

# A failure after the first file: what is in place is recorded, so the uninstall takes it away.
half_way() {
  echo "install: $*" >&2
  die "the install stopped part-way: fix the cause and install again, or remove what it placed with --uninstall --prefix $prefix"
}

# The record without repeats and without the temporary files that are gone.
tidy_record() {
  local list
  for list in "$files_record" "$folders_record"; do
    [ -f "$list" ] || continue
    while IFS= read -r path; do
      case "$path" in *.install-??????) [ -e "$path" ] || continue ;; esac
      echo "$path"
    done <"$list" | sort -u >"$work/tidy"
    cp -- "$work/tidy" "$list"
  done
}

install_console() {
  stage_files
  check_prefix

  make_folders "$record"
  touch -- "$files_record" "$folders_record"
  for folder in ${pending_folders[@]+"${pending_folders[@]}"}; do echo "$folder" >>"$folders_record"; done

  local from target text
  while IFS=$'\t' read -r from target; do
    case "$target" in
      "$prefix"/bin/*) place_file "$from" "$target" 0755 ;;
      *.desktop)
        # The entry, with the program's path filled in.
        text=$(<"$from")
        printf '%s\n' "${text//@CORVANI_DESKTOP_PROGRAM@/"$prefix/bin/corvani"}" >"$work/entry"
        place_file "$work/entry" "$target" 0644 ;;
      *) place_file "$from" "$target" 0644 ;;
    esac
  done <"$work/plan"
  tidy_record

  local entry
  entry=$(grep '/share/applications/.*\.desktop$' <(cut -f2 "$work/plan") | head -n 1)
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
      if [ -d "$file" ] && [ ! -L "$file" ]; then
        echo "install: leaving $file alone: it is a folder now, not the file the install placed" >&2
      elif ! rm -f -- "$file" 2>"$work/error"; then
        echo "install: cannot remove $file: $(reason)" >&2
        failed=1
      fi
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
