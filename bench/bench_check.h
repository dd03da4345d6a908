// The mesh check of a benchmark's result, as counters beside its time.
#pragma once

#include <benchmark/benchmark.h>

#include "core/mesh.h"
#include "ops/mesh_faults.h"

namespace benchmesh {

// 1 when the result is closed, manifold and clean, and its pieces and bad
// edges.
inline void checked(benchmark::State& state, const Mesh& out)
{
    const ops::MeshFaults f = ops::meshFaults(out);
    state.counters["sound"] = f.sound() ? 1 : 0;
    state.counters["pieces"] = double(f.pieces);
    state.counters["badEdges"] = double(f.badEdges);
}

}  // namespace benchmesh
