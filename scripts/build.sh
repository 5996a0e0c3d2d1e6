#!/usr/bin/env bash
# Configures and builds every C++ piece (the web client is built by CMake as part of the host).
# Extra arguments go to the CMake configure step, e.g. -DCORVANI_SERVICE_ORIGIN=https://api.example.org
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${CORVANI_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" --parallel "$(nproc)"
