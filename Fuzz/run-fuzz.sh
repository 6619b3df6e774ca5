#!/usr/bin/env bash
# Builds a fuzzer (libFuzzer with address and undefined-behaviour
# sanitizers) straight from the sources and runs it for a bounded time.
#
#   Fuzz/run-fuzz.sh [seconds] [libFuzzer options...]   default 60 seconds
#   Fuzz/run-fuzz.sh 0 path/to/crash-file                replays one input
#
# HALVERN_FUZZ_TARGET picks the fuzzer: "glb" (default), the plug-in's glb
# reader; "importer", the host importer's reading of a file.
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
interchange=$repo/Host/Interchange

case "${HALVERN_FUZZ_TARGET:-glb}" in
  glb)
    fuzzer=GlbFuzzer
    corpus=$out/corpus
    sources=("$repo/Fuzz/GlbFuzzer.cpp" "$private/HalvernGlb.cpp")
    libraries=()
    ;;
  importer)
    fuzzer=ImporterFuzz
    corpus=$out/corpus-importer
    sources=("$repo/Fuzz/ImporterFuzz.cpp" "$interchange/GlbTranslator.cpp" "$interchange/GlbCheck.cpp"
             "$interchange/GltfAccessors.cpp" "$interchange/GltfAnimations.cpp" "$interchange/GltfMaterials.cpp"
             "$interchange/GltfMeshes.cpp" "$interchange/GltfNodes.cpp" "$interchange/GltfSkeleton.cpp"
             "$interchange/GltfSpace.cpp" "$interchange/TinyGltf.cpp" "$repo/Host/Assets/Mesh.cpp"
             "$interchange/GltfBindPose.cpp" "$interchange/GlbRewrite.cpp" "$interchange/GltfMeshopt.cpp"
             "$interchange/GltfDraco.cpp")
    # The decoders of compressed geometry (Debian's packages).
    libraries=(-lmeshoptimizer -ldraco)
    ;;
  *)
    echo "HALVERN_FUZZ_TARGET must be glb or importer" >&2
    exit 2
    ;;
esac

mkdir -p "$corpus" "$out/artifacts"
"$cxx" -std=c++20 -g -O1 -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  -I"$repo" -I"$private" \
  "${sources[@]}" "$repo/Host/Json/Json.cpp" "${libraries[@]}" \
  -o "$out/$fuzzer"

if [[ "$seconds" == 0 ]]; then
  exec "$out/$fuzzer" "$@"
fi
exec "$out/$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -dict="$repo/Fuzz/glb.dict" -artifact_prefix="$out/artifacts/" \
  "$@" "$corpus" "$repo/Fuzz/Seeds" "$repo/Tests/Data/Glb"
