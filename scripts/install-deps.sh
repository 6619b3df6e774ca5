#!/usr/bin/env bash
# Installs the Debian packages the editor host, the plug-in and the tests
# need, and on request those of the benchmarks, the fuzzers and the code
# tools. Idempotent; run on Debian 12 as root, or as a user who may use sudo.
#   scripts/install-deps.sh [--bench] [--fuzz] [--tools]
#     --bench   the load generator and reference server of Benchmarks/
#     --fuzz    clang and libFuzzer's runtime, for the fuzz preset
#     --tools   clang-format and clang-tidy
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  libboost1.81-dev
  nlohmann-json3-dev
  libtinygltf-dev libmeshoptimizer-dev libdraco-dev
  python3-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libcli11-dev
  chromium
)
for option in "$@"; do
  case "$option" in
    --bench) packages+=(wrk nginx-light curl) ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --tools) packages+=(clang-format clang-tidy) ;;
    *)
      echo "usage: scripts/install-deps.sh [--bench] [--fuzz] [--tools]" >&2
      exit 2
      ;;
  esac
done

# Installed means installed now: a package that was removed but whose
# configuration files remain reports "deinstall ok config-files".
is_installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" == "install ok installed" ]]
}

missing=()
for p in "${packages[@]}"; do
  is_installed "$p" || missing+=("$p")
done
# Node.js runs the glTF tools of the tests; any install that provides npm will do.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not available. Ask an administrator to run:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "or run this script as root, then run it again as yourself." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Node tools the tests use (three.js fixtures, the glTF validator, the
# browser driver of the editor view's tests), pinned by the lock file; again
# whenever the lock file changed since the last install.
tools="$(dirname "$0")/../Tests/Tools"
if [[ -f "$tools/package-lock.json" &&
  ! ("$tools/node_modules/.package-lock.json" -nt "$tools/package-lock.json") ]]; then
  npm ci --prefix "$tools" --no-audit --no-fund --loglevel=error
fi
