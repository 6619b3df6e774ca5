# What the benchmark scripts share: building the editor, running it and nginx
# on free loopback ports, stopping both, and reading wrk's RESULT lines.
# Sourced by Benchmarks/*/run.sh after they set `root` (the repository),
# `here` (their own folder) and `build_dir` (empty for the default preset).
# `pinned` may hold a command that places the servers (taskset); empty runs
# them where the kernel puts them.

pinned=()

# Builds halvern-editor and sets `editor` to it.
build_editor() {
  cd "$root"
  if [[ -z $build_dir ]]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j 2 --target halvern-editor
    editor=$root/build/default/Programs/HalvernEditor/halvern-editor
  else
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_dir" -j 2 --target halvern-editor
    editor=$build_dir/Programs/HalvernEditor/halvern-editor
  fi
}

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

# Makes the run's temporary folder `work` (named after $1) and two distinct
# free loopback ports, `bridge_port` and `nginx_port`; the servers stop and
# the folder goes when the script ends, also when interrupted.
prepare_run() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  editor_pid=""
  nginx_pid=""
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  read -r bridge_port nginx_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
}

cleanup() {
  stop_server "$editor_pid" INT
  stop_server "$nginx_pid" QUIT
  rm -rf "$work"
}

# Starts the editor on a new project in the run's folder and waits until the
# bridge listens.
start_editor() {
  "${pinned[@]}" "$editor" --project "$work/project" --port "$bridge_port" --no-stdin >"$work/editor.log" 2>&1 &
  editor_pid=$!
  local ready_line="LogHalvernBridge: Halvern Bridge listening on http://127.0.0.1:$bridge_port" attempt
  for attempt in $(seq 300); do
    grep -qF "$ready_line" "$work/editor.log" && return 0
    if ! kill -0 "$editor_pid" 2>/dev/null || ((attempt == 300)); then
      echo "run.sh: the editor did not start listening:" >&2
      cat "$work/editor.log" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# Starts nginx with $here/nginx.conf.in and waits until it answers.
start_nginx() {
  mkdir -p "$work/nginx"
  sed -e "s|@DIR@|$work/nginx|g" -e "s|@PORT@|$nginx_port|g" "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
  # -e: nginx opens its error log before it reads the configuration.
  "${pinned[@]}" "$(command -v nginx)" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/nginx-error.log" \
    >"$work/nginx.log" 2>&1 &
  nginx_pid=$!
  # nginx logs nothing when it is ready, so ask it.
  local attempt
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

# Prints the editor's warnings and errors of the run, if any, then stops it
# and checks that the bridge said it stopped.
finish_editor() {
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
}

print_machine() {
  # shellcheck source=/dev/null
  echo "Machine: $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# Runs wrk with a script of $here and its argument; prints its RESULT line.
#   run_wrk URL SCRIPT ARGUMENT WRK-OPTIONS...
run_wrk() {
  local url=$1 script=$2 argument=$3
  shift 3
  timeout --foreground $((duration + 20)) "${pinned[@]}" wrk "$@" "-d${duration}s" --latency \
    -s "$here/$script" "$url" -- "$argument" >"$work/wrk.out" 2>&1 || {
    echo "run.sh: wrk failed on $url:" >&2
    cat "$work/wrk.out" >&2
    exit 1
  }
  grep '^RESULT ' "$work/wrk.out"
}

# Reading a RESULT line.
field() { sed -n "s/.* $2=\([0-9.]*\).*/\1/p" <<<"$1"; }
rate() { awk -v n="$(field "$1" requests)" -v us="$(field "$1" duration_us)" 'BEGIN { printf "%.0f", n / (us / 1e6) }'; }
latency() { awk -v us="$1" 'BEGIN { if (us < 1000) printf "%d µs", us; else printf "%.2f ms", us / 1000 }'; }
errors() { echo $(($(field "$1" non2xx) + $(field "$1" socket_errors))); }
ratio() { awk -v b="$1" -v r="$2" 'BEGIN { printf "%.2f", (r > 0 ? b / r : 0) }'; }

# One Markdown table row of the bridge's and the reference's figures, from
# the first column on: rates, ratio, latencies, errors.
#   comparison_cells BRIDGE-RESULT REFERENCE-RESULT
comparison_cells() {
  local bridge=$1 reference=$2 bridge_rate reference_rate
  bridge_rate=$(rate "$bridge")
  reference_rate=$(rate "$reference")
  echo "$bridge_rate | $reference_rate | $(ratio "$bridge_rate" "$reference_rate") \
| $(latency "$(field "$bridge" p50_us)") | $(latency "$(field "$bridge" p99_us)") \
| $(latency "$(field "$reference" p50_us)") | $(latency "$(field "$reference" p99_us)") \
| $(errors "$bridge")/$(errors "$reference") |"
}
