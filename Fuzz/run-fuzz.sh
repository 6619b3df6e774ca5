#!/usr/bin/env bash
# Builds the glb fuzzer (libFuzzer with address and undefined-behaviour
# sanitizers) straight from the sources and runs it for a bounded time.
#
#   Fuzz/run-fuzz.sh [seconds] [libFuzzer options...]   default 60 seconds
#   Fuzz/run-fuzz.sh 0 path/to/crash-file                replays one input
#
# The binary, the growing corpus and any crash files go to build-fuzz/ (or
# $HALVERN_FUZZ_DIR); Fuzz/Seeds and the fixtures in Tests/Data/Glb are the
# seeds. Exits non-zero when the fuzzer finds a failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
out=${HALVERN_FUZZ_DIR:-$repo/build-fuzz}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
private=$repo/Plugins/HalvernBridge/Source/HalvernBridgeEditor/Private

mkdir -p "$out/corpus" "$out/artifacts"
"$cxx" -std=c++20 -g -O1 -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  -I"$repo" -I"$private" \
  "$repo/Fuzz/GlbFuzzer.cpp" "$private/HalvernGlb.cpp" "$repo/Host/Json/Json.cpp" \
  -o "$out/GlbFuzzer"

if [[ "$seconds" == 0 ]]; then
  exec "$out/GlbFuzzer" "$@"
fi
exec "$out/GlbFuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -dict="$repo/Fuzz/glb.dict" -artifact_prefix="$out/artifacts/" \
  "$@" "$out/corpus" "$repo/Fuzz/Seeds" "$repo/Tests/Data/Glb"
