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
# shellcheck source=../lib/bench.sh
. "$here/../lib/bench.sh"

build_editor
prepare_run halvern-http-bench
start_editor
start_nginx

# --- Measurements ------------------------------------------------------------

# The status one request of a kind gets: the load below only counts when
# both servers admit it.
probe_status() {
  local url=$1 kind=$2 port=$3
  local args=(-s -o /dev/null -w '%{http_code}' -H "Host: 127.0.0.1:$port" -H 'Origin: https://halvern.app')
  if [[ $kind == preflight ]]; then args+=(-X OPTIONS -H 'Access-Control-Request-Method: POST'); fi
  curl "${args[@]}" "$url"
}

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

print_machine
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
  bridge=$(run_wrk "$bridge_url" request.lua "$kind" "-t$threads" "-c$connections")
  reference=$(run_wrk "$nginx_url" request.lua "$kind" "-t$threads" "-c$connections")
  ratio=$(ratio "$(rate "$bridge")" "$(rate "$reference")")
  table+=("| $label | -t$threads -c$connections | $(comparison_cells "$bridge" "$reference")")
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

finish_editor
