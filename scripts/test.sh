#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default build,
# the strict-warnings build (conversions, shadowing; every warning an error),
# then the same tests under the address and undefined-behaviour sanitizers.
#   scripts/test.sh            all three builds
#   scripts/test.sh --quick    the default build only
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

run_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
}

run_preset default
if [[ "${1:-}" != "--quick" ]]; then
  run_preset strict
  run_preset sanitize
fi
