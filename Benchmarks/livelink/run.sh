#!/usr/bin/env bash
# Live Link benchmark of the bridge in the running headless editor, all on
# 127.0.0.1:
#
#   frames  "frame" requests of 100 and of 2048 bones, after one "skeleton"
#           request, on one keep-alive connection (wrk -t1 -c1 with
#           frames.lua): requests a second and p50/p99 latency, against a
#           stock nginx answering the same POSTs with an empty 204.
#   take    the largest take (20,000 frames of 2048 bones, 1,638,400,000
#           bytes of body) streamed by take_client.py: the time from its last
#           byte to the 204, and the editor's peak memory (VmHWM).
#
#   Benchmarks/livelink/run.sh [frames|take|all] [--build-dir DIR] [--duration SECONDS] [--takes N] [--no-pin]
#
# all              both, frames first (the default)
# --build-dir DIR  build the editor in DIR instead of the default preset's
#                  build/default (for when someone else is using that one)
# --duration N     seconds of load per frame measurement (default 10)
# --takes N        takes sent one after the other on one connection (default 1;
#                  2 shows the peak when a take replaces another)
# --no-pin         let the kernel place the servers and wrk; by default they
#                  all run on the last CPU (see Benchmarks/LiveLink.md)
#
# Needs wrk and nginx for frames (scripts/install-deps.sh --bench), python3,
# and for the take about 5.5 GB of free memory per take held at once.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
what=all
build_dir=""
duration=10
takes=1
pin=true

usage() { sed -n '13,23p' "$0" | sed 's/^# \{0,1\}//'; }
while (($# > 0)); do
  case $1 in
    frames|take|all) what=$1; shift ;;
    --build-dir) build_dir=$(realpath -m "${2:?--build-dir needs a folder}"); shift 2 ;;
    --duration) duration=${2:?--duration needs a number of seconds}; shift 2 ;;
    --takes) takes=${2:?--takes needs a number}; shift 2 ;;
    --no-pin) pin=false; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
[[ $duration =~ ^[1-9][0-9]?$ ]] || { echo "run.sh: --duration takes 1 to 99 seconds" >&2; exit 2; }
[[ $takes =~ ^[1-3]$ ]] || { echo "run.sh: --takes takes 1 to 3" >&2; exit 2; }
tools=(python3 taskset)
[[ $what == take ]] || tools+=(wrk nginx curl)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; run scripts/install-deps.sh --bench" >&2; exit 1; }
done

# The take's sizes, and what the editor may hold at its peak: the body as
# received plus the take converted to transforms of 80 bytes, plus 10%.
take_bones=2048
take_frames=20000
body_bytes=$((take_frames * take_bones * 40))
converted_bytes=$((take_frames * take_bones * 80))
peak_goal_bytes=$(((body_bytes + converted_bytes) * 11 / 10))
if [[ $what != frames ]]; then
  available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  needed_kib=$(((converted_bytes * (takes - 1) + peak_goal_bytes) / 1024))
  if ((available_kib < needed_kib)); then
    echo "run.sh: the take needs about $((needed_kib / 1048576)) GiB of free memory; $((available_kib / 1048576)) GiB are available" >&2
    exit 1
  fi
fi

# shellcheck source=../lib/bench.sh
. "$here/../lib/bench.sh"

build_editor

# --- Servers -----------------------------------------------------------------

# One CPU for the servers and wrk. A one-connection round trip on a virtual
# machine otherwise depends on whether the kernel puts client and server on
# one CPU or two (waking an idle CPU takes tens of microseconds each way).
if $pin; then
  pinned=(taskset -c "$(($(nproc) - 1))")
  placement="pinned to CPU $(($(nproc) - 1))"
else
  placement="placed by the kernel"
fi

prepare_run halvern-livelink-bench
start_editor

print_machine
goals_met=true

# --- Frames ------------------------------------------------------------------

run_frames() {
  start_nginx
  echo "Frames: wrk -t1 -c1, ${duration} s each, keep-alive, $placement; bridge on :$bridge_port, nginx on :$nginx_port"
  local table=(
    "| Frame | Bridge req/s | Reference req/s | Ratio | Bridge p50 | Bridge p99 | Reference p50 | Reference p99 | Errors (bridge/ref) |"
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  )
  local bones bridge reference bridge_rate
  for bones in 100 2048; do
    echo "Measuring frames of $bones bones..." >&2
    # Each server in turn, so that a change in the machine's load affects both.
    bridge=$(run_wrk "http://127.0.0.1:$bridge_port/livelink" frames.lua "$bones" -t1 -c1)
    reference=$(run_wrk "http://127.0.0.1:$nginx_port/livelink" frames.lua "$bones" -t1 -c1)
    bridge_rate=$(rate "$bridge")
    table+=("| $bones bones ($((bones * 40)) bytes) | $(comparison_cells "$bridge" "$reference")")
    echo "  bridge max latency $(latency "$(field "$bridge" max_us)"), reference max latency $(latency "$(field "$reference" max_us)")" >&2
    if ((bones == 100 && bridge_rate < 5000)); then
      echo "Goal missed: frames of 100 bones at $bridge_rate a second (goal 5,000)"
      goals_met=false
    fi
    if (($(field "$bridge" p99_us) >= 2000)); then
      echo "Goal missed: frames of $bones bones have a p99 of $(latency "$(field "$bridge" p99_us)") (goal under 2 ms)"
      goals_met=false
    fi
    if (($(errors "$bridge") > 0)); then
      echo "Note: the bridge answered $(field "$bridge" non2xx) frames of $bones bones with a non-2xx status and had $(field "$bridge" socket_errors) socket errors"
      goals_met=false
    fi
  done
  echo
  printf '%s\n' "${table[@]}"
  echo
  stop_server "$nginx_pid" QUIT
  nginx_pid=""
}

# --- Take --------------------------------------------------------------------

gb() { awk -v b="$1" 'BEGIN { printf "%.2f GB", b / 1e9 }'; }

run_take() {
  echo "Take: $take_frames frames of $take_bones bones, $(gb "$body_bytes") of body, $(gb "$converted_bytes") converted;" \
    "peak goal $(gb "$peak_goal_bytes")"
  python3 "$here/take_client.py" "$bridge_port" "$editor_pid" --bones "$take_bones" --frames "$take_frames" \
    --takes "$takes" >"$work/take.out" || {
    echo "run.sh: the take failed; the editor's last lines:" >&2
    tail -n 20 "$work/editor.log" >&2
    exit 1
  }
  local baseline_kib line number to_204 hwm_kib rate_gbps
  baseline_kib=$(field "$(grep '^BASELINE ' "$work/take.out")" hwm_kib)
  echo "Editor's VmHWM before the take: $(gb $((baseline_kib * 1024)))"
  echo
  echo "| Take | Sending | Last byte to 204 | Conversion | Editor CPU in it (user/system) | VmRSS at the last byte | VmHWM | VmRSS after |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  while read -r line; do
    number=$(field "$line" number)
    to_204=$(field "$line" to_204_s)
    hwm_kib=$(field "$line" hwm_kib)
    rate_gbps=$(awk -v b="$body_bytes" -v s="$to_204" 'BEGIN { printf "%.2f", b / s / 1e9 }')
    echo "| $number | $(awk -v s="$(field "$line" send_s)" 'BEGIN { printf "%.2f s", s }') \
| $(awk -v s="$to_204" 'BEGIN { printf "%.3f s", s }') | $rate_gbps GB/s \
| $(field "$line" editor_user_s | xargs printf '%.2f s') / $(field "$line" editor_system_s | xargs printf '%.2f s') \
| $(gb $(($(field "$line" rss_at_last_byte_kib) * 1024))) | $(gb $((hwm_kib * 1024))) \
| $(gb $(($(field "$line" rss_after_kib) * 1024))) |"
    if awk -v r="$rate_gbps" 'BEGIN { exit !(r < 1.0) }'; then
      echo "Goal missed: take $number converted at $rate_gbps GB/s of body (goal 1 GB/s)" >&2
      goals_met=false
    fi
    if ((hwm_kib * 1024 > peak_goal_bytes)); then
      echo "Goal missed: after take $number the editor's peak is $(gb $((hwm_kib * 1024))) (goal $(gb "$peak_goal_bytes"))" >&2
      goals_met=false
    fi
  done < <(grep '^TAKE ' "$work/take.out")
  echo
}

[[ $what == take ]] || run_frames
[[ $what == frames ]] || run_take

if $goals_met; then
  echo "Goals met."
fi

finish_editor
