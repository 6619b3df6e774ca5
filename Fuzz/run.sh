#!/usr/bin/env bash
# Builds one fuzzer with the fuzz preset (clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs it for a bounded time.
#
#   Fuzz/run.sh glb|importer|livelink|http [seconds] [libFuzzer options...]   default 60 seconds
#   Fuzz/run.sh glb|importer|livelink|http 0 path/to/crash-file                replays one input
#
#   glb        GlbFuzzer: the plug-in's glb reader and writer
#   importer   ImporterFuzz: the host importer's reading of a file
#   livelink   LiveLinkFuzz: the bridge's "/livelink" handler inside an editor
#   http       HttpFramingFuzz: the HTTP server's reading of raw request bytes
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
  http) fuzzer=HttpFramingFuzz dict=$repo/Fuzz/http.dict limits=() seeds=() ;;
  *)
    echo "usage: Fuzz/run.sh glb|importer|livelink|http [seconds] [libFuzzer options...]" >&2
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

if [[ "$name" == http ]]; then
  # Pipelined requests with bodies of each kind, answers from the head alone
  # (refused, unrouted, over the limit, two Host headers), a request cut short
  # and one announcing a body it never sends.
  mkdir -p "$out/seeds"
  /usr/bin/python3 - "$out/seeds" <<'PYTHON'
import os, sys
seeds = sys.argv[1]
def write(name, text):
    with open(os.path.join(seeds, name), "wb") as f:
        f.write(text.encode("latin-1"))
write("pipelined", "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n"
                   "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                   "POST /size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                   "HEAD /echo HTTP/1.1\r\nHost: x\r\n\r\n"
                   "OPTIONS /size HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
write("continue", "PUT /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc")
write("refused", "POST /echo HTTP/1.1\r\nHost: x\r\nX-Refuse: yes\r\nContent-Length: 10\r\n\r\n0123456789")
write("unrouted", "POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody")
write("verb", "DELETE /size HTTP/1.1\r\nHost: x\r\n\r\n")
write("too-large", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1638400001\r\n\r\nabc")
write("two-hosts", "GET /echo HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n")
write("cut-short", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nshort")
write("http10", "GET /echo HTTP/1.0\r\n\r\n")
PYTHON
  seeds=("$out/seeds")
fi

exec "$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 "${limits[@]}" \
  -dict="$dict" -artifact_prefix="$out/artifacts/" \
  "$@" "$out/corpus" "${seeds[@]}"
