#!/usr/bin/env bash
# Builds one fuzzer with the fuzz preset (clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs it for a bounded time.
#
#   Fuzz/run.sh glb|importer|livelink [seconds] [libFuzzer options...]   default 60 seconds
#   Fuzz/run.sh glb|importer|livelink 0 path/to/crash-file                replays one input
#
#   glb        GlbFuzzer: the plug-in's glb reader and writer
#   importer   ImporterFuzz: the host importer's reading of a file
#   livelink   LiveLinkFuzz: the bridge's "/livelink" handler inside an editor
#
# The build goes to build/fuzz; the growing corpus, generated seeds and any
# crash files to build/fuzz/runs/<name> (or $HALVERN_FUZZ_DIR). Exits non-zero
# when the fuzzer finds a failure. Needs clang: scripts/install-deps.sh --fuzz.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=${1:-}
seconds=${2:-60}
shift 2 || shift $#

case "$name" in
  glb) fuzzer=GlbFuzzer dict=$repo/Fuzz/glb.dict limits=() seeds=("$repo/Fuzz/Seeds" "$repo/Tests/Data/Glb") ;;
  importer) fuzzer=ImporterFuzz dict=$repo/Fuzz/glb.dict limits=() seeds=("$repo/Fuzz/Seeds" "$repo/Tests/Data/Glb") ;;
  # A whole editor lives in this one; libFuzzer's default memory limit is too low for it.
  livelink) fuzzer=LiveLinkFuzz dict=$repo/Fuzz/livelink.dict limits=(-rss_limit_mb=4096) seeds=() ;;
  *)
    echo "usage: Fuzz/run.sh glb|importer|livelink [seconds] [libFuzzer options...]" >&2
    exit 2
    ;;
esac

cd "$repo"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target "$fuzzer"
binary=$repo/build/fuzz/Fuzz/$fuzzer

if [[ "$seconds" == 0 ]]; then
  exec "$binary" "$@"
fi

out=${HALVERN_FUZZ_DIR:-$repo/build/fuzz/runs}/$name
mkdir -p "$out/corpus" "$out/artifacts"

if [[ "$name" == livelink ]]; then
  # Skeletons the handler takes (one bone, a chain with odd parents and a long
  # subject, the largest), one it refuses, and pose records (a zero and a
  # doubled quaternion, a NaN, an infinity).
  mkdir -p "$out/seeds"
  /usr/bin/python3 - "$out/seeds" <<'PYTHON'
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
PYTHON
  seeds=("$out/seeds")
fi

exec "$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 "${limits[@]}" \
  -dict="$dict" -artifact_prefix="$out/artifacts/" \
  "$@" "$out/corpus" "${seeds[@]}"
