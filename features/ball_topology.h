// Record-level helpers of a ball figure's drawn topology.
#pragma once

#include "scene/records.h"

namespace topo
{
// The mirror partner of point n across x = 0: n itself when it lies on the
// plane (|x| < tol), else the lowest other point closer than tol to its
// mirror image; -1 when none or n is out of range.
int mirrorOf(const MorvSub& sub, int n, float tol);
// Removes point n, its normal and its edges; later indices (in the edges and
// the selection) move down by one. n must be valid.
void dropPoint(MorvSub& sub, int n);
}  // namespace topo
