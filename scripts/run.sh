#!/usr/bin/env bash
# Builds the headless editor and runs it with the Halvern Bridge on the
# default project (made on first run). Extra arguments go to the editor,
# e.g. scripts/run.sh --port 41888 or scripts/run.sh --project ~/MyProject
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target halvern-editor
exec build/default/Programs/HalvernEditor/halvern-editor "$@"
