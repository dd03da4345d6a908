#!/usr/bin/env bash
# The exact booleans' peer: manifold-3d 3.5.4 (WASM under Node.js) on the
# sphere pair of BM_ExactBooleanAdd/N (default 289, ~1M triangles a sphere).
# The package goes into a temporary folder that is removed afterwards;
# nothing of it lands in the repository. Needs node and npm, and a built
# daskolin_bench (to write the spheres).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DASKOLIN_BUILD_DIR:-$root/build}"
n="${1:-289}"
work="$(mktemp -d /tmp/daskolin-peer-manifold.XXXXXX)"
trap 'rm -rf "$work"' EXIT
DASKOLIN_PEER_OUT="$work" "$build/bench/daskolin_bench" --benchmark_filter="BM_ExactBooleanPeerMeshes/$n/" >/dev/null
(cd "$work" && npm init -y >/dev/null && npm install --silent --no-audit --no-fund manifold-3d@3.5.4 >/dev/null)
cp "$root/bench/peer_manifold.mjs" "$work/"
node "$work/peer_manifold.mjs" "$work" "$n"
