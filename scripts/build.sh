#!/usr/bin/env bash
# Configures and builds Daskolin into build/ with every core.
#   scripts/build.sh [-DOPTION=VALUE ...] [TARGET ...]
# DASKOLIN_JOBS sets the number of compile jobs (every core by default).
# Arguments beginning with '-' go to the CMake configuration; the others name
# the targets to build (all of them when none is named).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build="${DASKOLIN_BUILD_DIR:-$root/build}"
options=()
targets=()
for a in "$@"; do
  if [[ "$a" == -* ]]; then options+=("$a"); else targets+=(--target "$a"); fi
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${options[@]+"${options[@]}"} >/dev/null
cmake --build "$build" --parallel "${DASKOLIN_JOBS:-$(nproc)}" ${targets[@]+"${targets[@]}"}
