#!/usr/bin/env bash
# Builds the Live Link fuzzer (libFuzzer with address and undefined-behaviour
# sanitizers) and runs it for a bounded time. The fuzzer drives the bridge's
# real "/livelink" handler inside an editor, so the host, the plug-in and the
# editor's console library are built first, instrumented, with CMake.
#
#   Fuzz/run-livelink-fuzz.sh [seconds] [libFuzzer options...]   default 60 seconds
#   Fuzz/run-livelink-fuzz.sh 0 path/to/crash-file                replays one input
#
# Everything goes to build-livelink-fuzz/ (or $HALVERN_FUZZ_DIR): the CMake
# build, the binary, the growing corpus (seeded with a few skeletons and pose
# records made here), the dictionary and any crash files. Exits non-zero when
# the fuzzer finds a failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
out=${HALVERN_FUZZ_DIR:-$repo/build-livelink-fuzz}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
private=$repo/Plugins/HalvernBridge/Source/HalvernBridgeEditor/Private
public=$repo/Plugins/HalvernBridge/Source/HalvernBridgeEditor/Public
instrument="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# The libraries, with coverage for libFuzzer but without its main().
cmake -S "$repo" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="-g -O1 -fsanitize=fuzzer-no-link $instrument" \
  -DHALVERN_BUILD_TESTS=OFF -DHALVERN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$out/build" -j 2 --target halvern_editor_console

# shellcheck disable=SC2086  # $instrument is a list of flags
"$cxx" -std=c++20 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer $instrument \
  -DBOOST_ASIO_NO_DEPRECATED -I"$repo" -I"$private" -I"$public" -I"$repo/Programs/HalvernEditor" \
  "$repo/Fuzz/LiveLinkFuzz.cpp" \
  "$out/build/Programs/HalvernEditor/libhalvern_editor_console.a" \
  "$out/build/Plugins/HalvernBridge/libHalvernBridgeEditor.a" \
  "$out/build/Host/libhalvern_host.a" \
  $(/usr/bin/python3-config --embed --ldflags) -lpthread \
  -o "$out/LiveLinkFuzz"

if [[ "$seconds" == 0 ]]; then
  exec "$out/LiveLinkFuzz" "$@"
fi

# Seeds: skeletons the handler takes (one bone, a chain with odd parents and a
# long subject, the largest), one it refuses, and pose records (a zero and a
# doubled quaternion, a NaN, an infinity).
seeds=$out/seeds
mkdir -p "$seeds" "$out/corpus" "$out/artifacts"
/usr/bin/python3 - "$seeds" <<'EOF'
import json, os, struct, sys
seeds = sys.argv[1]
def write(name, data):
    with open(os.path.join(seeds, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
write("skeleton-one", '{"bones":["root"],"parents":[-1]}')
write("skeleton-odd", json.dumps({"bones": ["root", 7, True, None, "é"], "parents": [-5, 2.7, 5, 3, -0.5],
                                  "subject": "Ä" * 100}, ensure_ascii=False))
write("skeleton-largest", json.dumps({"bones": [f"b{i}" for i in range(2048)], "parents": list(range(-1, 2047))}))
write("skeleton-short-parents", '{"bones":["a","b"],"parents":[-1]}')
records = [(0, 0, 0, 0, 0, 0, 0, 1, 1, 1), (1, 2, 3, 0, 0, 0, 2, 1, 1, 1),
           (0, 0, 0, float("nan"), 0, 0, 1, 1, 1, 1), (float("inf"), 0, 0, 0, float("inf"), 0, 1, -1, 0, 1e38)]
write("records", b"".join(struct.pack("<10f", *r) for r in records))
write("records-stand-in-frame", b"".join(struct.pack("<10f", *r) for r in records[:3]))
EOF
cat >"$out/livelink.dict" <<'EOF'
"\"bones\""
"\"parents\""
"\"subject\""
"{"
"}"
"["
"]"
":"
","
"-1"
"2048"
"2049"
"0.5"
"-0.0"
"1e308"
"null"
"true"
"\"\\u0000\""
"\x00\x00\x80\x3f"
"\x00\x00\xc0\x7f"
"\x00\x00\x80\x7f"
"\x00\x00\x00\x00"
EOF

exec "$out/LiveLinkFuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -dict="$out/livelink.dict" -artifact_prefix="$out/artifacts/" \
  "$@" "$out/corpus" "$seeds"
