// Stretch relaxing: changed points whose edges have become very unequal are
// slid along the surface toward the middle of their neighbours, within their
// own ring of faces, and take the colour, mask and per-slot brush values of
// the place they land on, so that paint does not smear.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

namespace {

// The parallel loops below start their threads only for lists longer than this; exactly 3000
// points still run on one thread.
constexpr size_t kSerialRelax = 3000;
// A point masked at or above this value is never chosen for relaxing.
constexpr float kMaskHold = 0.999f;

// A face around p has a crease on one of the two sides that meet at p.
bool creasedAt(const Mesh& m, int p)
{
    IdxSpan fs = m.facesOf(p);
    for (size_t k = 0; k < fs.size(); ++k)
    {
        const Face& f = m.faces[size_t(fs[k])];
        const int n = Mesh::cornerCount(f);
        // Bit i stands for the side from corner i to corner i + 1, so corner 0 of a quad tests
        // bits 0 and 3.
        const uint8_t c = m.creases[size_t(fs[k])];
        for (int i = 0; i < n; ++i)
            if (f[size_t(i)] == p && (c & (1u << i) || c & (1u << ((i + n - 1) % n))))
                return true;
    }
    return false;
}

}  // namespace

// Turns a wanted move into a landing inside one triangle of the point's fan, given as weights over
// (point, i0, i1). It works in a flat 2D picture of the ring, then goes back to 3D by blending the
// corners. On false the caller must drop the move, since landing may then hold a value that is not
// finite.
bool Stroke::fanStep(int point, vec3 move, int& i0, int& i1, vec3& weights, vec3& landing) const
{
    const Mesh& m = *mesh;
    const vec3 P = m.positions[size_t(point)], n = m.normals[size_t(point)];
    i0 = i1 = point;
    weights = vec3(1, 0, 0);
    landing = P;

    // The helper axis changes when the normal lies close to x, because the cross product of
    // near-parallel vectors has almost no length to normalize.
    const vec3 T1 = normalize(cross(n, std::fabs(n.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0)));
    const vec3 T2 = normalize(cross(n, T1));
    const float mx = dot(move, T1), my = dot(move, T2);
    // An edge laid into the tangent plane at its own length, in (T1, T2).
    auto unfold = [&](int q, float& x, float& y) {
        const vec3 v = m.positions[size_t(q)] - P;
        const vec3 t = v - n * dot(v, n);
        const float t2 = length2(t);
        // An edge running straight along the normal has no tangent direction and becomes zero, so
        // its triangles fail the determinant test below.
        const vec3 e = t2 > 1e-30f ? t * std::sqrt(length2(v) / t2) : vec3();
        x = dot(e, T1);
        y = dot(e, T2);
    };

    float best = -1e30f;
    bool inside = false;
    IdxSpan fs = m.facesOf(point);
    for (size_t k = 0; k < fs.size() && !inside; ++k)
    {
        const Face& f = m.faces[size_t(fs[k])];
        const int nc = Mesh::cornerCount(f);
        int at = 0;
        while (at < nc && f[size_t(at)] != point)
            ++at;
        if (at == nc)
            continue;
        // The face fanned from the point: (point, b, c) and, for a quad, (point, c, d).
        int id[3];
        float ux[3], uy[3];
        for (int t = 0; t + 1 < nc; ++t)
        {
            id[t] = f[size_t((at + 1 + t) % nc)];
            unfold(id[t], ux[t], uy[t]);
        }
        for (int t = 0; t + 2 < nc && !inside; ++t)
        {
            const int e = id[t], g = id[t + 1];
            const float ex = ux[t], ey = uy[t], gx = ux[t + 1], gy = uy[t + 1];
            const float det = ex * gy - ey * gx;
            // Written as a negated comparison so that a NaN determinant is skipped along with a
            // degenerate triangle.
            if (!(std::fabs(det) >= 1e-30f))
                continue;
            // Solves a * e + b * g = move by Cramer's rule. With e = (2, 0), g = (0, 2) and move
            // (0.5, 1), det is 4, a is 0.25 and b is 0.5.
            float a = (mx * gy - my * gx) / det, b = (ex * my - ey * mx) / det;
            // Taken before the clamping, so it is negative when the move points outside this
            // wedge. If no wedge holds the move, the one with the largest value wins.
            const float mu = std::min(a, b);
            a = std::max(a, 0.0f);
            b = std::max(b, 0.0f);
            // Leaves the point at least 5 % of the weight, which keeps the landing short of the
            // opposite side. For a = 1.2 and b = 0.7 the scale is 0.5, giving 0.6 and 0.35.
            if (a + b > 0.95f)
            {
                const float sc = 0.95f / (a + b);
                a *= sc;
                b *= sc;
            }
            if (mu > best)
            {
                best = mu;
                i0 = e;
                i1 = g;
                weights = vec3(1 - a - b, a, b);
                inside = mu >= 0;  // the triangle holding the target
            }
        }
    }
    // Still near 1 when the move is tiny or no triangle was usable.
    if (!(weights.x < 0.999999f))
        return false;
    const int corner[3] = {point, i0, i1};
    landing = P * weights.x + m.positions[size_t(i0)] * weights.y + m.positions[size_t(i1)] * weights.z;

    // Lifted toward the curved surface by the corners' normals.
    vec3 lift;
    for (int c = 0; c < 3; ++c)
    {
        const vec3 v = m.positions[size_t(corner[c])] - landing;
        const float L = length(v);
        if (!(L >= 1e-20f))
            continue;
        const vec3 nc = m.normals[size_t(corner[c])];
        // dn is the landing's distance to the corner's tangent plane, and r is that distance
        // relative to the distance to the corner.
        const float dn = dot(v, nc), r = std::fabs(dn) / L;
        if (!(r < 0.4f))
            continue;
        float w = dn * weights[c];
        // Corners count fully below 0.3 and fade to nothing at 0.4, so a sharp bend does not throw
        // the point off; r = 0.35 gives half.
        if (r >= 0.3f)
            w *= (0.4f - r) * 10;
        lift += nc * w;
    }
    landing += lift * 0.5f;
    return isFinite(landing);
}

// Picks points from finishList, works out where each should land and what it carries there, then
// writes the results. The mesh is only read until the last loop, so results do not depend on the
// order in which threads handle points.
void Stroke::relaxStretched()
{
    if (!step || !mesh || mesh->normals.size() != mesh->vertexCount())
        return;
    Mesh& m = *mesh;

    // Mirror planes keep their points.
    const vec3 centre = symmetryCentre();
    bool pinned[3];
    float eps;
    mirrorHold(pinned, eps);

    // Points whose longest edge is 2.4 to 4.5 times their shortest or more.
    relaxPoints.clear();
    relaxWeights.clear();
    const bool creased = m.creases.size() == m.faceCount();
    const size_t listed = finishList.size();
    thread_local std::vector<float> chosen;
    // Zero means not chosen. Each pass writes only its own entry, and the serial gathering
    // afterwards keeps the order of finishList.
    chosen.assign(listed, 0);
    float* weightOf = chosen.data();  // thread_local: the team reaches it by pointer
    const long nl = long(listed);
#pragma omp parallel for schedule(static) if (listed > kSerialRelax)
    for (long i = 0; i < nl; ++i)
    {
        const int p = finishList[size_t(i)];
        IdxSpan nb = m.neighbours(p);
        if (nb.empty())
            continue;
        const vec3 P = m.positions[size_t(p)];
        float lmax = 0, lmin = INFINITY;
        for (size_t k = 0; k < nb.size(); ++k)
        {
            const float l = length2(m.positions[size_t(nb[k])] - P);
            lmax = std::max(lmax, l);
            lmin = std::min(lmin, l);
        }
        // Stays at full strength when the shortest edge is practically zero, where the ratio could
        // not be divided out.
        float s = 1;
        if (lmin > 1e-24f)
        {
            // The lengths are squared, hence the root. A ratio of 3.45 gives x = 0.5 and, through
            // the smooth step, s = 0.5.
            const float x = (std::sqrt(lmax / lmin) - 2.4f) / 2.1f;
            if (!(x >= 0))
                continue;
            const float g = std::min(x, 1.0f);
            s = g * g * (3 - 2 * g);
            if (!(s > 0))
                continue;
        }
        const float mk = m.mask[size_t(p)];
        // A closed ring has as many faces as neighbours; a point on an open border does not, and
        // stays put.
        if (mk >= kMaskHold || !usable(p) || m.facesOf(p).size() != nb.size())
            continue;
        if (creased && creasedAt(m, p))
            continue;
        weightOf[i] = s * (1 - mk);
    }
    for (size_t i = 0; i < listed; ++i)
        if (chosen[i] > 0)
        {
            relaxPoints.push_back(finishList[i]);
            relaxWeights.push_back(chosen[i]);
        }
    if (relaxPoints.empty())
        return;

    // One sweep, every landing worked out from the positions before it.
    const size_t count = relaxPoints.size();
    // These arrays are resized but not cleared, so entries of skipped points can be stale. Only
    // relaxTarget is set for every point, and the last loop relies on it.
    relaxTarget.resize(count);
    relaxColor.resize(count);
    // Two values per point: the mask, then the slotPeak value.
    relaxMask.resize(2 * count);
    relaxSlotWeight.resize(count);
    const long n = long(count);
#pragma omp parallel for schedule(static) if (count > kSerialRelax)
    for (long i = 0; i < n; ++i)
    {
        const int p = relaxPoints[size_t(i)];
        const vec3 P = m.positions[size_t(p)], N = m.normals[size_t(p)];
        // A target equal to the present position means no move; every early continue below leaves
        // it so.
        relaxTarget[size_t(i)] = P;
        IdxSpan nb = m.neighbours(p);
        vec3 sum;
        float total = 0;
        for (size_t k = 0; k < nb.size(); ++k)
        {
            const vec3 d = m.positions[size_t(nb[k])] - P;
            const vec3 u = d - N * dot(d, N);
            const float u2 = length2(u), d2 = length2(d);
            // Neighbour offsets are flattened at full edge length, as in fanStep, so the move and
            // the fan share one measure.
            if (u2 > 1e-30f)
                sum += u * std::sqrt(d2 / u2);
            total += d2;
        }
        const float k = float(nb.size());
        const vec3 mv = sum * (relaxWeights[size_t(i)] / k);
        if (4e-4f * total / k > length2(mv))
            continue;  // under 2 % of the root mean square edge
        int a = p, b = p;
        vec3 w, at;
        if (!fanStep(p, mv, a, b, w, at))
            continue;
        // Restoring this coordinate lets a point on a mirror plane slide within the plane but not
        // leave it.
        for (int ax = 0; ax < 3; ++ax)
            if (pinned[ax] && std::fabs(P[ax] - centre[ax]) <= eps)
                at[ax] = P[ax];
        relaxTarget[size_t(i)] = at;
        relaxColor[size_t(i)] = m.colors[size_t(p)] * w.x + m.colors[size_t(a)] * w.y + m.colors[size_t(b)] * w.z;
        relaxMask[2 * size_t(i)] = m.mask[size_t(p)] * w.x + m.mask[size_t(a)] * w.y + m.mask[size_t(b)] * w.z;
        auto slotValue = [&](const std::vector<float>& values, int q) {
            const int sl = slotOf[size_t(q)];
            // A point without a slot, or with one past the end of the array, counts as 0 in the
            // blend.
            return sl >= 0 && size_t(sl) < values.size() ? values[size_t(sl)] : 0.0f;
        };
        relaxMask[2 * size_t(i) + 1] =
            slotValue(slotPeak, p) * w.x + slotValue(slotPeak, a) * w.y + slotValue(slotPeak, b) * w.z;
        relaxSlotWeight[size_t(i)] =
            slotValue(slotWeight, p) * w.x + slotValue(slotWeight, a) * w.y + slotValue(slotWeight, b) * w.z;
    }

    // Applied in list order.
    for (size_t i = 0; i < count; ++i)
    {
        const int p = relaxPoints[i];
        const vec3 t = relaxTarget[i], x = m.positions[size_t(p)];
        // The comparison is exact because unmoved targets are plain copies; such points are
        // neither touched nor added to mended.
        if (t.x == x.x && t.y == x.y && t.z == x.z)
            continue;
        const int slot = touch(p);
        m.positions[size_t(p)] = t;
        m.colors[size_t(p)] = relaxColor[i];
        m.mask[size_t(p)] = relaxMask[2 * i];
        // Each array is checked against its own size, since the slot may lie past the end of
        // either.
        if (size_t(slot) < slotPeak.size())
            slotPeak[size_t(slot)] = relaxMask[2 * i + 1];
        if (size_t(slot) < slotWeight.size())
            slotWeight[size_t(slot)] = relaxSlotWeight[i];
        mended.push_back(p);
    }
}
