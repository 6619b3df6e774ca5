#!/usr/bin/env bash
# HTTP load benchmark: the Halvern Bridge in the headless editor against a
# stock nginx that answers 204 to everything, both on loopback, both loaded by
# wrk over keep-alive connections. Prints a Markdown table of requests per
# second, median and 99th-percentile latency, and the bridge/reference ratio.
#
#   Benchmarks/http/run.sh [--build-dir DIR] [--duration SECONDS]
#
# --build-dir DIR   build the editor in DIR instead of the default preset's
#                   build/default (for when someone else is using that one)
# --duration N      seconds of load per measurement (default 5)
#
# Needs wrk and nginx: scripts/install-deps.sh --bench. Runs as any user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build_dir=""
duration=5

usage() { sed -n '7,12p' "$0" | sed 's/^# \{0,1\}//'; }
while (($# > 0)); do
  case $1 in
    --build-dir) build_dir=$(realpath -m "${2:?--build-dir needs a folder}"); shift 2 ;;
    --duration) duration=${2:?--duration needs a number of seconds}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
[[ $duration =~ ^[1-9][0-9]?$ ]] || { echo "run.sh: --duration takes 1 to 99 seconds" >&2; exit 2; }
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; run scripts/install-deps.sh --bench" >&2; exit 1; }
done
nginx_binary=$(command -v nginx)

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

work=$(mktemp -d "${TMPDIR:-/tmp}/halvern-http-bench.XXXXXX")
editor_pid=""
nginx_pid=""

# Stops a server by the signal it shuts down cleanly on, then waits for it;
# one that is still there after 10 seconds is killed.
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

# Two distinct free loopback ports, chosen by the kernel.
read -r bridge_port nginx_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')

# Waits until a server's log has the line, or fails if the server exits or
# 30 seconds pass.
wait_for_line() {
  local pid=$1 log=$2 line=$3 name=$4
  for _ in $(seq 300); do
    grep -qF "$line" "$log" 2>/dev/null && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run.sh: $name exited before it was ready:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: $name was not ready after 30 s:" >&2
  cat "$log" >&2
  exit 1
}

"$editor" --project "$work/project" --port "$bridge_port" --no-stdin >"$work/editor.log" 2>&1 &
editor_pid=$!
wait_for_line "$editor_pid" "$work/editor.log" \
  "LogHalvernBridge: Halvern Bridge listening on http://127.0.0.1:$bridge_port" "the editor"

mkdir -p "$work/nginx"
sed -e "s|@DIR@|$work/nginx|g" -e "s|@PORT@|$nginx_port|g" "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
# -e: nginx opens its error log before it reads the configuration.
"$nginx_binary" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/nginx-error.log" \
  >"$work/nginx.log" 2>&1 &
nginx_pid=$!
# nginx logs nothing when it starts, so ask it instead.
for attempt in $(seq 300); do
  curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break
  if ! kill -0 "$nginx_pid" 2>/dev/null || ((attempt == 300)); then
    echo "run.sh: nginx did not start:" >&2
    cat "$work/nginx.log" "$work/nginx/nginx-error.log" >&2 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done

# --- Measurements ------------------------------------------------------------

# The status one request of a kind gets: the load below only counts when
# both servers admit it.
probe_status() {
  local url=$1 kind=$2 port=$3
  local args=(-s -o /dev/null -w '%{http_code}' -H "Host: 127.0.0.1:$port" -H 'Origin: https://halvern.app')
  if [[ $kind == preflight ]]; then args+=(-X OPTIONS -H 'Access-Control-Request-Method: POST'); fi
  curl "${args[@]}" "$url"
}

# Runs wrk once; prints its RESULT line (see request.lua).
measure() {
  local url=$1 kind=$2 threads=$3 connections=$4
  timeout --foreground $((duration + 20)) wrk "-t$threads" "-c$connections" "-d${duration}s" --latency \
    -s "$here/request.lua" "$url" -- "$kind" >"$work/wrk.out" 2>&1 || {
    echo "run.sh: wrk failed on $url:" >&2
    cat "$work/wrk.out" >&2
    exit 1
  }
  grep '^RESULT ' "$work/wrk.out"
}

field() { sed -n "s/.* $2=\([0-9]*\).*/\1/p" <<<"$1"; }
rate() { awk -v n="$(field "$1" requests)" -v us="$(field "$1" duration_us)" 'BEGIN { printf "%.0f", n / (us / 1e6) }'; }
latency() { awk -v us="$1" 'BEGIN { if (us < 1000) printf "%d µs", us; else printf "%.2f ms", us / 1000 }'; }
errors() { echo $(($(field "$1" non2xx) + $(field "$1" socket_errors))); }

scenarios=(
  "GET /ping|ping|1|1"
  "GET /ping|ping|2|8"
  "OPTIONS /ping (preflight)|preflight|1|1"
  "OPTIONS /ping (preflight)|preflight|2|8"
)
bridge_url=http://127.0.0.1:$bridge_port/ping
nginx_url=http://127.0.0.1:$nginx_port/ping

for kind in ping preflight; do
  for server in "bridge $bridge_url $bridge_port" "reference $nginx_url $nginx_port"; do
    read -r name url port <<<"$server"
    status=$(probe_status "$url" "$kind" "$port")
    if [[ $status != 2* ]]; then
      echo "run.sh: the $name answers $kind with $status, not 2xx; nothing to measure" >&2
      exit 1
    fi
  done
done

# shellcheck source=/dev/null
echo "Machine: $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Each measurement: wrk, ${duration} s, keep-alive; bridge on :$bridge_port, nginx on :$nginx_port"
table=(
  "| Request | wrk | Bridge req/s | Reference req/s | Ratio | Bridge p50 | Bridge p99 | Reference p50 | Reference p99 | Errors (bridge/ref) |"
  "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
)
goals_met=true
for scenario in "${scenarios[@]}"; do
  IFS='|' read -r label kind threads connections <<<"$scenario"
  at="at $connections connection$( ((connections == 1)) || echo s)"
  echo "Measuring $label $at..." >&2
  # Each server in turn, so that a change in the machine's load affects both.
  bridge=$(measure "$bridge_url" "$kind" "$threads" "$connections")
  reference=$(measure "$nginx_url" "$kind" "$threads" "$connections")
  bridge_rate=$(rate "$bridge")
  reference_rate=$(rate "$reference")
  ratio=$(awk -v b="$bridge_rate" -v r="$reference_rate" 'BEGIN { printf "%.2f", (r > 0 ? b / r : 0) }')
  table+=("| $label | -t$threads -c$connections | $bridge_rate | $reference_rate | $ratio \
| $(latency "$(field "$bridge" p50_us)") | $(latency "$(field "$bridge" p99_us)") \
| $(latency "$(field "$reference" p50_us)") | $(latency "$(field "$reference" p99_us)") \
| $(errors "$bridge")/$(errors "$reference") |")
  echo "  bridge max latency $(latency "$(field "$bridge" max_us)"), reference max latency $(latency "$(field "$reference" max_us)")" >&2

  if awk -v r="$ratio" 'BEGIN { exit !(r < 0.5) }'; then
    echo "Goal missed: $label $at runs at $ratio of the reference's rate (goal 0.50)"
    goals_met=false
  fi
  if ((connections == 1 && $(field "$bridge" p99_us) >= 1000)); then
    echo "Goal missed: $label at 1 connection has a p99 of $(latency "$(field "$bridge" p99_us)") (goal under 1 ms)"
    goals_met=false
  fi
  if (($(errors "$bridge") > 0)); then
    echo "Note: the bridge answered $(field "$bridge" non2xx) requests of $label with a non-2xx status and had $(field "$bridge" socket_errors) socket errors"
  fi
done

echo
printf '%s\n' "${table[@]}"
echo
if $goals_met; then
  echo "Goals met: the bridge runs at least half the reference's rate everywhere and its p99 at 1 connection is under 1 ms."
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
