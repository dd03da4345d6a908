// The dab kernel for the shaping brushes: per candidate point the weight,
// then the kind's rule and the after-effects; and the passes around it
// (pinch preparation, Nudge landing, the per-dab move cap).
#include <algorithm>
#include <atomic>
#include <cmath>

#include "sculpt/brush_params.h"
#include "sculpt/stroke.h"
#include "sculpt/touch_pass.h"

namespace {

// Largest gathered count for which nudgeLand searches on the calling thread alone; with more
// points its closest-point searches are spread over threads.
constexpr size_t kSerialNudge = 2000;
// The move cap is a few flops a point: below this it costs less than waking
// the threads.
constexpr long kSerialCap = 65536;

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Offset of y from the dab's reference: the nearest point of the last step's
// segment for a short step, else the centre.
inline vec3 lineOffset(const DabInputs& in, vec3 y)
{
    // With a short step, t picks the nearest place on the segment from the previous centre (t = 0)
    // to the current one (t = 1). Taking offsets from a segment rather than a point makes closely
    // spaced dabs cover a continuous band. The division needs a step of nonzero length, so
    // shortStep must not be set for a zero step.
    if (in.shortStep)
    {
        vec3 s = in.step;
        float t = clamp01(dot(y - in.center + s, s) / length2(s));
        return y - (in.center - s + s * t);
    }
    return y - in.center;
}

// lineOffset with its component along n removed, so that a length taken from it measures distance
// within the plane across n and ignores height. The removal is exact only when n has unit length.
inline vec3 flatOffset(const DabInputs& in, vec3 y, vec3 n)
{
    vec3 o = lineOffset(in, y);
    return o - n * dot(o, n);
}

// Linear lookup in a 33-entry table, with t running from 0 to 32. The index stops at 31 so that t
// = 32 still has a right-hand neighbour: it reads prof[31] plus the whole difference, which is
// prof[32].
float profileAt(const float* prof, float t)
{
    int i = std::min(int(t), 31);
    return prof[i] + (prof[i + 1] - prof[i]) * (t - float(i));
}

// The move cap of one point moved from `before` to x: a move that is not a
// number or runs away is undone, one longer than rho is shortened to rho.
// Returns the squared length of the move kept.
inline float capMove(vec3& x, vec3 before, float rho, float rho2)
{
    const vec3 u = x - before;
    const float u2 = length2(u);
    // Returning here also keeps u2 = 0 away from the division by its root further down.
    if (u2 == 0)
        return 0;
    // Three tests are needed: u2 may be NaN or infinite, it may be finite but absurdly large, and
    // x itself may hold a bad component. Restoring `before` and reporting 0 keeps such a move out
    // of the peak that the callers turn into stepReach.
    if (!std::isfinite(u2) || u2 >= 1e30f || !isFinite(x))
    {
        x = before;
        return 0;
    }
    // The direction is kept and the length becomes rho. With rho = 2 and a move of length 5, u is
    // scaled by 2 / 5 = 0.4 and the function returns 4, the square of the shortened length.
    if (u2 > rho2)
    {
        x = before + u * (rho / std::sqrt(u2));
        return rho2;
    }
    return u2;
}

// Brush Noise per slot, kept between strokes so that its storage stays: the
// value, the start position it was read at and the mark of the stroke that
// read it.
struct NoiseKept
{
    // The three vectors are indexed by slot and grow together. An entry counts as valid when its
    // mark equals the running stroke's mark and its stored position equals the slot's start
    // position.
    std::vector<vec3> at;
    std::vector<float> value;
    std::vector<uint32_t> mark;
    uint32_t lastMark = 0;
};
thread_local NoiseKept noiseKept;
std::atomic<uint32_t> noiseMarks{0};

// A mark no value kept on this thread carries.
uint32_t newNoiseMark(NoiseKept& k)
{
    // The counter is shared by all threads, so two strokes get different marks even when they run
    // on different threads. Relaxed order is enough because just the number matters. Zero is
    // skipped: it means "no mark taken yet" in Stroke and "nothing kept" in the mark vector.
    uint32_t m = noiseMarks.fetch_add(1, std::memory_order_relaxed) + 1;
    if (m == 0)
        m = noiseMarks.fetch_add(1, std::memory_order_relaxed) + 1;
    // A mark that is not above the last one means the 32-bit counter has wrapped. Old entries
    // could then match a reused number, so all of them are reset to 0, which is never handed out.
    if (m <= k.lastMark)
        std::fill(k.mark.begin(), k.mark.end(), 0u);
    k.lastMark = m;
    return m;
}

}  // namespace

// Fills what the Pinch and Magnify rules of the kernel read: pinchProfile, the falloff summed
// along chords of the unit disc, and pinchGain, a pull limit taken from edge lengths. The gain
// comes from the current `near` list, so the points must have been gathered first.
void Stroke::pinchPrepare(const DabInputs& in)
{
    for (int j = 0; j <= 32; ++j)
    {
        float y = float(j) / 32;
        // Half the length of the chord at height y. At y = 1 it is 0, so the last table entry is 0
        // as well.
        float span = std::sqrt(std::max(0.0f, 1 - y * y));
        float sum = 0;
        for (int k = 0; k < 24; ++k)
        {
            float xk = (float(k) + 0.5f) / 24 * span;
            sum += falloff(std::sqrt(xk * xk + y * y));
        }
        // Midpoint rule over half the chord, doubled for the other half: span / 24 * 2 = span /
        // 12. With a falloff of 1 everywhere, entry 0 would be 24 / 12 = 2, the full chord through
        // the centre.
        pinchProfile[j] = span * sum / 12;
    }
    // Edge statistics from stroke-start positions.
    const size_t n = near.size();
    // The value -1 marks "no figure" and is skipped when the lists are read below. Points without
    // neighbours keep it in both lists, and the others get a figure in just one of them.
    edgeNear.assign(n, -1);
    edgeFar.assign(n, -1);
    const Mesh& m = *mesh;
    // A point with a slot has possibly been moved by this stroke, so its recorded start position
    // is used. One without a slot still stands where the mesh has it. Edge lengths therefore do
    // not shrink as the pinch proceeds.
    auto startPos = [&](int v) {
        int s = slotOf[size_t(v)];
        return s >= 0 ? step->positions[size_t(s)] : m.positions[size_t(v)];
    };
    const float half2 = in.radius * in.radius * 0.25f;
    for (size_t j = 0; j < n; ++j)
    {
        int v = near[j];
        IdxSpan nb = m.neighbours(v);
        if (nb.empty())
            continue;
        vec3 x = startPos(v);
        float shortest = 1e30f, sum = 0;
        for (size_t k = 0; k < nb.size(); ++k)
        {
            float e = length(startPos(nb[k]) - x);
            shortest = std::min(shortest, e);
            sum += e;
        }
        // Inside half the radius the shortest edge counts, since that is where pulling points
        // together crowds them first. Further out the mean edge serves as the measure of ordinary
        // spacing.
        if (length2(x - in.center) < half2)
            edgeNear[j] = shortest;
        else
            edgeFar[j] = sum / float(nb.size());
    }
    std::vector<float> nearList;
    double farSum = 0;
    size_t farCount = 0;
    for (size_t j = 0; j < n; ++j)
    {
        if (edgeNear[j] >= 0)
            nearList.push_back(edgeNear[j]);
        if (edgeFar[j] >= 0)
        {
            farSum += edgeFar[j];
            ++farCount;
        }
    }
    if (nearList.empty())
    {
        pinchGain = 0.7f;
        return;
    }
    // The value one twentieth of the way up the sorted list is used instead of the minimum, so a
    // few tiny edges do not decide the gain. With 100 entries the rank is 5; with fewer than 20 it
    // is 0, the smallest. nth_element places that one value without sorting the rest.
    size_t rank = nearList.size() / 20;
    std::nth_element(nearList.begin(), nearList.begin() + long(rank), nearList.end());
    float q = nearList[rank];
    float meanFar = farCount ? float(farSum / double(farCount)) : 0;
    // The finer the inner edges are against the outer ones, the weaker the pull. With meanFar = 2
    // and q = 1 the gain is 1 - 0.5 = 0.5; at q = 0.5 it reaches 0. Without outer points meanFar
    // is 0 and the upper limit 0.7 applies.
    pinchGain = std::min(std::max(1 - 0.25f * meanFar / std::max(1e-30f, q), 0.0f), 0.7f);
}

// Runs dabPoint over the gathered points: weight first, then one rule chosen by brush.kind, then
// the after-effects. Rules that need the whole list write into per-point arrays for a later pass:
// Nudge for nudgeLand, Smooth and Morph for writeBackKind. A rule calls touch(p) before it writes
// a point, so that the slot's start position is on record.
void Stroke::kernel(DabInputs& in, bool parallel, const touchpass::Run* fresh)
{
    const long count = long(near.size());
    const int kind = brush.kind;
    const float I = brush.intensity;
    const float s = in.strength;
    const float sigma = in.sign;
    const float r = in.radius;
    const float h = in.depthUnit;
    const vec3 n = in.normal;
    const vec3 q = in.planePoint;
    const vec3 c = in.center;
    vec3* pos = mesh->positions.data();
    const vec3* nrm = mesh->normals.data();
    const float* msk = mesh->mask.data();

    float modifier = brush.brushmodifier;
    if (!brush.tabletuseglobal && brush.pressuremodifiercurve.size() >= 2)
        modifier *= curveAt(brush.pressuremodifiercurve, pressure, true);
    const bool gravityOn = brush.gravitystrength > 0 && length(brush.gravityDir) > 1e-6f;
    const vec3 gravity = normalize(in.copy.dir(brush.gravityDir));
    const bool twistOn = brush.twistrate != 0 || brush.centrifugal != 0;
    const float twistR = std::min(std::max(brush.twistradius, 0.1f), 1.0f) * r;
    const bool noiseOn = brush.brushNoiseOn != 0;
    const noise::Eval brushNoise(brush.brushNoise);
    const float noiseGain = brush.brushNoise.strength * s * 3;
    // The noise of a slot's start position, read once per stroke: slots made
    // during the loop (on one thread) read it directly.
    NoiseKept& kept = noiseKept;
    // `kept` refers to the calling thread's records, and the workers reach the same ones through
    // it. The mark is taken once per stroke and the vectors are sized before the threads start,
    // because a resize during the loop would move storage that others are reading.
    if (noiseOn && in.afterEffects)
    {
        if (!noiseMark)
            noiseMark = newNoiseMark(kept);
        if (kept.mark.size() < step->points.size())
        {
            kept.at.resize(step->points.size());
            kept.value.resize(step->points.size());
            kept.mark.resize(step->points.size(), 0);
        }
    }
    const size_t noiseSlots = kept.mark.size();
    const uint32_t mark = noiseMark;
    const bool cap = in.capInKernel;
    const float rho = std::max(1e-9f, r);
    const float rho2 = rho * rho;
    float peak = 0;

    // One point's weight, rule and after-effects.
    auto dabPoint = [&](long j, int p) __attribute__((always_inline)) {
        PointWeight pw;
        if (!pointWeight(in, p, pw))
            return;
        const float w = pw.w;
        vec3& x = pos[p];
        const float mp = msk[p];

        // The fixed plane replaces both the kind's rule and the after-effects: the point moves
        // towards the plane from either side and the lambda returns. With s = 0.25, w = 0.5 and a
        // distance of 4 it moves 4 * 0.5 * 0.5 = 1.
        if (fixedPlaneOn)
        {
            touch(p);
            vec3 N = normalize(in.copy.dir(fixedPlaneNormal));
            vec3 P = in.copy.pt(fixedPlanePoint);
            x -= N * (dot(x - P, N) * w * std::min(2 * s, 1.0f));
            // Smooth's start copy was taken before the kernel, so it is brought up to the position
            // just written.
            if (kind == kBrushSmooth && size_t(j) < smoothStart.size())
                smoothStart[size_t(j)] = x;
            return;
        }

        const vec3 Np = nrm[p];
        switch (kind)
        {
        case kBrushStandard:
            touch(p);
            x += n * (s * w * h * sigma);
            break;
        case kBrushMorv:
        {
            // The goal plane lies off the dab's plane by up to 0.12 radius in the direction of the
            // sign. Points that have not reached it yet are moved towards it; those already beyond
            // it stay untouched, so repeated dabs level off there.
            vec3 q2 = q + n * (0.12f * r * s * sigma);
            float d = dot(x - q2, n);
            if ((sigma > 0 && d < 0) || (sigma < 0 && d > 0))
            {
                touch(p);
                x -= n * (d * w * in.morvRate);
            }
            break;
        }
        case kBrushMorvBuildup:
        {
            float a = 1.6f * w;
            if (a < 0)
                break;
            a = std::min(a, 1.0f);
            if (a <= 0)
                break;
            vec3 q2 = q + n * (0.24f * r * s * sigma);
            float d = dot(x - q2, n);
            if ((sigma > 0 && d < 0) || (sigma < 0 && d > 0))
            {
                touch(p);
                x -= n * (a * d * in.morvRate * 0.5f);
            }
            break;
        }
        case kBrushInflate:
        {
            touch(p);
            vec3 v = Np * 0.6f + n * 0.4f;
            // Normal and dab direction can cancel or be zero; the blend is then too short to
            // normalize and n is used instead.
            v = length2(v) > 1e-12f ? normalize(v) : n;
            x += v * (s * w * h * sigma);
            break;
        }
        case kBrushBlob:
            touch(p);
            x += n * (s * w * h * 0.95f * in.blobFactor * sigma);
            break;
        case kBrushCrease:
        case kBrushChisel:
        case kBrushLayer:
        {
            // These three kinds place the point at a depth measured from its stroke-start
            // position, along its slot normal. Passing over the same place again therefore does
            // not add depth.
            int slot = touch(p);
            vec3 x0 = step->positions[size_t(slot)];
            vec3 N0 = slotNormals[size_t(slot)];
            float e = length(flatOffset(in, x0, N0)) / r;
            float k;
            if (kind == kBrushCrease)
            {
                float t = std::max(1 - e, 0.0f);
                k = t * t * (1 - mp);
            }
            else if (kind == kBrushChisel)
                k = (1 - e) * (1 - mp);
            else
                k = (1 - mp) * std::min(2 * falloff(e), 1.0f) * pw.share;
            if (size_t(slot) >= slotPeak.size())
                slotPeak.resize(size_t(slot) + 1, 0);
            // The slot keeps its largest weight so far, and a smaller one changes nothing. For
            // Layer with k = 0.5, I = 1 and r = 2 the height is 0.3 * 0.5 * 1 * 2 = 0.3; a later
            // dab with k = 0.4 leaves it there.
            if (k > slotPeak[size_t(slot)])
            {
                slotPeak[size_t(slot)] = k;
                float depth = kind == kBrushCrease ? -0.55f : kind == kBrushChisel ? -0.6f : 0.3f;
                x = x0 + N0 * (depth * k * I * r * sigma);
            }
            break;
        }
        case kBrushFlatten:
        case kBrushPolish:
        {
            touch(p);
            float d = dot(x - q, n);
            x -= n * (d * w * s * (kind == kBrushPolish ? 0.4f : 1.0f));
            break;
        }
        case kBrushTrim:
        {
            float d = dot(x - q, n);
            if ((sigma > 0 && d > 0) || (sigma < 0 && d < 0))
            {
                touch(p);
                x -= n * (d * w * s);
            }
            break;
        }
        case kBrushPinch:
        case kBrushMagnify:
        {
            int slot = touch(p);
            if (size_t(slot) >= pinchSum.size())
                growSlots();
            const size_t sl = size_t(slot);
            vec3 ref;
            if (kind == kBrushPinch)
                ref = step->positions[sl];
            else
            {
                // The in-plane pull applied so far is taken off the current position, which leaves
                // the lift and other moves in. Measuring from the already spread position would
                // feed the effect back into itself.
                ref = x - pinchApplied[sl];
                if (copiesOverlap && sl < overlapMove.size())
                    ref += overlapMove[sl];
            }
            float b;
            if (in.hasPicture)
                b = (1 - mp) * pw.plain * s * in.pinchFactor;
            else
            {
                float cf = brush.cavityMask ? cavity[size_t(p)] : 1;
                b = (1 - mp) * falloff(length(ref - c) / r) * pw.share * cf * s * in.pinchFactor;
            }
            // Also stops a NaN weight. Past this test W is positive, so the divisions by W below
            // are defined.
            if (!(b > 0))
                break;
            vec3 e = flatOffset(in, ref, n);
            // The sums run over the whole stroke: total weight, weighted offsets and weighted
            // gain. M is then the mean offset from the dabs' references and A / W the mean gain,
            // so the pull depends on the accumulated weight rather than on the number of dabs.
            pinchSum[sl] += b;
            pinchPull[sl] += e * b;
            pinchWeight[sl] += b * pinchGain;
            const float W = pinchSum[sl], A = pinchWeight[sl];
            const vec3 M = pinchPull[sl] / W;
            const float P = profileAt(pinchProfile, std::min(length(M) / r, 1.0f) * 32);
            float k;
            if (kind == kBrushPinch)
            {
                // The pull closes in on the fraction A / W of M as W grows, and that is at most
                // 0.7, so points cannot be drawn through the reference. With W = 1 and A = 0.7, k
                // is -(1 - 0.223) * 0.7, about -0.54.
                if (sigma > 0)
                    k = -(1 - std::exp(-1.5f * W)) * A / W;
                else
                    k = 0.7f * P / std::max(1e-6f, pinchProfile[0]) * (1 - std::exp(-1.5f * W / std::max(1e-4f, P)));
                vec3 D = M * k;
                // D is the total for the stroke, not this dab's part. Adding the difference from
                // the last total swaps the old pull for the new one and keeps what other steps did
                // to x.
                x += D - pinchApplied[sl];
                pinchApplied[sl] = D;
            }
            else
            {
                float E = std::exp(-W / std::max(1e-4f, P));
                float g = sigma > 0 ? 0.6f : -std::min(A / W, 0.6f);
                k = g * P / std::max(1e-6f, pinchProfile[0]) * (1 - E);
                vec3 D = M * k;
                // The lift is added anew by each dab and is left out of pinchApplied, so it builds
                // up while the in-plane part is replaced.
                float L = b * in.magnifyLift * sigma;
                x += (D - pinchApplied[sl]) + n * L;
                pinchApplied[sl] = D;
            }
            break;
        }
        case kBrushSnakeHook:
            touch(p);
            x += in.step * (std::min(2 * I, 1.0f) * w);
            break;
        case kBrushNudge:
        {
            // The step without its part along the point's own normal. The result goes into
            // nudgeTarget and the mesh position is left alone here, because nudgeLand still
            // searches the unmoved surface for the landing points.
            vec3 v = in.step - Np * dot(in.step, Np);
            touch(p);
            nudgeTarget[size_t(j)] = x + v * (std::min(1.2f * s, 0.85f) * w);
            nudgeOn[size_t(j)] = 1;
            break;
        }
        case kBrushDisplace:
        {
            int slot = touch(p);
            x += slotNormals[size_t(slot)] * (s * w * h * sigma);
            break;
        }
        case kBrushSmooth:
        case kBrushPlanar:
        case kBrushMask:
        case kBrushPaint:
        case kBrushMorph:
        case kBrushProject:
            otherRule(in, j, p, pw);
            break;
        default:
            // Move and Elastic: moved by the driver.
            break;
        }

        if (!in.afterEffects || !(w > 0))
            return;
        if (noiseOn)
        {
            // Read at the stroke-start position, so the pattern stays put
            // while the stroke moves the surface.
            const size_t slot = size_t(touch(p));
            const vec3 at = step->positions[slot];
            float v;
            // Slots beyond the size taken before the loop have no entry in the kept vectors, so
            // their noise is computed without storing it.
            if (slot >= noiseSlots)
                v = brushNoise.at(at);
            else if (kept.mark[slot] == mark && kept.at[slot] == at)
                v = kept.value[slot];
            else
            {
                v = kept.value[slot] = brushNoise.at(at);
                kept.at[slot] = at;
                kept.mark[slot] = mark;
            }
            x += n * (v * noiseGain * w);
        }
        if (modifier != 0)
        {
            touch(p);
            // A positive modifier on Standard draws the point towards the centre within the dab's
            // plane; a negative one pushes it out along its own normal. On the other kinds the
            // modifier adds a move along n.
            if (kind != kBrushStandard)
                x += n * (s * w * h * modifier * sigma);
            else if (modifier > 0)
            {
                vec3 e = c - x;
                x += (e - n * dot(n, e)) * (s * w * 0.3f * modifier);
            }
            else
                x += Np * (s * w * h * (-modifier));
        }
        if (gravityOn)
        {
            touch(p);
            x += gravity * (w * s * h * 2 * std::min(brush.gravitystrength, 1.0f));
        }
        if (twistOn)
        {
            // Twist weighs points with its own radius, between 0.1 and 1 times r, and from the
            // position the earlier effects have left.
            float t = (1 - mp) * falloff(length(x - c) / twistR) * pw.share;
            if (t > 0)
            {
                touch(p);
                vec3 e = x - c;
                float en = dot(e, n);
                vec3 ep = e - n * en;
                float alpha = 0.2f * brush.twistrate * t * s * in.twistSign;
                float k = 0.15f * brush.centrifugal * t * s;
                // The offset from the centre is split: the height en along n is kept, the in-plane
                // part ep is turned by alpha about n and then lengthened by k. With alpha = 0 and
                // k = 0 the point comes back to where it was.
                x = c + n * en + ep * std::cos(alpha) + cross(n, ep) * std::sin(alpha) + ep * k;
            }
        }
    };

    const long freshBlocks = fresh ? fresh->blocks : 0;
#pragma omp parallel if (parallel)
    {
        if (freshBlocks > 0)
        {
#pragma omp for schedule(static)
            // Each worksharing loop ends in a barrier, so all blocks are filled before any late
            // normals are computed, and both are complete before the first point is weighed.
            for (long b = 0; b < freshBlocks; ++b)
                touchpass::fill(*this, *fresh, b);
            if (fresh->normalsLate)
            {
#pragma omp for schedule(static)
                for (long b = 0; b < freshBlocks; ++b)
                    touchpass::fillNormals(*this, *fresh, b);
            }
        }
#pragma omp for schedule(static) reduction(max : peak)
        for (long j = 0; j < count; ++j)
        {
            const int p = near[size_t(j)];
            if (!cap)
            {
                dabPoint(j, p);
                continue;
            }
            // The gathered points are distinct: a point's position before
            // the dab is its position here.
            const vec3 before = pos[p];
            dabPoint(j, p);
            peak = std::max(peak, capMove(pos[p], before, rho, rho2));
        }
    }
    // The peak is a squared length, so the root is taken once here. After the cap it is at most
    // rho, which makes the ratio at most about 1.
    if (cap)
        stepReach = std::max(stepReach, std::sqrt(peak) / rho);
}

// Second half of Nudge: moves the points the kernel marked onto the surface. The targets are
// indexed by place in `near`, so the list must be the one the kernel ran on.
void Stroke::nudgeLand(bool parallel)
{
    const long count = long(near.size());
    nudgeLanded.resize(size_t(count));
    const Mesh& m = *mesh;
#pragma omp parallel for schedule(dynamic, 256) if (parallel && size_t(count) > kSerialNudge)
    for (long j = 0; j < count; ++j)
        if (nudgeOn[size_t(j)])
            nudgeLanded[size_t(j)] = m.closestPoint(nudgeTarget[size_t(j)]);
    // Writing waits until all searches are done. Were positions written in the first loop, later
    // searches would meet a half-moved surface and the result would depend on thread order.
    for (long j = 0; j < count; ++j)
    {
        if (!nudgeOn[size_t(j)])
            continue;
        vec3 l = nudgeLanded[size_t(j)];
        // A landing with a NaN component is dropped and the point keeps its position.
        if (!std::isnan(l.x) && !std::isnan(l.y) && !std::isnan(l.z))
            mesh->positions[size_t(near[size_t(j)])] = l;
    }
}

// The same cap as inside the kernel, as a separate pass. kernelStart must hold the position of
// each gathered point from before the moves, in the order of `near`.
void Stroke::capMoves(float r, bool parallel)
{
    const float rho = std::max(1e-9f, r);
    const float rho2 = rho * rho;
    const long count = long(near.size());
    vec3* pos = mesh->positions.data();
    std::atomic<float> peak{0};
#pragma omp parallel if (parallel && count > kSerialCap)
    {
        float local = 0;
#pragma omp for schedule(static)
        for (long j = 0; j < count; ++j)
            local = std::max(local, capMove(pos[near[size_t(j)]], kernelStart[size_t(j)], rho, rho2));
        // Merges the thread's largest value into the shared one. A failed exchange reloads `seen`,
        // so the loop ends once the value is stored or another thread has put in one at least as
        // large.
        float seen = peak.load(std::memory_order_relaxed);
        while (local > seen && !peak.compare_exchange_weak(seen, local, std::memory_order_relaxed))
        {
        }
    }
    stepReach = std::max(stepReach, std::sqrt(peak.load()) / rho);
}
