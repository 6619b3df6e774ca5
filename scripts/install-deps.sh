#!/usr/bin/env bash
# Installs the Debian packages the editor host, the plug-in, the tests and the
# benchmarks need. Idempotent; run as root on a fresh Debian 12 machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev
  nlohmann-json3-dev
  libtinygltf-dev libmeshoptimizer-dev libdraco-dev
  python3-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libcli11-dev
  libssl-dev
  curl
)
# Tools for the benchmarks only (load generator and reference server).
bench_packages=(wrk nginx-light)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [[ "${1:-}" == "--bench" ]]; then
  for p in "${bench_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
fi

# Node.js runs the glTF tools of the tests; any install that provides npm will do.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]} > 0)); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The glTF tools the tests use (three.js fixtures, the glTF validator), pinned
# by the lock file.
tools="$(dirname "$0")/../Tests/Tools"
if [[ -f "$tools/package-lock.json" && ! -d "$tools/node_modules" ]]; then
  npm ci --prefix "$tools" --no-audit --no-fund --loglevel=error
fi
