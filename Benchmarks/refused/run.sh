#!/usr/bin/env bash
# The editor's memory while bodies it refuses are sent to it, all on
# 127.0.0.1: one POST "/import" without an Origin declaring a 1.5 GB body, then
# three at once (refused_client.py). The bridge refuses each from its headers
# and closes after a bounded drain, so the editor's peak should stay within
# 64 MB of its idle size.
#
#   Benchmarks/refused/run.sh [--build-dir DIR] [--bytes N]
#
# --build-dir DIR  build the editor in DIR instead of build/default
# --bytes N        the body each request declares (default 1500000000)
#
# Needs python3; runs as a user that may write /proc/PID/clear_refs of the
# editor it starts (its own processes).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build_dir=""
bytes=1500000000
while (($# > 0)); do
  case $1 in
    --build-dir) build_dir=$(realpath -m "${2:?--build-dir needs a folder}"); shift 2 ;;
    --bytes) bytes=${2:?--bytes needs a number}; shift 2 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

# shellcheck source=../lib/bench.sh
source "$root/Benchmarks/lib/bench.sh"
build_editor
prepare_run halvern-refused
start_editor
# Let the editor settle after start-up before its idle size is read.
sleep 2
print_machine
for parallel in 1 3; do
  echo
  echo "== $parallel refused body(ies) of $bytes bytes at once"
  python3 "$here/refused_client.py" "$bridge_port" "$editor_pid" --parallel "$parallel" --bytes "$bytes"
done
finish_editor
