// Posable symmetry (every point paired once with its mirror partner, so that
// strokes copy across the pairs after posing) and the pivot.
#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/scene.h"

namespace {

// The active subtool when it has a current level, else null.
SubTool* levelTool(Scene& s)
{
    SubTool* t = s.activeTool();
    return t && t->hasLevel() ? t : nullptr;
}

// Mean length of the faces' first sides; 1 without faces.
double meanEdge(const Mesh& m)
{
    // The early return keeps an empty mesh from dividing by zero below.
    if (m.faces.empty())
        return 1.0;
    const long F = long(m.faces.size());
    double sum = 0;
#pragma omp parallel for schedule(static) reduction(+ : sum) if (F >= 20000)
    for (long f = 0; f < F; ++f)
    {
        const Face& fc = m.faces[size_t(f)];
        sum += double(length(m.positions[size_t(fc[1])] - m.positions[size_t(fc[0])]));
    }
    return sum / double(F);
}

}  // namespace

// Each point is reflected across the plane, the nearest surface point is found through the BVH,
// and the nearest corner of the face it lies on becomes the partner. The return value is the
// number of points with a mutual partner, or 0 on failure, which leaves earlier pairs as they
// were.
int32_t Scene::posableSymmetry(int32_t axis, float tolerance)
{
    SubTool* t = levelTool(*this);
    if (!t || axis < 0 || axis > 2)
        return 0;
    Mesh& m = t->mesh();
    const long P = long(m.positions.size());
    if (P == 0)
        return 0;
    if (!m.hasBVH())
        m.buildBVH();

    // std::max would hand a NaN tolerance straight through, so it is tested first. The reach is
    // thus at least 2% of the mean edge.
    const float factor = std::isnan(tolerance) ? 0.02f : std::max(tolerance, 0.02f);
    const float r = float(meanEdge(m)) * factor;
    const float r2 = r * r;
    const float c = pivotSet ? pivot[axis] : 0.0f;

    std::vector<int32_t> pairs(size_t(P), -1);
    const Mesh& cm = m;
#pragma omp parallel for schedule(dynamic, 2048)
    for (long i = 0; i < P; ++i)
    {
        vec3 q = cm.positions[size_t(i)];
        // With the plane at c = 1, a point at 3 goes to 2 * 1 - 3 = -1.
        q[axis] = 2 * c - q[axis];
        int face = -1;
        const vec3 at = cm.closestPoint(q, nullptr, &face);
        // Written as a negated test so that a NaN distance is rejected too.
        if (face < 0 || !(length(at - q) <= r))
            continue;
        const Face& f = cm.faces[size_t(face)];
        const int corners = Mesh::cornerCount(f);
        // Starting at r2 means a corner must lie strictly within r of the mirrored point. A hit in
        // the middle of a large face can pass the test above and still give no partner.
        float best = r2;
        int32_t partner = -1;
        for (int k = 0; k < corners; ++k)
        {
            const float d2 = length2(cm.positions[size_t(f[size_t(k)])] - q);
            if (d2 < best)
            {
                best = d2;
                partner = f[size_t(k)];
            }
        }
        pairs[size_t(i)] = partner;
    }

    // Only mutual pairs stay.
    std::vector<uint8_t> keep(size_t(P), 0);
    int32_t count = 0;
    for (long i = 0; i < P; ++i)
    {
        const int32_t j = pairs[size_t(i)];
        // A point on the plane may be its own partner. If 5 chose 7 but 7 chose 9, then 5 is
        // dropped.
        keep[size_t(i)] = j >= 0 && pairs[size_t(j)] == int32_t(i);
        count += keep[size_t(i)];
    }
    if (count < int32_t(P / 2))
        return 0;
    // Clearing waits for a second pass because the test above reads the partners' entries.
    for (long i = 0; i < P; ++i)
        if (!keep[size_t(i)])
            pairs[size_t(i)] = -1;
    t->posablePairs = std::move(pairs);
    t->posableAxis = axis;
    posableOn = true;
    return count;
}

void Scene::posableSymmetryOff()
{
    posableOn = false;
    // Swapping with an empty vector releases the memory, which clear() would keep.
    if (SubTool* t = activeTool())
        std::vector<int32_t>().swap(t->posablePairs);
}

bool Scene::setPivot()
{
    SubTool* t = levelTool(*this);
    if (!t)
        return false;
    const Mesh& m = t->mesh();
    const bool grouped = m.groups.size() == m.faces.size();
    // The box starts inside out, so the first visible corner sets both ends.
    vec3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
    bool any = false;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        if (grouped && (m.groups[f] & kHiddenBit))
            continue;
        const Face& fc = m.faces[f];
        for (int k = 0; k < Mesh::cornerCount(fc); ++k)
        {
            const vec3 p = m.positions[size_t(fc[size_t(k)])];
            lo = vmin(lo, p);
            hi = vmax(hi, p);
        }
        any = true;
    }
    if (!any)
        return false;
    // This is the centre of the bounding box, not the mean of the points, so dense areas do not
    // pull it.
    pivot = (lo + hi) * 0.5f;
    pivotSet = 1;
    return true;
}
