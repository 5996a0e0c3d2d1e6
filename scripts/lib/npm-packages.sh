# Sourced by setup.sh and release.sh. A folder with a committed npm lock file gets exactly what its
# lock file lists: `npm ci` runs when its node_modules was installed from another lock file, or never.

# Whether the packages of `dir` are installed from its lock file as it is now.
npm_packages_current() {
  local dir=$1 stamp="$1/node_modules/.lock-sum"
  [ -f "$stamp" ] && [ "$(cat -- "$stamp")" = "$(sha256sum -- "$dir/package-lock.json" | cut -d' ' -f1)" ]
}

# Installs the packages of `dir` (npm ci) unless they are current; fails as npm fails.
install_npm_packages() {
  local dir=$1
  npm_packages_current "$dir" && return 0
  (cd -- "$dir" && npm ci --no-audit --no-fund) || return 1
  sha256sum -- "$dir/package-lock.json" | cut -d' ' -f1 >"$dir/node_modules/.lock-sum"
}
