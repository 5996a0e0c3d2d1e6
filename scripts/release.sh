#!/usr/bin/env bash
# Makes a release: a release build with the clinic's origins and update key, the stations' archive
# and the signed update for the update server. `bash scripts/release.sh --help` tells how.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"
service_origin='' update_origin='' public_key='' secret_key='' notes='' output='' published='' notes_given=0
extra=()

usage() {
  cat <<'EOF'
Makes a release: a release build with the clinic's origins and update key, the stations' archive
and the signed update for the update server.

  bash scripts/release.sh --service-origin URL --update-origin URL --public-key FILE --secret-key FILE
                          --notes TEXT --output DIR [--published latest.json] [--build DIR] [-- CMAKE_ARGS…]

  --service-origin URL   central service, https (plain http only to a loopback host)
  --update-origin URL    update server, https (plain http only to a loopback host)
  --public-key FILE      minisign public key compiled into the program
  --secret-key FILE      its secret half, which signs the update; a password-protected key reads its
                         password from standard input (never from the command line)
  --notes TEXT           release notes for the manifest
  --output DIR           where the release is written (created if missing)
  --published FILE       the latest.json stations see now: a version that is not newer is refused
  --build DIR            the release build folder (default: build-release in the checkout); it is
                         configured afresh for every release, so no setting of an earlier one remains
  -- CMAKE_ARGS…         further build settings (application identifier, footer and regulatory values)

The output folder receives
  corvani-VERSION-linux-x86_64.tar.gz          the stations' archive (program, entry, icons, install.sh)
  corvani-VERSION-linux-x86_64                 the update package: the program itself
  corvani-VERSION-linux-x86_64.minisig         its signature
  latest.json                                  the manifest, announcing VERSION
VERSION is the one the built program carries. The update server serves the last three from
/releases/desktop/latest/ (upload the package and its signature before latest.json).

It needs cmake, ninja, node, npm, tar and minisign (bash scripts/setup.sh installs them, Node.js
aside), and installs the web client's packages (npm ci) when they are missing.
EOF
}
die() { echo "release: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --service-origin|--update-origin|--public-key|--secret-key|--notes|--output|--published|--build)
      [ $# -ge 2 ] || die "$1 needs a value"
      case "$1" in
        --service-origin) service_origin=$2 ;;
        --update-origin) update_origin=$2 ;;
        --public-key) public_key=$2 ;;
        --secret-key) secret_key=$2 ;;
        --notes) notes=$2; notes_given=1 ;;
        --output) output=$2 ;;
        --published) published=$2 ;;
        --build) build=$2 ;;
      esac
      shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    *) usage >&2; exit 2 ;;
  esac
done

for option in service-origin update-origin public-key secret-key output; do
  variable=${option//-/_}
  [ -n "${!variable}" ] || { usage >&2; die "--$option is missing"; }
done
[ "$notes_given" -eq 1 ] || { usage >&2; die "--notes is missing"; }
# The tools, before anything uses them.
for tool in cmake ninja tar minisign; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is missing: run bash scripts/setup.sh (it installs the build packages)"
done
for tool in node npm; do
  command -v "$tool" >/dev/null 2>&1 ||
    die "$tool is missing: install Node.js 20.19 or newer with npm (the official Linux x64 build, put on PATH), then run bash scripts/setup.sh"
done

# --- everything that can be refused is refused before the build ---

# The origins follow the rule the build enforces.
for pair in "CORVANI_SERVICE_ORIGIN=$service_origin" "CORVANI_UPDATE_ORIGIN=$update_origin"; do
  if ! refusal=$(cmake -D"$pair" -P "$root/cmake/CorvaniOriginCheck.cmake" 2>&1); then
    printf '%s\n' "$refusal" | sed -e '/^CMake Error/d' -e '/^Call Stack/,$d' -e '/^ *$/d' -e 's/^ *//' >&2
    die "refusing the origin ${pair#*=}"
  fi
done
update_origin=${update_origin%/}

[ -r "$public_key" ] || die "cannot read the public key $public_key"
[ -r "$secret_key" ] || die "cannot read the secret key $secret_key"
public_key=$(realpath -- "$public_key")
secret_key=$(realpath -- "$secret_key")
if [ -n "$published" ]; then
  [ -r "$published" ] || die "cannot read the published manifest $published"
  published=$(realpath -- "$published")
fi
if [ -e "$output" ] && [ ! -d "$output" ]; then die "the output $output is not a folder"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A password-protected secret key (its key derivation is "Sc", scrypt) needs the password: read it now,
# from standard input, so a wrong one is found before the build and never appears in a command line.
password=''
kdf=$(sed -n 2p "$secret_key" | base64 -d 2>/dev/null | head -c 4 | tail -c 2 | od -An -tx1 | tr -d ' \n' || true)
if [ "$kdf" = 5363 ]; then
  if [ -t 0 ]; then
    read -r -s -p "Password of the secret key $secret_key: " password; echo >&2
  else
    IFS= read -r password || [ -n "$password" ] || die "the secret key has a password: give it on standard input"
  fi
fi

# Signs `file` as minisign does, with the password (if any) on its standard input: a here-string, since
# minisign does not read a key without a password, and a writer into a pipe it closed would fail.
sign() {
  minisign -S -s "$secret_key" -m "$1" -x "$1.minisig" -t "$2" <<<"$password" >"$work/minisign.log" 2>&1
}

# The secret key must sign, and what it signs must verify with the public key the program will carry:
# otherwise every station would refuse the update.
echo probe >"$work/probe"
sign "$work/probe" probe || { grep -v '^Password' "$work/minisign.log" >&2 || true; die "cannot sign with $secret_key (wrong password?)"; }
minisign -V -q -p "$public_key" -m "$work/probe" -x "$work/probe.minisig" >/dev/null 2>&1 ||
  die "the secret key $secret_key does not belong to the public key $public_key"

# --- the release build ---
# The web client is built by the build: its packages as its lock file lists them.
. "$root/scripts/lib/npm-packages.sh"
if ! npm_packages_current "$root/web"; then
  echo "release: installing the web client's packages (npm ci in web/)"
  install_npm_packages "$root/web" >&2 ||
    die "installing the web client's packages failed (see above): fix the cause (network, disk), then run bash scripts/setup.sh"
fi

# Configured afresh: settings given after -- to an earlier release do not carry into this one.
cmake --fresh -S "$root" -B "$build" -G Ninja "${extra[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCORVANI_BUILD_DEVSERVICE=OFF -DCORVANI_BUILD_HOST=ON \
  -DCORVANI_SERVICE_ORIGIN="$service_origin" -DCORVANI_UPDATE_ORIGIN="$update_origin" \
  -DCORVANI_UPDATER_PUBKEY_FILE="$public_key" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; die "configuring the release build in $build failed (see above)"; }
[ -r "$build/host/corvani.version" ] || die "the configured build in $build names no version (host/corvani.version)"
version=$(<"$build/host/corvani.version")
echo "release: settings in effect for $version (build folder $build):"
# The build's own settings as configured; a password is shown only as set.
cmake -N -L "$build" 2>/dev/null | grep -E '^(CORVANI_|CMAKE_BUILD_TYPE)' |
  sed -E 's/^([A-Z_]*PASSWORD[A-Z_]*:[A-Z]+=).+$/\1(set)/; s/^/  /' || true

# The small release tool first: a published manifest it cannot read, or a version stations would not
# install, stops the release before the long build.
cmake --build "$build" --parallel "$(nproc)" --target corvani_release_tool
tool="$build/host/corvani_release_tool"
if [ -n "$published" ]; then
  published_version=$("$tool" published-version "$published")
  "$tool" newer "$version" "$published_version"
fi
name="corvani-$version-linux-x86_64"
for file in "$name.tar.gz" "$name" "$name.minisig"; do
  [ ! -e "$output/$file" ] || die "$output already holds $file: a release of $version was written there before"
done
cmake --build "$build" --parallel "$(nproc)" --target corvani corvani_icons

# The version is the one the program carries, which is what stations compare.
built=$("$tool" version "$build/host/corvani")
[ "$built" = "$version" ] || die "the program carries version $built, not the configured $version"

# --- the stations' archive: the program, its entry and icons, and the install script ---
stage="$work/archive/$name"
cmake --install "$build" --prefix "$stage" --component console --strip >/dev/null
cmake --install "$build" --prefix "$stage" --component icons >/dev/null
cmake --install "$build" --prefix "$stage" --component archive-entry >/dev/null
rm -f "$build"/install_manifest_*.txt
cp -- "$root/scripts/install.sh" "$stage/install.sh"
chmod 0755 "$stage/install.sh"
mkdir -p "$work/release"
tar -C "$work/archive" --sort=name --owner=0 --group=0 --numeric-owner -czf "$work/release/$name.tar.gz" "$name"

# --- the update: the same program, signed, and the manifest that announces it ---
cp -- "$stage/bin/corvani" "$work/release/$name"
sign "$work/release/$name" "corvani $version linux-x86_64" ||
  { cat "$work/minisign.log" >&2; die "signing the update failed"; }
"$tool" manifest "$version" "$notes" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  "$update_origin/releases/desktop/latest/$name" "$work/release/$name.minisig" >"$work/release/latest.json"
# Read back the way a station at the published version (or any older one) reads it.
"$tool" verify "$work/release/latest.json" "$work/release/$name" "$public_key" "${published_version:-0.0.0-0}"

mkdir -p -- "$output"
for file in "$name.tar.gz" "$name" "$name.minisig" latest.json; do
  cp -- "$work/release/$file" "$output/.$file.part"
  mv -f -- "$output/.$file.part" "$output/$file"
done
echo "Released $version into $output:"
echo "  stations' archive  $name.tar.gz   (unpack, then bash $name/install.sh)"
echo "  update             $name, $name.minisig, latest.json   (serve at $update_origin/releases/desktop/latest/)"
