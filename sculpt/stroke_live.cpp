// LiveMorv under the brush: refinement before and after each dab, and the
// per-point and per-slot records the stroke keeps for the new points.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

// The edge factor falls in a straight line from 0.45 at liveDetail 0 to 0.06 at 1 and stays there
// beyond; a negative detail counts as 0. Size 2 at detail 0.5 gives 2 * 0.255 = 0.51.
float Stroke::liveEdge(float size) const
{
    const float f = brush.liveDetail < 0 ? 0.45f : 0.45f - std::min(1.0f, brush.liveDetail) * 0.39f;
    return size * f;
}

// Steps 4 to 7 rely on refinement appending points after V0 and logging one parent pair for each,
// in the same order. The morph target, slot map and slot arrays are then extended to match the
// grown mesh.
void Stroke::liveRefineStep(vec3 p, float r, bool after)
{
    Mesh& m = *mesh;
    // 1. The changed points get their normals, BVH and mending first.
    finishStep();

    // 2. Edge length.
    const float L = brush.livemorvadaptivesize ? r : 0.05f * length(boxMax - boxMin);
    const float e = liveEdge(L);

    // 3. Room.
    const size_t V0 = m.vertexCount(), F0 = m.faceCount();
    // The log can already hold pairs from earlier calls, so this count marks where the new ones
    // begin.
    const size_t parents0 = liveLog.parents.size();
    // Compared before refinement, because the target no longer matches the point count once points
    // are added.
    const bool morph = tool && tool->morphLevel == tool->level && tool->morphTarget.size() == V0;
    const uint64_t room = liveRoom(1.35f * r, e);
    if (room > 0)
    {
        ops::liveRefine(m, p, 1.35f * r, e, &liveLog, int(room), after);
        liveAdded += int64_t(m.vertexCount() - V0);
    }
    const size_t V = m.vertexCount();

    // 4. Morph target: one position per point.
    if (morph && V > V0)
    {
        std::vector<vec3>& T = tool->morphTarget;
        // Pairs are taken in log order, so the position pushed here lands at its point's index,
        // and a later pair can name a point added earlier in this loop.
        for (size_t k = parents0; k < liveLog.parents.size(); ++k)
        {
            const auto& pr = liveLog.parents[k];
            T.push_back((T[size_t(pr.first)] + T[size_t(pr.second)]) * 0.5f);
        }
    }

    // 5. Per-point arrays.
    if (V != V0 || m.faceCount() != F0)
    {
        // Added points start at -1, meaning no slot; step 7 looks up parents here and needs
        // entries up to V.
        slotOf.resize(V, -1);
        if (!cavity.empty())
            cavity.resize(V, -1);
    }

    // 6. The renderer uploads the touched faces again.
    if (!liveLog.touched.empty())
    {
        std::vector<int32_t> pts;
        pts.reserve(liveLog.touched.size() * 3);
        for (int32_t f : liveLog.touched)
        {
            const Face& q = m.faces[size_t(f)];
            for (int k = 0; k < Mesh::cornerCount(q); ++k)
                pts.push_back(q[size_t(k)]);
        }
        if (tool)
            tool->noteChanged(pts, liveLog.touched);
        liveLog.touched.clear();
    }

    // 7. New points split from a recorded point get a slot of their own.
    if (!step || V == V0)
        return;
    UndoStep& u = *step;
    const bool pinch = !pinchSum.empty() || !pinchWeight.empty() || !pinchPull.empty() || !pinchApplied.empty();
    for (size_t k = parents0; k < liveLog.parents.size(); ++k)
    {
        const int v = int(V0 + (k - parents0));
        const int a = liveLog.parents[k].first, b = liveLog.parents[k].second;
        const int sa = slotOf[size_t(a)], sb = slotOf[size_t(b)];
        // Neither end was recorded, so the midpoint has no saved state to rebuild and keeps -1.
        if (sa < 0 && sb < 0)
            continue;
        const int s = int(u.points.size());
        slotOf[size_t(v)] = s;
        // A recorded parent gives its saved position, an unrecorded one its current position. With
        // x saved as 0 and now 1, beside an unrecorded parent at x 2, the new point saves 1, not
        // 1.5.
        const vec3 pa = sa >= 0 ? u.positions[size_t(sa)] : m.positions[size_t(a)];
        const vec3 pb = sb >= 0 ? u.positions[size_t(sb)] : m.positions[size_t(b)];
        u.points.push_back(v);
        u.positions.push_back((pa + pb) * 0.5f);
        u.colors.push_back(m.colors[size_t(v)]);
        u.mask.push_back(m.mask[size_t(v)]);
        // Slot arrays may lag behind u.points; padding to s first makes the push land at index s.
        slotPeak.resize(size_t(s), 0);
        slotPeak.push_back(0);

        auto weightOf = [&](int slot) {
            return slot >= 0 && size_t(slot) < slotWeight.size() ? slotWeight[size_t(slot)] : 0.0f;
        };
        // A parent without a weight counts as 0: 0.8 beside an unrecorded one gives 0.4.
        const float wv = (weightOf(sa) + weightOf(sb)) * 0.5f;
        if (!slotWeight.empty() || wv != 0)
        {
            slotWeight.resize(size_t(s), 0);
            slotWeight.push_back(wv);
        }

        auto normalOf = [&](int slot, int point) {
            return slot >= 0 && size_t(slot) < slotNormals.size() ? slotNormals[size_t(slot)]
                                                                  : m.normals[size_t(point)];
        };
        vec3 n = normalOf(sa, a) + normalOf(sb, b);
        const float n2 = length2(n);
        if (n2 > 1e-12f)
            n = n / std::sqrt(n2);
        else if (!(n2 > 1e-40f))
            n = vec3(0, 0, 1);
        slotNormals.resize(size_t(s), vec3(0, 0, 1));
        slotNormals.push_back(n);

        if (pinch)
        {
            const size_t S = size_t(s);
            pinchSum.resize(S, 0);
            pinchWeight.resize(S, 0);
            pinchPull.resize(S);
            pinchApplied.resize(S);
            float ps = 0, pw = 0;
            vec3 pp, pap;
            for (int slot : {sa, sb})
                if (slot >= 0)
                {
                    const size_t t = size_t(slot);
                    ps += 0.5f * pinchSum[t];
                    pw += 0.5f * pinchWeight[t];
                    pp += pinchPull[t] * 0.5f;
                    pap += pinchApplied[t] * 0.5f;
                }
            pinchSum.push_back(ps);
            pinchWeight.push_back(pw);
            pinchPull.push_back(pp);
            pinchApplied.push_back(pap);
        }
    }
}
