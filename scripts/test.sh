#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default build
# and its tests, the strict-warnings build (conversions, shadowing; every
# warning an error) built only, since its tests are the default build's, then
# the same tests under the address and undefined-behaviour sanitizers.
#   scripts/test.sh            all three builds
#   scripts/test.sh --quick    the default build only
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}

run_preset() {
  local preset=$1
  build_preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
}

run_preset default
if [[ "${1:-}" != "--quick" ]]; then
  build_preset strict
  run_preset sanitize
fi
