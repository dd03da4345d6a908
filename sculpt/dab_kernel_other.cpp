// The dab rules of Smooth, Planar, Mask, Paint, Morph and Project, and the
// brush-specific steps around the kernel: the Planar cut's gathering, the
// Morph target-space fill and write-back, the Smooth shares and queue, the
// Project search.
#include <algorithm>
#include <cmath>

#include "sculpt/brush_params.h"
#include "sculpt/stroke.h"

namespace {

// Smooth's weighed points of one dab; kept between dabs.
thread_local std::vector<int> smoothTouched;

// Largest gathered count for which projectSearch stays on one thread.
constexpr size_t kSerialProject = 2000;
// Gathered points above which a Smooth dab's copy shares run on several threads.
constexpr size_t kSerialShare = 8192;

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Turns a dab's strength into an exponent that can be summed over dabs; writeBackKind applies
// exp(-sign * total). For a = 0.5 and a positive sign the rate is 0.693, which leaves half the
// distance to the target. For a negative sign it is log(1.5), which stretches the distance by 1.5.
// The limit 0.95 keeps log(1 - a) finite.
float morphRate(float k, float sigma, float v)
{
    const float a = std::min(std::max(k * v, 0.0f), 0.95f);
    return sigma > 0 ? -std::log(1 - a) : std::log(1 + a);
}

// Squared distance of x from the segment from a along d (|d|^2 = d2).
float segmentDist2(vec3 x, vec3 a, vec3 d, float d2)
{
    // A segment of zero length is treated as the point a, which avoids dividing by zero.
    const float t = d2 > 0 ? clamp01(dot(x - a, d) / d2) : 0;
    return length2(x - (a + d * t));
}

// True when the faces around v belong to more than one group, compared through kGroupMask so that
// other bits do not count. Comparing with the first face is enough: if all equal it, they equal
// each other. Without one group entry per face no point is a border.
bool borderPoint(const Mesh& m, int v)
{
    if (m.groups.size() != m.faceCount())
        return false;
    IdxSpan fs = m.facesOf(v);
    for (size_t k = 1; k < fs.size(); ++k)
        if ((m.groups[size_t(fs[k])] & kGroupMask) != (m.groups[size_t(fs[0])] & kGroupMask))
            return true;
    return false;
}

// Sum of the face normals around v with the corners at their target positions.
vec3 targetNormal(const Mesh& m, const vec3* T, int v)
{
    vec3 sum;
    IdxSpan fs = m.facesOf(v);
    for (size_t k = 0; k < fs.size(); ++k)
    {
        const Face& f = m.faces[size_t(fs[k])];
        // A negative fourth corner marks a triangle. Both cross products are as long as twice the
        // face's area (for a flat quad, the one of its diagonals), so larger faces weigh more in
        // the sum.
        sum += f[3] < 0 ? cross(T[f[1]] - T[f[0]], T[f[2]] - T[f[0]]) : cross(T[f[2]] - T[f[0]], T[f[3]] - T[f[1]]);
    }
    // A sum too short to normalize is returned as it is; the caller treats a zero vector as having
    // no direction.
    return length2(sum) > 1e-30f ? sum / length(sum) : sum;
}

}  // namespace

// Empties the records that the kinds build up over a stroke. Several are rebuilt by size checks:
// an emptied projHits makes projectSearch start afresh, and an emptied sharedIndex is filled with
// -1 at its next use.
void Stroke::resetKindState()
{
    smoothStart.clear();
    smoothWeights.clear();
    smoothFlags.clear();
    shareAcc.clear();
    shareMax.clear();
    shareAccStride = 0;
    sharedPoints.clear();
    sharedTop.clear();
    sharedBase.clear();
    sharedFlags.clear();
    sharedTensor.clear();
    sharedIndex.clear();
    reachList.clear();
    // A stride of 0 differs from a real copy count, so planarGather drops the old planarShares on
    // its next run. morphStride works the same way for morphShares.
    planarStride = 0;
    planarCentres.clear();
    planarNormals.clear();
    planarFrom.clear();
    planarTo.clear();
    slotWeight.clear();
    morphShares.clear();
    morphStride = 0;
    morphRates.clear();
    morphNormal.clear();
    morphSlotNormal.clear();
    projHits.clear();
    projHitSet.clear();
    overlapDone.clear();
}

// --- Planar: the fixed cut's gathering ---

bool Stroke::planarGather(vec3 p, vec3 dir, float r, float sign, bool picture, const SymXf& xf)
{
    // Cleared first, so that an early return leaves otherRule on the plain plane rule. True is
    // returned when the fixed cut applies, even if no point was found.
    planarCut = 0;
    if (picture || live || trackRunning || !tool || tool->level != int(tool->levels.size()) - 1)
        return false;
    const vec3 np = normalize(xf.dir(startNormal));
    const vec3 cp = xf.pt(planeAt);
    const float depth = brush.planarDepth;
    // Half the depth of the region searched. A negative setting gives 0.5 radius; 0 to 1 gives 0.5
    // to 1 radius. With a radius of 10 and a depth of 0.5, D is 1.5 * 10 * 0.5 = 7.5.
    const float D = (depth < 0 ? 1 : clamp01(depth) + 1) * brush.radius * 0.5f;
    // otherRule accepts points up to 1.06 r from the step's segment, so the reach is that plus the
    // length of the step.
    const float rho = length(dir) + 1.06f * r;
    // The sphere's centre is p dropped onto the plane and then moved D to the side being cut. With
    // radius sqrt(D * D + rho * rho) the sphere holds the whole cylinder of radius rho from the
    // plane to a depth of 2 D. The loop below then removes what lies outside that cylinder
    // sideways.
    const vec3 q = p - np * dot(np, p - cp) + np * (sign * D);
    mesh->verticesInSphere(q, std::sqrt(D * D + rho * rho), near);
    const vec3* pos = mesh->positions.data();
    const float rho2 = rho * rho;
    size_t kept = 0;
    for (size_t i = 0; i < near.size(); ++i)
    {
        const vec3 e = pos[near[i]] - p;
        if (length2(e - np * dot(e, np)) <= rho2)
            near[kept++] = near[i];
    }
    near.resize(kept);
    planarCut = 1;
    // Shares are stored at slot * stride + copy, so entries written for another copy count would
    // be read at the wrong place and are dropped.
    if (planarStride != copyCount)
    {
        planarShares.clear();
        planarStride = copyCount;
    }
    if (near.empty())
        return true;

    // The rim offsets the last finishing step gave are taken back first.
    for (int v : near)
    {
        const int s = slotOf[size_t(v)];
        if (s >= 0 && size_t(s) < planarOffset.size() && length2(planarOffset[size_t(s)]) > 0)
        {
            // Taken off before the cut and then zeroed, so that the same offset is not subtracted
            // again by the next dab that gathers this point.
            mesh->positions[size_t(v)] -= planarOffset[size_t(s)];
            planarOffset[size_t(s)] = vec3();
        }
    }

    // Where the falloff drops below 0.03.
    int k = 63;
    // Looks from the rim inwards for the outermost of the 1/64 samples that still reaches 0.03.
    // The crossing lies between it and the next sample; if no sample qualifies, the whole range
    // from 0 to 1 is searched.
    while (k >= 1 && !(falloff(float(k) / 64) >= 0.03f))
        --k;
    float lo = k >= 1 ? float(k) / 64 : 0, hi = k >= 1 ? float(k + 1) / 64 : 1;
    // Twelve halvings shrink a bracket of 1/64 to about 4e-6. `lo` stays on the side that reached
    // 0.03, apart from the fallback start at 0.
    for (int i = 0; i < 12; ++i)
    {
        const float mid = (lo + hi) * 0.5f;
        if (falloff(mid) >= 0.03f)
            lo = mid;
        else
            hi = mid;
    }
    // Stored as 1 - distance / radius, the same measure as g in otherRule. If the falloff crosses
    // at 0.9, the cutoff is about 0.1, and a point at 0.8 radius (g = 0.2) passes.
    planarCutoff = 1 - lo;
    planarRadius = r;
    planarSign = sign;

    // Copies are visited one at a time, so new entries for the others get placeholders: a segment
    // of zero length at p and an upright normal.
    const size_t n = size_t(std::max(copyCount, xf.index + 1));
    if (planarCentres.size() < n)
    {
        planarCentres.resize(n);
        planarNormals.resize(n, vec3(0, 1, 0));
        planarFrom.resize(n, p);
        planarTo.resize(n, p);
    }
    const size_t i = size_t(xf.index);
    planarCentres[i] = cp;
    planarNormals[i] = np;
    planarFrom[i] = p - dir;
    planarTo[i] = p;
    return true;
}

// --- preparation before the kernel ---

void Stroke::projectSearch(float r)
{
    const size_t V = mesh->vertexCount();
    // The hits are kept per vertex, not per gathered point, so a vertex is searched once until
    // resetKindState empties the lists. In projHitSet 0 means not searched, 1 a hit, 2 no hit
    // within reach.
    if (projHits.size() != V || projHitSet.size() != V)
    {
        projHits.assign(V, vec3());
        projHitSet.assign(V, 0);
    }
    const long count = long(near.size());
    // Squared limit of three radii. Starting `best` here makes anything at that distance or beyond
    // lose the comparison, as does a NaN distance.
    const float limit = 9 * r * r;
    const vec3* pos = mesh->positions.data();
#pragma omp parallel for schedule(dynamic, 256) if (size_t(count) > kSerialProject)
    for (long j = 0; j < count; ++j)
    {
        const size_t v = size_t(near[size_t(j)]);
        if (projHitSet[v] != 0)
            continue;
        const vec3 x = pos[v];
        float best = limit;
        bool found = false;
        vec3 hit;
        for (const Mesh* o : others)
        {
            const vec3 c = o->closestPoint(x);
            const float d = length2(c - x);
            if (d < best)
            {
                best = d;
                hit = c;
                found = true;
            }
        }
        projHits[v] = found ? hit : x;
        projHitSet[v] = found ? 1 : 2;
    }
}

// Replaces `near` by the points whose target positions lie within the radius, found by spreading
// over mesh neighbours from the gathered ones. A region that passes the test but is not connected
// to a starting point through passing points is not reached.
void Stroke::morphFill(const DabInputs& in)
{
    const Mesh& m = *mesh;
    const size_t V = m.vertexCount();
    if (fillStamp.size() != V)
    {
        fillStamp.assign(V, 0);
        fillEpoch = 0;
    }
    // Raising the epoch makes all old stamps stale without clearing the array. When the counter
    // wraps to 0 the stamps are cleared, since old ones could otherwise equal a new epoch.
    if (++fillEpoch == 0)
    {
        std::fill(fillStamp.begin(), fillStamp.end(), 0u);
        fillEpoch = 1;
    }
    const vec3* T = tool->morphTarget.data();
    const float r2 = in.radius * in.radius;
    auto passes = [&](int v) {
        return in.morphPathOn ? segmentDist2(T[v], in.morphFrom, in.morphPath, in.morphPathLen2) < r2
                              : length2(T[v] - in.morphCenter) < r2;
    };
    fillList.clear();
    for (int v : near)
        if (fillStamp[size_t(v)] != fillEpoch && passes(v))
        {
            fillStamp[size_t(v)] = fillEpoch;
            fillList.push_back(v);
        }
    // The list is also the queue and grows while it is walked, hence the index and the size read
    // anew in each round. A point is stamped as it is added, so it enters once and the result
    // holds distinct points.
    for (size_t i = 0; i < fillList.size(); ++i)
    {
        IdxSpan nb = m.neighbours(fillList[i]);
        for (size_t k = 0; k < nb.size(); ++k)
        {
            const int q = nb[k];
            if (fillStamp[size_t(q)] != fillEpoch && passes(q))
            {
                fillStamp[size_t(q)] = fillEpoch;
                fillList.push_back(q);
            }
        }
    }
    near.swap(fillList);
}

// Sizes the per-point arrays of the kinds to the gathered list. It must run after gathering and
// before the kernel, whose rules index those arrays by place in `near`.
void Stroke::prepareKind(DabInputs& in, vec3 dir)
{
    const Mesh& m = *mesh;
    const int kind = brush.kind;
    in.buildFactor = dragGain;
    if (kind == kBrushSmooth)
    {
        const size_t n = near.size();
        smoothStart.resize(n);
        // Positions from before the kernel, in the order of `near`.
        for (size_t j = 0; j < n; ++j)
            smoothStart[j] = m.positions[size_t(near[j])];
        smoothWeights.assign(n, 0);
        smoothFlags.assign(n, 0);
    }
    else if (kind == kBrushMorph && in.morphOn)
    {
        const vec3 p = in.center;
        const float r = in.radius;
        const size_t i = size_t(in.copy.index);
        const bool perCopy = !aimsIdle && i < aimsNow.size() && i < aimsStart.size();
        vec3 T, F;
        if (perCopy)
        {
            // With aims, the target-space path runs from the previous centre plus its starting aim
            // to this centre plus its current aim. Without them both ends coincide and the path
            // has zero length.
            T = p + aimsNow[i];
            F = p - dir + aimsStart[i];
        }
        else
        {
            T = p + (in.hasPicture ? vec3() : morphOffAt(p));
            F = T;
        }
        const vec3 g = T - F;
        const bool path = perCopy && !in.hasPicture && brush.strokeKind == kStrokeFreehand && length2(dir) > 1e-14f;
        // A squared length, so a path shorter than 1e-5 of the radius counts as tiny. For such a
        // step otherRule leaves the rate at 0 when no picture is used.
        const float tiny = r * r * 1e-10f;
        in.morphCenter = T;
        in.morphFrom = F;
        in.morphPath = g;
        in.morphPathLen2 = length2(g);
        in.morphPathOn = path && in.morphPathLen2 > tiny;
        in.morphPathTiny = path && !(in.morphPathLen2 > tiny);
        in.morphView = in.viewDir;
        if (!in.hasPicture)
            morphFill(in);
        // Sized after morphFill, which may have replaced `near` by a list of another length.
        morphRates.assign(near.size(), 0);
        if (brush.backface)
            morphNormal.assign(near.size(), vec3());
    }
    else if (kind == kBrushProject)
        projectSearch(in.radius);
}

// --- the rules ---

void Stroke::otherRule(const DabInputs& in, long j, int p, const PointWeight& pw)
{
    Mesh& m = *mesh;
    vec3& x = m.positions[size_t(p)];
    const float mp = m.mask[size_t(p)];
    const float s = in.strength;
    const float sigma = in.sign;
    const float r = in.radius;
    const float w = pw.w;
    switch (brush.kind)
    {
    // Stores just a weight and a border flag; the points are moved later, through writeBackKind. A
    // point without neighbours keeps the zero weight set by prepareKind.
    case kBrushSmooth:
    {
        const size_t nbs = m.neighbours(p).size();
        if (nbs == 0)
            break;
        const float xw = s * w * 1.2f;
        const int mode = brush.weightedsmoothmode;
        // The modes rescale the same base. With s = w = 0.5 the base is 0.3; mode 1 gives 0.6,
        // mode 2 with six neighbours 0.3 * 0.25 * 6 = 0.45, mode 3 gives 0.18.
        float k = clamp01(xw);
        uint8_t border = 0;
        if (mode == 1)
            k = clamp01(2 * xw);
        else if (mode == 2)
            k = clamp01(xw * 0.25f * float(nbs));
        else if (mode == 3)
            k = clamp01(0.6f * xw);
        else if ((mode == 6 || mode == 9) && borderPoint(m, p))
        {
            border = 1;
            // On group borders mode 6 weakens smoothing as weightstrength rises, while mode 9
            // weakens it as the value falls. At 0.75 mode 6 keeps a quarter of k and mode 9 three
            // quarters. A negative value leaves mode 6 unchanged and brings mode 9 to 0.
            const float ws = brush.weightstrength;
            if (mode == 6)
                k = ws < 0 ? k : k * (1 - clamp01(ws));
            else
                k = k * clamp01(ws);
        }
        smoothWeights[size_t(j)] = k;
        smoothFlags[size_t(j)] = border;
        break;
    }
    case kBrushPlanar:
    {
        const vec3 N = normalize(in.copy.dir(startNormal));
        const vec3 P = in.copy.pt(planeAt);
        if (!planarCut)
        {
            const float d = dot(x - P, N);
            if ((sigma > 0 && d > 0) || (sigma < 0 && d < 0))
            {
                const float a = std::min(6 * pw.plain, 1.0f) * (1 - mp);
                touch(p);
                x -= N * (std::min(2 * s, 1.0f) * a * d);
            }
            break;
        }
        const int s0 = slotOf[size_t(p)];
        // Distance is measured from the stroke-start position, so the cuts already made do not
        // shift a point in or out of the brush.
        const vec3 y = s0 >= 0 ? step->positions[size_t(s0)] : x;
        vec3 u = y - in.center;
        if (in.shortStep)
        {
            const vec3 a = in.center - in.step;
            vec3 seg = in.step - N * dot(in.step, N);
            const float l2 = length2(seg);
            // The step may run almost along N, leaving next to nothing in the plane; the offset
            // from the centre then stands.
            if (l2 > 1e-10f)
            {
                vec3 ya = y - a;
                ya = ya - N * dot(ya, N);
                u = ya - seg * clamp01(dot(ya, seg) / l2);
            }
        }
        const float g = 1 - length(u - N * dot(u, N)) / r;
        // g is 1 at the centre line and 0 at the radius; the margin lets in points up to 1.06
        // radii out.
        if (g <= -0.06f)
            break;
        const int slot = touch(p);
        const size_t stride = size_t(std::max(planarStride, 1));
        const size_t e = size_t(slot) * stride + size_t(in.copy.index);
        if (e >= planarShares.size())
            planarShares.resize((size_t(slot) + 1) * stride, kPlanFar);
        // Best closeness this copy has reached for the slot during the stroke. It is recorded
        // before the cutoff test, so rim points get a slot and a share even when they are not cut.
        float& best = planarShares[e];
        best = std::max(best, g);
        if (best < planarCutoff)
            break;
        const float d = dot(x - P, N);
        if ((sigma > 0 && d > 0) || (sigma < 0 && d < 0))
        {
            const float cf = brush.cavityMask ? std::max(cavity[size_t(p)], 0.0f) : 1;
            // The falloff decides through the cutoff whether a point is cut, but is not multiplied
            // in here, so the cut does not fade towards the rim for that reason.
            const float a = std::min(pw.share * cf, 1.0f) * (1 - mp);
            x -= N * (std::min(2 * s, 1.0f) * d * a);
        }
        break;
    }
    case kBrushMask:
        if (dot(m.normals[size_t(p)], in.viewDir) > -0.1f)
        {
            touch(p);
            float& k = m.mask[size_t(p)];
            // The strength has a floor of 0.15, so a weak setting still masks. With s = 0.05 and
            // the other factors 1, one dab adds 0.15 * 0.8 = 0.12.
            k = clamp01(k + std::max(0.15f, s) * pw.plain * 0.8f * in.buildFactor * sigma);
        }
        break;
    case kBrushPaint:
        if (dot(m.normals[size_t(p)], in.viewDir) > -0.1f)
        {
            touch(p);
            vec3& C = m.colors[size_t(p)];
            vec3 B(1, 1, 1);
            if (!brush.reverse)
            {
                B = pw.color;
                const float gamma = brush.colorgradient;
                if (gamma > 0 && !in.texture)
                {
                    const vec3 C2 = brush.secondColor;
                    const float P = clamp01(pressure);
                    // Mixes in the second colour as pressure drops: at full pressure B is
                    // unchanged, at zero pressure and gamma = 1 it becomes C2.
                    B = B + ((C2 + (B - C2) * P) - B) * std::min(gamma, 1.0f);
                }
            }
            switch (brush.morvpaintmode)
            {
            case 1:
            {
                // Keeps the brightness of the colour already there and takes the tint from the
                // brush. With lB = 0.5 and lC = 0.25 the brush colour is halved. A nearly black
                // brush colour has no usable ratio, so grey of brightness lC is used.
                const float lB = 0.299f * B.x + 0.587f * B.y + 0.114f * B.z;
                const float lC = 0.299f * C.x + 0.587f * C.y + 0.114f * C.z;
                if (lB > 1e-4f)
                    B = vec3(std::min(B.x * lC / lB, 1.0f), std::min(B.y * lC / lB, 1.0f), std::min(B.z * lC / lB, 1.0f));
                else
                    B = vec3(1, 1, 1) * std::min(lC, 1.0f);
                break;
            }
            case 2:
                B = vec3(B.x * C.x, B.y * C.y, B.z * C.z);
                break;
            case 3:
                B = vec3(std::max(B.x, C.x), std::max(B.y, C.y), std::max(B.z, C.z));
                break;
            case 4:
                B = vec3(std::min(B.x, C.x), std::min(B.y, C.y), std::min(B.z, C.z));
                break;
            default:
                break;
            }
            C = C + (B - C) * clamp01(s * w * 0.6f * in.buildFactor);
        }
        break;
    // Computes a rate per gathered point and moves nothing; writeBackKind adds the rates up and
    // sets the positions.
    case kBrushMorph:
    {
        if (!in.morphOn)
            break;
        const vec3* Tg = tool->morphTarget.data();
        const vec3 t = Tg[p];
        float k;
        if (in.hasPicture)
            k = w;
        else
        {
            const float d2 = in.morphPathOn ? segmentDist2(t, in.morphFrom, in.morphPath, in.morphPathLen2)
                                            : length2(t - in.morphCenter);
            if (!(d2 < r * r))
                break;
            // The falloff is left out of this weight because morphRate receives it separately
            // below.
            k = (1 - mp) * pw.share * (brush.cavityMask ? std::max(cavity[size_t(p)], 0.0f) : 1);
        }
        float g = k * s * 0.5f;
        if (brush.backface)
        {
            vec3 Nt;
            const int slot = slotOf[size_t(p)];
            // A normal stored by an earlier dab of the stroke is reused, which saves going over
            // the faces again.
            if (slot >= 0 && size_t(slot) < morphSlotNormal.size() && length2(morphSlotNormal[size_t(slot)]) > 0)
                Nt = morphSlotNormal[size_t(slot)];
            else
                Nt = targetNormal(m, Tg, p);
            morphNormal[size_t(j)] = Nt;
            // A point without a usable target normal counts as facing the view and is not faded.
            // The curve maps v from -1..1 to 0..1; a curve value of 0 with backfaceAmount = 0.5
            // halves g.
            const float v = length2(Nt) > 0 ? dot(Nt, in.morphView) : 1;
            if (brush.backfacecurve.size() >= 2)
                g *= 1 - (1 - curveAt(brush.backfacecurve, 0.5f * v + 0.5f, false)) * in.backfaceAmount;
            else if (v < in.backfaceLimit)
                g = 0;
        }
        if (!(g > 0))
            break;
        float rate;
        if (in.hasPicture)
            rate = morphRate(g, sigma, 1);
        else if (in.morphPathOn)
        {
            const float L = std::sqrt(in.morphPathLen2);
            // The path is cut into pieces of at most a quarter radius. Each is sampled at two
            // places 0.2887 of a piece either side of its middle, the two-point Gauss rule, so a
            // long step is not carried by a single sample.
            const int ns = std::max(1, int(std::ceil(L / (0.25f * r))));
            const float h = 0.28867513f / float(ns);
            float sum = 0;
            for (int i = 0; i < ns; ++i)
            {
                const float mid = (float(i) + 0.5f) / float(ns);
                for (float u : {mid - h, mid + h})
                    sum += morphRate(g, sigma, falloff(length(t - (in.morphFrom + in.morphPath * u)) / r));
            }
            // The mean rate is scaled by the path's length in units of 0.12 radius, so the effect
            // follows the distance covered. For L = 0.6 r there are three pieces, six samples and
            // a factor of 5.
            rate = sum / float(2 * ns) * L / (0.12f * r);
        }
        else if (in.morphPathTiny)
            break;
        else
            rate = morphRate(g, sigma, falloff(length(t - in.morphCenter) / r));
        morphRates[size_t(j)] = rate;
        break;
    }
    case kBrushProject:
        if (projHitSet[size_t(p)] == 1)
        {
            touch(p);
            x += (projHits[size_t(p)] - x) * clamp01(s * w * 0.8f * in.buildFactor);
        }
        break;
    default:
        break;
    }
}

// --- write-back after the kernel ---

void Stroke::writeBackKind(const DabInputs& in)
{
    const int kind = brush.kind;
    Mesh& m = *mesh;
    const size_t count = near.size();
    const size_t copy = size_t(in.copy.index);
    // The size test ensures that prepareKind filled the weights for this very list.
    if (kind == kBrushSmooth && smoothWeights.size() == count)
    {
        if (!in.smoothAllCopies)
        {
            smoothSolve(near, in.radius, in.strokeDir, in.hasStrokeDir, nullptr);
            return;
        }
        const size_t stride = size_t(copyCount);
        // The sums are laid out by slot and copy, so a new copy count makes the old layout
        // unreadable.
        if (shareAccStride != copyCount)
        {
            shareAcc.clear();
            shareMax.clear();
            shareAccStride = copyCount;
        }
        auto grow = [&](int slot) {
            if (shareMax.size() <= size_t(slot))
            {
                shareMax.resize(size_t(slot) + 1, 0);
                shareAcc.resize((size_t(slot) + 1) * stride, 0);
            }
        };
        // Every weighed point is touched first, in list order.
        std::vector<int>& weighed = smoothTouched;
        weighed.clear();
        for (size_t j = 0; j < count; ++j)
            if (smoothWeights[j] > 0)
                weighed.push_back(near[j]);
        // Gives each weighed point its slot before the parallel loops read slotOf, so those loops
        // need not create slots.
        touchAll(weighed);
        // The gathered points are distinct, so each one's slot (and shared
        // entry) is its own: the records grow once, and the shares run on
        // the team in any split.
        int topSlot = -1;
        for (int v : weighed)
            topSlot = std::max(topSlot, slotOf[size_t(v)]);
        if (topSlot >= 0)
            grow(topSlot);
        const long listed = long(count);
        const bool par = count > kSerialShare;
        if (in.otherCenters.empty())
        {
#pragma omp parallel for schedule(static) if (par)
            for (long jl = 0; jl < listed; ++jl)
            {
                const size_t j = size_t(jl);
                const float w = smoothWeights[j];
                if (!(w > 0))
                    continue;
                const int slot = slotOf[size_t(near[j])];
                float& acc = shareAcc[size_t(slot) * stride + copy];
                float& top = shareMax[size_t(slot)];
                // Just the part by which this copy's total exceeds the highest total of any copy
                // is passed on, so overlapping copies do not smooth twice. With top = 0.5 and a
                // copy at 0, a weight of 0.3 gives 0; its next 0.3 gives 0.3 - 0.5 + 0.3 = 0.1.
                smoothWeights[j] = std::max(0.0f, acc - top + w);
                acc += w;
                top = std::max(top, acc);
            }
            smoothSolve(near, in.radius, in.strokeDir, in.hasStrokeDir, nullptr, true);
            return;
        }
        if (sharedIndex.size() != m.vertexCount())
            sharedIndex.assign(m.vertexCount(), -1);
        const int mode = brush.weightedsmoothmode;
        const bool tensors = in.hasStrokeDir && (mode == 4 || mode == 5);
        // New shared entries in list order first, then the shares.
        for (size_t j = 0; j < count; ++j)
        {
            if (!(smoothWeights[j] > 0))
                continue;
            const int v = near[j];
            if (sharedIndex[size_t(v)] >= 0)
                continue;
            sharedIndex[size_t(v)] = int(sharedPoints.size());
            sharedPoints.push_back(v);
            sharedTop.push_back(0);
            // The highest total before this dab adds to it. The loop below measures the copies'
            // gains from this base, so it must be read before `top` is raised.
            sharedBase.push_back(shareMax[size_t(slotOf[size_t(v)])]);
            sharedFlags.push_back(smoothFlags[j]);
        }
        if (mode == 4 || mode == 5)
            sharedTensor.resize(sharedPoints.size() * 7, 0);
#pragma omp parallel for schedule(static) if (par)
        for (long jl = 0; jl < listed; ++jl)
        {
            const size_t j = size_t(jl);
            const float w = smoothWeights[j];
            if (!(w > 0))
                continue;
            const int v = near[j];
            const int slot = slotOf[size_t(v)];
            float& acc = shareAcc[size_t(slot) * stride + copy];
            float& top = shareMax[size_t(slot)];
            const int q = sharedIndex[size_t(v)];
            // The largest gain over the copies is kept rather than their sum. No solve happens on
            // this path; the entries stay in the shared lists.
            sharedTop[size_t(q)] = std::max(sharedTop[size_t(q)], acc - sharedBase[size_t(q)] + w);
            if (tensors)
            {
                // Six distinct entries of the symmetric product of the stroke direction with
                // itself, then the total weight. The product is the same for d and -d, so opposite
                // directions of copies reinforce instead of cancelling.
                float* T = sharedTensor.data() + size_t(q) * 7;
                const vec3 d = in.strokeDir;
                T[0] += w * d.x * d.x;
                T[1] += w * d.x * d.y;
                T[2] += w * d.x * d.z;
                T[3] += w * d.y * d.y;
                T[4] += w * d.y * d.z;
                T[5] += w * d.z * d.z;
                T[6] += w;
            }
            acc += w;
            top = std::max(top, acc);
        }
        sharedRadius = in.radius;
        return;
    }
    if (kind == kBrushMorph && in.morphOn && morphRates.size() == count)
    {
        // With two to eight mirrored copies the slot's total is the largest of the copies' own
        // sums, so points near the mirror plane are not morphed twice. Otherwise all rates are
        // simply added.
        const bool mirrored = copyCount >= 2 && copyCount <= 8 && brush.mirror && !brush.radial;
        const size_t stride = size_t(copyCount);
        if (mirrored && morphStride != copyCount)
        {
            morphShares.clear();
            morphStride = copyCount;
        }
        const vec3* Tg = tool->morphTarget.data();
        for (size_t j = 0; j < count; ++j)
        {
            const float w = morphRates[j];
            if (!(w > 0))
                continue;
            const int v = near[j];
            const int slot = touch(v);
            if (slotWeight.size() <= size_t(slot))
                slotWeight.resize(size_t(slot) + 1, 0);
            float& total = slotWeight[size_t(slot)];
            if (mirrored)
            {
                if (morphShares.size() < (size_t(slot) + 1) * stride)
                    morphShares.resize((size_t(slot) + 1) * stride, 0);
                float& own = morphShares[size_t(slot) * stride + copy];
                own += w;
                total = std::max(total, own);
            }
            else
                total += w;
            if (brush.backface && j < morphNormal.size())
            {
                if (morphSlotNormal.size() <= size_t(slot))
                    morphSlotNormal.resize(size_t(slot) + 1);
                morphSlotNormal[size_t(slot)] = morphNormal[j];
            }
            const vec3 t = Tg[v];
            const vec3 x0 = step->positions[size_t(slot)];
            // The position is computed afresh from the stroke start and the summed rate, so
            // nothing compounds from dab to dab. With a sign of 1 a total of 0.693 puts the point
            // halfway to its target; a negative sign moves it away instead.
            m.positions[size_t(v)] = t + (x0 - t) * std::exp(-in.sign * total);
            finishList.push_back(v);
        }
    }
}
