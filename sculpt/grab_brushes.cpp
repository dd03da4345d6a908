// Move (and Elastic, which works as Move): the points under the brush at the
// start are grabbed once and carried with the pointer. Snake Hook: dense
// dabs from the last dab point to the pointer.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

namespace {

constexpr int kMaxGrabSteps = 400;
constexpr int kMaxSnakeSteps = 400;
constexpr size_t kSerialElastic = 4000;

// Applies a row-major 3x3 matrix with no translation, because D is an offset and not a position.
inline vec3 mapOffset(const std::array<float, 9>& g, vec3 d)
{
    return {g[0] * d.x + g[1] * d.y + g[2] * d.z, g[3] * d.x + g[4] * d.y + g[5] * d.z,
            g[6] * d.x + g[7] * d.y + g[8] * d.z};
}

}  // namespace

// Builds the grabbed list and one matrix per slot, which moveGrabbed then reuses for the whole
// drag. It needs an open step. A radius of zero or less grabs nothing.
void Stroke::grabStart(vec3 p)
{
    // 1.
    grabMatrix.clear();
    grabDone.clear();
    grabTarget.clear();
    grabbed.clear();
    grabFlag.clear();
    grabOffset = vec3();
    elasticOn = 0;

    // 2. Every copy adds its weighted mapping to the slots it covers.
    const Mesh& m = *mesh;
    const float r = brush.radius;
    std::vector<float> weightSum, peak;
    if (r > 0)
        for (const SymXf& x : symmetries())
        {
            const vec3 c = x.pt(p);
            m.verticesInSphere(c, r, near);
            // Marks the points reachable from this copy's centre. The stamp comparison below
            // relies on this call having been made for the same copy.
            if (brush.topological)
                topoReach(c, r);
            for (int v : near)
            {
                if (brush.topological && reachMark[size_t(v)] != reachStamp)
                    continue;
                float d = length(m.positions[size_t(v)] - c) / r;
                // Pulls distances inward before the built-in profile, so the strong core is wider:
                // 0.5 becomes about 0.33. A custom curve is used as drawn.
                if (brush.falloff.size() < 2 && d < 1)
                    d = std::pow(d, 1.6f);
                const float w = falloff(d) * (1 - m.mask[size_t(v)]);
                if (!(w > 0) || !usable(v))
                    continue;
                const size_t slot = size_t(touch(v));
                // Slots come from touch and may skip ahead, so the four arrays grow together and
                // stay indexed by slot.
                if (grabFlag.size() <= slot)
                {
                    grabFlag.resize(slot + 1, 0);
                    grabMatrix.resize(slot + 1, std::array<float, 9>{});
                    weightSum.resize(slot + 1, 0);
                    peak.resize(slot + 1, 0);
                }
                // A point covered by several copies is listed once, while its matrix keeps
                // collecting their contributions.
                if (!grabFlag[slot])
                {
                    grabFlag[slot] = 1;
                    grabbed.push_back(int32_t(slot));
                }
                for (int i = 0; i < 9; ++i)
                    grabMatrix[slot][size_t(i)] += w * x.m[i];
                weightSum[slot] += w;
                peak[slot] = std::max(peak[slot], w);
            }
        }

    // 3. The weighted mean of the mappings, scaled by the strongest weight.
    const float gain = std::min(2 * brush.intensity, 1.0f);
    for (int32_t s : grabbed)
    {
        // weightSum cannot be zero, since only positive weights are added. Weights 0.6 and 0.2
        // from a copy and its X mirror leave 0.3 along X and 0.6 along the other axes at full
        // gain. Equal weights cancel X, so a point on the mirror plane stays there. Gain is
        // already full at intensity 0.5.
        const float f = peak[size_t(s)] / weightSum[size_t(s)] * gain;
        for (float& g : grabMatrix[size_t(s)])
            g *= f;
    }

    // 4.
    grabDone.assign(step->points.size(), vec3());
}

// D is the total offset from the grab point, not the change since the last call. moveGrabbed
// expects that total too.
void Stroke::stepMove(vec3 q)
{
    // 1-2. With Alt the points move along the start normal by the pointer's
    // move along that normal's picture on the screen.
    vec3 D = q - grabAt;
    if (brush.reverse)
    {
        const vec3 dn = length2(dragNormal) > 0 ? normalize(dragNormal) : vec3();
        vec3 a = originNormal - dn * dot(originNormal, dn);
        // When the start normal points almost along dragNormal, its projection is under 0.2 long
        // and gives no steady direction, so up is projected instead. If that vanishes as well, D
        // stays the plain pointer move.
        if (length2(a) < 0.04f)
            a = up - dn * dot(up, dn);
        if (length2(a) > 1e-12f)
        {
            const float len = length(a);
            a = len > 1e-20f ? a / len : vec3();
            D = originNormal * dot(a, D);
        }
    }

    // 3. Sub-steps of at most half a radius.
    const vec3 base = grabOffset;
    const float way = length(D - base);
    // A change of 1.2 radii takes three sub-steps. Past the cap of 400 the sub-steps simply get
    // longer.
    const float k = std::min(std::max(std::ceil(way / std::max(0.5f * brush.radius, 1e-9f)), 1.0f),
                             float(kMaxGrabSteps));
    // The last sub-step passes D itself, so rounding in the interpolation cannot leave the grab
    // short of the pointer.
    for (int i = 1; i <= int(k); ++i)
        moveGrabbed(i == int(k) ? D : base + (D - base) * (float(i) / k));

    // 4.
    cursor = q;
}

void Stroke::moveGrabbed(vec3 D)
{
    Mesh& m = *mesh;
    // 1.
    const size_t slots = step->points.size();
    // Slots can be appended after the grab, for instance by fold mending. They get a zero flag and
    // so are never carried.
    if (grabFlag.size() < slots)
    {
        grabFlag.resize(slots, 0);
        grabMatrix.resize(slots, std::array<float, 9>{});
    }
    if (grabTarget.size() < slots)
        grabTarget.resize(slots);
    if (grabDone.size() < slots)
        grabDone.resize(slots);

    // 2.
    const long count = long(grabbed.size());
    for (long i = 0; i < count; ++i)
    {
        const size_t s = size_t(grabbed[size_t(i)]);
        // Each target is computed afresh from the total offset, so rounding and elastic smoothing
        // do not build up from one call to the next.
        grabTarget[s] = mapOffset(grabMatrix[s], D);
    }

    // 3. Elastic passes: neighbours outside the grab pin the rim.
    const float e = brush.elasticitystrength;
    const int autoOff = brush.elasticityautooff;
    // The limit is in thousands of points: a value of 5 turns elasticity off above 5000 grabbed
    // points. Zero or less means no limit.
    if (e > 0 && (autoOff <= 0 || double(grabbed.size()) <= double(autoOff) * 1000))
    {
        elasticOn = 1;
        const float len = length(D);
        grabReach = std::max(grabReach, len);
        float I = std::min(e, 1.0f);
        const float adj = brush.elasticityautoadjust;
        if (adj > 0 && grabReach > 1e-9f)
            I *= 1 - std::min(adj, 1.0f) * (1 - len / grabReach);
        float before = 0;
        for (int32_t s : grabbed)
            before = std::max(before, length2(grabTarget[size_t(s)]));
        // Strength sets the number of passes as well as the blend: I = 0.5 runs 4 passes and I = 1
        // runs 7.
        const int passes = int(std::floor(6 * I)) + 1;
        // Each pass reads only the old targets and writes here, so the result does not depend on
        // point order or thread count.
        std::vector<vec3> next(grabbed.size());
        const bool parallel = size_t(count) > kSerialElastic;
        for (int pass = 0; pass < passes; ++pass)
        {
#pragma omp parallel for schedule(static) if (parallel)
            for (long i = 0; i < count; ++i)
            {
                const size_t s = size_t(grabbed[size_t(i)]);
                const vec3 t = grabTarget[s];
                IdxSpan nb = m.neighbours(step->points[s]);
                if (nb.empty())
                {
                    next[size_t(i)] = t;
                    continue;
                }
                vec3 sum;
                for (size_t k = 0; k < nb.size(); ++k)
                {
                    const int32_t o = slotOf[size_t(nb[k])];
                    if (o >= 0 && size_t(o) < grabFlag.size() && grabFlag[size_t(o)])
                        sum += grabTarget[size_t(o)];
                }
                // Neighbours outside the grab add nothing to the sum but still count in the
                // divisor, which drags the rim toward zero. With four of six neighbours grabbed at
                // the same offset, the mean is two thirds of it.
                const vec3 A = sum / float(nb.size());
                next[size_t(i)] = t + (A - t) * (0.5f * I);
            }
            for (long i = 0; i < count; ++i)
                grabTarget[size_t(grabbed[size_t(i)])] = next[size_t(i)];
        }
        float after = 0;
        for (int32_t s : grabbed)
            after = std::max(after, length2(grabTarget[size_t(s)]));
        if (after > 1e-30f && after < before)
        {
            // Smoothing shortens the offsets, so all are scaled until the longest regains its
            // length, at most fourfold. Both values are squared lengths, hence the root: 4 against
            // 1 gives a factor of 2.
            const float f = std::min(std::sqrt(before / after), 4.0f);
            for (int32_t s : grabbed)
                grabTarget[size_t(s)] *= f;
        }
    }
    else
        elasticOn = 0;

    // 4. Only the difference to what was applied before moves a point.
    finishList.clear();
    float most = 0;
    for (int32_t s : grabbed)
    {
        const int v = step->points[size_t(s)];
        // Added before the test for no movement, so the finishing list also holds grabbed points
        // that stay put.
        finishList.push_back(v);
        const vec3 delta = grabTarget[size_t(s)] - grabDone[size_t(s)];
        if (delta == vec3())
            continue;
        touch(v);
        m.positions[size_t(v)] += delta;
        grabDone[size_t(s)] = grabTarget[size_t(s)];
        most = std::max(most, length2(delta));
    }

    // 5-6.
    finishListOnly = 1;
    grabOffset = D;
    // most is a squared length, so the root is taken before the largest move is expressed in
    // radii.
    stepReach = std::max(stepReach, std::sqrt(most) / std::max(brush.radius, 1e-9f));
    finishStep();
}

void Stroke::stepSnake(vec3 q, float pen)
{
    const vec3 delta = q - dabAt;
    const float L = length(delta);
    // dabAt is left alone here, so tiny moves add up until they are long enough for a dab.
    if (L < 1e-7f)
        return;
    // Bounded like Nudge and Move: a far point is reached in longer sub-steps.
    const float k = std::min(std::max(std::ceil(L / (0.25f * std::max(brush.radius, 1e-6f))), 1.0f),
                             float(kMaxSnakeSteps));
    const vec3 sub = delta / k;
    for (int i = 0; i < int(k); ++i)
    {
        // The dab is laid at the old point with the coming displacement, and only then does dabAt
        // advance. Finishing inside the loop completes each sub-step before the next dab starts.
        dab(dabAt, sub, pen);
        dabAt += sub;
        finishStep();
    }
    cursor = dabAt;
}
