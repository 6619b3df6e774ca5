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

# --- Build -------------------------------------------------------------------

cd "$root"
if [[ -z $build_dir ]]; then
  cmake --preset default -G Ninja >/dev/null
  cmake --build --preset default -j 2 --target halvern-editor
  editor=$root/build/default/Programs/HalvernEditor/halvern-editor
else
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_dir" -j 2 --target halvern-editor
  editor=$build_dir/Programs/HalvernEditor/halvern-editor
fi

# --- Servers -----------------------------------------------------------------

# One CPU for the servers and wrk. A one-connection round trip on a virtual
# machine otherwise depends on whether the kernel puts client and server on
# one CPU or two (waking an idle CPU takes tens of microseconds each way).
if $pin; then
  pinned=(taskset -c "$(($(nproc) - 1))")
  placement="pinned to CPU $(($(nproc) - 1))"
else
  pinned=()
  placement="placed by the kernel"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/halvern-livelink-bench.XXXXXX")
editor_pid=""
nginx_pid=""

# Sends a server the signal it shuts down cleanly on and waits for it; one
# still there after 10 seconds is killed.
stop_server() {
  local pid=$1 signal=$2
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "run.sh: process $pid ignored SIG$signal for 10 s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_server "$editor_pid" INT
  stop_server "$nginx_pid" QUIT
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Two distinct loopback ports that the kernel reports free.
read -r bridge_port nginx_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')

"${pinned[@]}" "$editor" --project "$work/project" --port "$bridge_port" --no-stdin >"$work/editor.log" 2>&1 &
editor_pid=$!
ready_line="LogHalvernBridge: Halvern Bridge listening on http://127.0.0.1:$bridge_port"
for attempt in $(seq 300); do
  grep -qF "$ready_line" "$work/editor.log" && break
  if ! kill -0 "$editor_pid" 2>/dev/null || ((attempt == 300)); then
    echo "run.sh: the editor did not start listening:" >&2
    cat "$work/editor.log" >&2
    exit 1
  fi
  sleep 0.1
done

start_nginx() {
  mkdir -p "$work/nginx"
  sed -e "s|@DIR@|$work/nginx|g" -e "s|@PORT@|$nginx_port|g" "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
  # -e: nginx opens its error log before it reads the configuration.
  "${pinned[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/nginx-error.log" >"$work/nginx.log" 2>&1 &
  nginx_pid=$!
  # nginx logs nothing when it is ready, so ask it.
  for attempt in $(seq 300); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && return 0
    if ! kill -0 "$nginx_pid" 2>/dev/null || ((attempt == 300)); then
      echo "run.sh: nginx did not start:" >&2
      cat "$work/nginx.log" "$work/nginx/nginx-error.log" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
}

# shellcheck source=/dev/null
echo "Machine: $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), load average $(cut -d' ' -f1-3 /proc/loadavg)"
goals_met=true

# --- Frames ------------------------------------------------------------------

# Runs wrk once on one connection; prints its RESULT line (see frames.lua).
measure_frames() {
  local url=$1 bones=$2
  timeout --foreground $((duration + 20)) "${pinned[@]}" wrk -t1 -c1 "-d${duration}s" --latency \
    -s "$here/frames.lua" "$url" -- "$bones" >"$work/wrk.out" 2>&1 || {
    echo "run.sh: wrk failed on $url:" >&2
    cat "$work/wrk.out" >&2
    exit 1
  }
  grep '^RESULT ' "$work/wrk.out"
}

field() { sed -n "s/.* $2=\([0-9.]*\).*/\1/p" <<<"$1"; }
rate() { awk -v n="$(field "$1" requests)" -v us="$(field "$1" duration_us)" 'BEGIN { printf "%.0f", n / (us / 1e6) }'; }
latency() { awk -v us="$1" 'BEGIN { if (us < 1000) printf "%d µs", us; else printf "%.2f ms", us / 1000 }'; }
errors() { echo $(($(field "$1" non2xx) + $(field "$1" socket_errors))); }

run_frames() {
  start_nginx
  echo "Frames: wrk -t1 -c1, ${duration} s each, keep-alive, $placement; bridge on :$bridge_port, nginx on :$nginx_port"
  local table=(
    "| Frame | Bridge req/s | Reference req/s | Ratio | Bridge p50 | Bridge p99 | Reference p50 | Reference p99 | Errors (bridge/ref) |"
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  )
  local bones bridge reference bridge_rate reference_rate ratio
  for bones in 100 2048; do
    echo "Measuring frames of $bones bones..." >&2
    # Each server in turn, so that a change in the machine's load affects both.
    bridge=$(measure_frames "http://127.0.0.1:$bridge_port/livelink" "$bones")
    reference=$(measure_frames "http://127.0.0.1:$nginx_port/livelink" "$bones")
    bridge_rate=$(rate "$bridge")
    reference_rate=$(rate "$reference")
    ratio=$(awk -v b="$bridge_rate" -v r="$reference_rate" 'BEGIN { printf "%.2f", (r > 0 ? b / r : 0) }')
    table+=("| $bones bones ($((bones * 40)) bytes) | $bridge_rate | $reference_rate | $ratio \
| $(latency "$(field "$bridge" p50_us)") | $(latency "$(field "$bridge" p99_us)") \
| $(latency "$(field "$reference" p50_us)") | $(latency "$(field "$reference" p99_us)") \
| $(errors "$bridge")/$(errors "$reference") |")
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

# The editor's warnings and errors during the run, if any.
if grep -E 'Warning|Error' "$work/editor.log" >"$work/editor-problems.log"; then
  echo
  echo "The editor logged $(wc -l <"$work/editor-problems.log") warning or error lines; the first ones:"
  head -n 10 "$work/editor-problems.log"
fi

stop_server "$editor_pid" INT
editor_pid=""
if ! grep -qF 'Halvern Bridge stopped.' "$work/editor.log"; then
  echo "Note: the editor did not log 'Halvern Bridge stopped.' when asked to stop:" >&2
  tail -n 20 "$work/editor.log" >&2
fi
