#!/usr/bin/env bash
# Sets up, builds and runs every test headless: C++ unit and integration tests, the development
# service's contract tests, the web client's unit and browser tests, and the real host end to end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${CORVANI_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
# Warnings of the compiler are errors in the test build.
"$root/scripts/build.sh" -DCORVANI_WARNINGS_AS_ERRORS=ON

# Tests never need a display of their own: they use Qt's offscreen platform or start Xvfb.
unset DISPLAY WAYLAND_DISPLAY
export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "$build" --output-on-failure --parallel 2 "$@"
