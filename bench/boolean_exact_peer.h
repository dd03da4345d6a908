// The exact booleans' peer for the benchmarks (bench/boolean_exact_peer.cpp).
#pragma once

#include <cstddef>

#include "ops/boolean_exact.h"

namespace benchpeer {

// CGAL's corefinement union alone: both records' triangles into surfaces
// with exact point maps and their union, nothing checked or carried; the
// result's triangle count.
size_t bareUnion(const ops::SolidMesh& a, const ops::SolidMesh& b);

}  // namespace benchpeer
