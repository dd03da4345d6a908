// Dab placement (pressure, Morph aims, wrap repeats, trails, Tail Smooth),
// the symmetry copies of a dab, and one copy's gathering, sampling and
// hand-off to the kernel.
#include <algorithm>
#include <cmath>

#include "sculpt/brush_params.h"
#include "sculpt/stroke.h"
#include "sculpt/touch_pass.h"

namespace {

// Up to this many gathered points are each read for the brush plane. Above it, unless
// accuratesamples is set, every third one is read: 3001 points give 1001 samples.
constexpr size_t kSampleAll = 3000;
// Brush-plane samples above which they are read on several threads.
constexpr size_t kSerialSample = 4096;
// Above this many gathered points the step-start slots are prepared before the kernel and the
// kernel runs on several threads. Smooth uses the same limit for its threaded kernel, but without
// the early slots.
constexpr size_t kTouchAhead = 8000;
constexpr size_t kParallelMorph = 1500;

// One brush-plane sample: whether it counts, its falloff, point and normal.
struct SampleTerm
{
    vec3 X, N;
    float a = 0;
    // When this is 0 the other fields may still hold values from an earlier dab, because the
    // vector is reused. Test it before reading them.
    uint8_t used = 0;
};
// The samples of the dab being laid; kept between dabs.
thread_local std::vector<SampleTerm> sampleTerms;

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Turns pen pressure into a multiplier. The brush's own curve wins when the global tablet settings
// are off and it has at least two points; otherwise sensitivity bends the response, so sensitivity
// 2 turns pressure 0.25 into 0.5.
float penFactor(const BrushSettings& b, const std::vector<float>& curve, float sensitivity, float pen)
{
    if (!b.tabletuseglobal && curve.size() >= 2)
        return curveAt(curve, pen, true);
    if (sensitivity == 1)
        return pen;
    // The clamp on sensitivity keeps the division away from zero and the exponent between 0.05 and
    // 20.
    return std::pow(clamp01(pen), 1 / std::min(std::max(sensitivity, 0.05f), 20.0f));
}

// Stroke kinds for which dabOne scales pinch and magnify by the distance between dabs.
bool freehandLike(int k)
{
    return k == kStrokeFreehand || k == kStrokeDots || k == kStrokeSpray || k == kStrokeColorSpray;
}

}  // namespace

// --- placement ---

void Stroke::dab(vec3 p, vec3 dir, float pen)
{
    if (!brush.usetablet)
        pen = 1;
    // A negative lazyPressure means there is no earlier dab to lean on. Otherwise the pen is drawn
    // up to 90% towards the last smoothed value: pen 1 after 0.5 at full setting gives 0.55. The
    // smoothed result is what gets stored, so the lag carries on from dab to dab.
    if (brush.lazypressure > 0)
    {
        if (lazyPressure >= 0)
            pen = pen + (lazyPressure - pen) * 0.9f * std::min(1.0f, brush.lazypressure);
        lazyPressure = pen;
    }

    // The Morph aims count as idle unless both aim lists exist and match in size, since they are
    // blended element by element.
    aimsIdle = 1;
    if (morphOn() && aimOn && !aims.empty() && aims.size() == aimsFrom.size())
    {
        aimsIdle = 0;
        vec3 span = aimAt - aimFromAt;
        float len2 = length2(span);
        // Fraction of the way from aimFromAt to aimAt at which p lies, by projection onto that
        // segment. A segment of almost no length takes the new aims in full.
        float t = len2 > 1e-20f ? clamp01(dot(p - aimFromAt, span) / len2) : 1;
        aimsNow.resize(aims.size());
        for (size_t i = 0; i < aims.size(); ++i)
            aimsNow[i] = aimsFrom[i] + (aims[i] - aimsFrom[i]) * t;
        // On a size mismatch there is no usable earlier set, so the start equals the current aims
        // and this dab sees no change between them.
        if (aimsStart.size() != aimsNow.size())
            aimsStart = aimsNow;
    }

    dabAll(p, dir, pen);

    if (!aimsIdle)
        aimsStart = aimsNow;
    // The trail and Tail Smooth dabs below therefore run with the aims idle.
    aimsIdle = 1;

    if (brush.strokeKind != kStrokeFreehand || trackRunning || (brush.trails <= 1 && !(brush.tailsmooth > 0)))
        return;
    // The two lists grow together, so one index serves both. The searches below walk them
    // backwards to find a point a given distance behind the pen.
    pathPoints.push_back(p);
    pathLengths.push_back(pathLength);
    const float R = brush.radius;

    if (brush.trails > 1)
    {
        // Trail dabs are passed to dabAll through these members, so the main dab's values are kept
        // here and put back after the loop.
        const float keptRadius = dabRadius, keptTurn = dabTurn, keptAspect = dabAspect, keptStrength = dabStrength;
        const vec3 n = normal;
        const vec3 d = length2(dir) > 1e-14f ? normalize(dir) : vec3(1, 0, 0);
        const int trails = std::min(brush.trails, 50);
        const float hA = std::min(std::max(brush.trailhaperture, 0.1f), 1.0f);
        const float vA = std::min(std::max(brush.trailvaperture, 0.1f), 1.0f);
        for (int i = 1; i < trails; ++i)
        {
            // Distance behind the pen for trail i: with traillposition 0.5, radius 10 and i = 3
            // the trail sits at least 15 behind.
            const float back = std::max(0.05f, brush.traillposition) * float(i) * R;
            long k = long(pathPoints.size()) - 1;
            while (k >= 0 && pathLength - pathLengths[size_t(k)] < back)
                --k;
            // The path is still too short for this trail. Later trails lie even further back, so
            // the loop can end.
            if (k < 0)
                break;
            // Strength falls by a power per trail: intensity 0.5 gives 0.5, 0.25, 0.125 and so on.
            // As it cannot rise again, the first value under 0.02 ends the loop.
            dabStrength = std::pow(clamp01(brush.trailintensity), float(i)) * keptStrength;
            if (dabStrength < 0.02f)
                break;
            dabRadius = R * std::pow(hA, float(i));
            // The radius shrinks by hA per trail, and the aspect carries the ratio to vA. With hA
            // 0.5 and vA 1 the first trail has aspect 2 and the second 4.
            dabAspect = std::min(std::max(std::pow(vA / hA, float(i)), 0.1f), 10.0f);
            dabTurn = (brush.traillorientation * float(i) + brush.trailgorientation) * kPi / 180 + keptTurn;
            // The sideways shift runs across the stroke in the surface plane and is the same for
            // each trail. It can leave the surface, hence the projection below and the normal
            // taken from the landing point.
            vec3 q = pathPoints[size_t(k)] + cross(n, d) * (brush.trailgposition * R);
            vec3 qn;
            vec3 qs = mesh->closestPoint(q, &qn);
            normal = qn;
            // With a zero step, dabOne falls back on travel for its direction.
            dabAll(qs, vec3(), pen);
        }
        dabRadius = keptRadius;
        dabTurn = keptTurn;
        dabAspect = keptAspect;
        dabStrength = keptStrength;
        normal = n;
    }

    if (brush.tailsmooth > 0 && brush.kind != kBrushSmooth)
    {
        long k = long(pathPoints.size()) - 1;
        // Looks for a path point 1.2 radii behind the pen, so the smoothing is centred outside the
        // radius of the dab just laid.
        while (k >= 0 && pathLength - pathLengths[size_t(k)] < 1.2f * R)
            --k;
        if (k >= 0)
        {
            const float keptRadius = dabRadius;
            const vec3 n = normal;
            // A radius of 0 makes dabOne use brush.radius, which after the swap is the tail
            // brush's own. Both swaps must enclose dabAll, because everything below it reads its
            // settings from brush.
            dabRadius = 0;
            std::swap(brush, tailBrush);
            dabAll(pathPoints[size_t(k)], vec3(), 1);
            std::swap(brush, tailBrush);
            dabRadius = keptRadius;
            normal = n;
        }
    }
}

// Lays the dab once, or for wrapmode n of 2 to 8 as an n by n pattern over the bounding box. The
// pattern spans the two longer box axes; a and b are chosen by leaving out the shortest.
void Stroke::dabAll(vec3 p, vec3 dir, float pen)
{
    if (brush.wrapmode < 2)
    {
        dabCopies(p, dir, pen);
        return;
    }
    const int n = std::min(brush.wrapmode, 8);
    const vec3 e = boxMax - boxMin;
    int a, b;
    if (e.y >= e.x)
    {
        if (e.z < e.x)
            a = 0, b = 1;
        else
            a = 1, b = 2;
    }
    else if (e.z < e.y)
        a = 0, b = 1;
    else
        a = 0, b = 2;
    const vec3 kept = normal;
    dabCopies(p, dir, pen);
    // dabCopies works from the normal member, which each repeat replaces with that of its own
    // landing point. It is restored so the caller finds it unchanged.
    normal = kept;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            if (i == 0 && j == 0)
                continue;
            aimsIdle = 1;
            vec3 q = p;
            // Repeats are one n-th of the box apart and wrap round its far side. For a box from 0
            // to 8, n = 4 and p at 7, the next repeat moves to 9 and wraps to 1.
            q[a] += float(i) * e[a] / float(n);
            q[b] += float(j) * e[b] / float(n);
            // A box that is flat along this axis would make the divisor of fmod zero.
            if (e[a] > 1e-9f)
                q[a] = boxMin[a] + std::fmod(q[a] - boxMin[a], e[a]);
            if (e[b] > 1e-9f)
                q[b] = boxMin[b] + std::fmod(q[b] - boxMin[b], e[b]);
            vec3 qn;
            vec3 qs = mesh->closestPoint(q, &qn);
            normal = qn;
            dabCopies(qs, dir, pen);
            normal = kept;
        }
}

// --- one copy ---

void Stroke::fillCavity()
{
    const size_t V = mesh->vertexCount();
    // A changed vertex count discards the old values. With live set the function stops after this
    // sizing and leaves the entries as they are.
    if (cavity.size() != V)
        cavity.assign(V, -1);
    if (live)
        return;
    const Mesh& m = *mesh;
    std::vector<float> a(V), b(V);
    const long n = long(V);
#pragma omp parallel for schedule(static)
    for (long v = 0; v < n; ++v)
        a[size_t(v)] = cavityAt(m, int(v));
    // Each pass reads only a and writes only b, so the threads do not see half-updated neighbours.
    // The swap leaves the newest result in a.
    for (int pass = 0; pass < 4; ++pass)
    {
#pragma omp parallel for schedule(static)
        for (long v = 0; v < n; ++v)
        {
            IdxSpan nb = m.neighbours(int(v));
            float sum = a[size_t(v)];
            for (size_t k = 0; k < nb.size(); ++k)
                sum += a[size_t(nb[k])];
            // The vertex counts as one of the averaged values, so one without neighbours keeps its
            // own and nothing is divided by zero.
            b[size_t(v)] = sum / float(nb.size() + 1);
        }
        a.swap(b);
    }
    const float ci = brush.cavityIntensity;
    const bool curve = brush.cavitycurve.size() >= 2;
#pragma omp parallel for schedule(static)
    for (long v = 0; v < n; ++v)
    {
        // Without a curve the result falls smoothly from 1 to 0 as the scaled cavity value rises:
        // 0.05 at intensity 1 gives t = 0.7 and about 0.22.
        float t = clamp01(a[size_t(v)] * 14 * ci);
        cavity[size_t(v)] = curve ? 1 - curveAt(brush.cavitycurve, t, false) : 1 - t * t * (3 - 2 * t);
    }
}

// Lays one symmetry copy: p and dir are already in that copy's place, while stroke-wide values
// such as normal, travel and viewDir are mapped through xf here. It stops early if the radius is
// not positive or no points are gathered.
void Stroke::dabOne(vec3 p, vec3 dir, float pen, const SymXf& xf)
{
    const int kind = brush.kind;
    Mesh& m = *mesh;

    // 1. Cavity mask.
    if (brush.cavityMask)
        fillCavity();

    // 2. Dab values.
    pressure = pen;
    const float r0 = dabRadius > 0 ? dabRadius : brush.radius;
    float r = r0;
    // Pen pressure can shrink the dab to 30% of its size but no further: a factor of 0.5 gives
    // 0.65 of r0.
    if (brush.penSize)
        r = r0 * (0.7f * penFactor(brush, brush.pressuresizecurve, brush.sizesensitivity, pen) + 0.3f);
    // Written as a negation so that a NaN radius stops here too; r is a divisor further down.
    if (!(r > 0))
        return;
    float s = brush.intensity;
    if (brush.penIntensity)
    {
        if (kind == kBrushMask || kind == kBrushPaint)
            s *= penFactor(brush, brush.pressurecolorcurve, brush.colorsensitivity, pen);
        else
            s *= penFactor(brush, brush.pressureintensitycurve, brush.intensitysensitivity, pen);
    }
    s *= dabStrength * brush.strengthmultiplier * speedFactor;
    const float sign = brush.reverse ? -1.0f : 1.0f;
    const BrushImage* alpha = brush.alpha ? brush.alpha.get() : nullptr;
    const BrushImage* texture = kind == kBrushPaint && brush.texture ? brush.texture.get() : nullptr;
    const bool picture = alpha || texture;

    // 3. LiveMorv before the dab.
    if (live)
        liveRefineStep(p, r, false);

    // 4. Gathering.
    dabNormalOn = kind == kBrushCrease || kind == kBrushChisel || kind == kBrushDisplace;
    // With constsamples the sampling radius ignores the pen's effect on size, so the plane is read
    // from an equally wide area at light and heavy pressure.
    const float sR = std::max(0.05f, brush.samplesradius) * (brush.constsamples ? r0 : r);
    // Gathering radius by kind. A picture needs a little over the square root of 2, as the corner
    // of a square with half side r lies 1.414 r away. Morph adds the step length.
    float R;
    if (picture)
        R = 1.42f * r * std::max(1.0f, dabAspect);
    else if (dabNormalOn)
        R = 1.3f * r;
    else if (kind == kBrushMorph)
        R = r * 1.05f + length(dir);
    else
        R = r;
    // Sampling reads only gathered points, so the sphere must reach at least as far as the
    // sampling radius.
    R = std::max(R, sR);
    if (!(kind == kBrushPlanar && planarGather(p, dir, r, sign, picture, xf)))
        m.verticesInSphere(p, R, near);
    if (near.empty())
        return;

    // Many points: every candidate gets its slot before the kernel, which
    // then runs on several threads (step 20). The candidates' step starts
    // are taken on the sampling's team.
    const bool preserveEdges = brush.preserveedge > 0 && (kind == kBrushFlatten || kind == kBrushPolish ||
                                                          kind == kBrushTrim || kind == kBrushSmooth ||
                                                          kind == kBrushPlanar);
    const bool touchAhead =
        near.size() > kTouchAhead && !preserveEdges && !live && kind != kBrushSmooth && kind != kBrushMorph;
    touchpass::Run touching;
    if (touchAhead)
        touching = touchpass::begin(*this, near);

    // 5. Brush plane by sampling.
    const vec3 n0 = normalize(xf.dir(normal));
    // These defaults stand when no sample carries weight: the stroke's normal and the dab centre.
    vec3 n = n0, c = p;
    {
        const size_t count = near.size();
        const size_t stride = brush.accuratesamples || count <= kSampleAll ? 1 : 3;
        const long samples = long((count + stride - 1) / stride);
        float W = 0;
        vec3 sumX, sumN;
        // Without buildup, points already touched in this step are sampled at their step start, so
        // the plane does not follow the displacement the step has made so far.
        const bool fromStart = !brush.buildup;
        // The samples' reads and falloffs run on several threads; the sums
        // are then taken on this thread in sample order, so they are the
        // one-thread sums.
        std::vector<SampleTerm>& terms = sampleTerms;
        terms.resize(size_t(samples));
        const long touchBlocks = touching.blocks;
#pragma omp parallel if (size_t(samples) > kSerialSample || touchBlocks > 0)
        {
#pragma omp for schedule(static) nowait
            for (long i = 0; i < samples; ++i)
            {
                SampleTerm& t = terms[size_t(i)];
                const int v = near[size_t(i) * stride];
                // Leaves out points facing away from the stroke normal, such as the far side of a
                // thin part, which would pull the plane through the shape.
                t.used = dot(m.normals[size_t(v)], n0) >= 0;
                if (!t.used)
                    continue;
                vec3 X = m.positions[size_t(v)], N = m.normals[size_t(v)];
                const int slot = slotOf[size_t(v)];
                if (fromStart && slot >= 0)
                {
                    X = step->positions[size_t(slot)];
                    N = slotNormals[size_t(slot)];
                }
                t.a = falloff(length(X - p) / sR);
                t.X = X;
                t.N = N;
            }
            // The step starts are read by nothing before the kernel.
#pragma omp for schedule(static) nowait
            for (long b = 0; b < touchBlocks; ++b)
                touchpass::block(*this, touching, b);
        }
        {
            float w = 0;
            vec3 sx, sn;
            for (const SampleTerm& t : terms)
            {
                if (!t.used)
                    continue;
                w += t.a;
                sx += t.X * t.a;
                sn += t.N * t.a;
            }
            W += w;
            sumX += sx;
            sumN += sn;
        }
        if (W > 0)
        {
            n = normalize(sumN);
            c = sumX / W;
        }
    }
    // Blends between the stroke normal at 0 and the sampled one at 1. The length test covers two
    // nearly opposite normals that cancel out.
    if (brush.samplenormal < 1)
    {
        vec3 b = n0 + (n - n0) * std::max(0.0f, brush.samplenormal);
        if (length2(b) > 1e-12f)
            b = normalize(b);
        n = b;
    }
    if (brush.sampleposition < 1)
        c = p + (c - p) * std::max(0.0f, brush.sampleposition);
    // One remembered normal per copy, indexed by xf.index, grown when a copy first needs it.
    if (copyNormals.size() <= size_t(xf.index))
    {
        copyNormals.resize(size_t(xf.index) + 1);
        copyNormalSet.resize(size_t(xf.index) + 1, 0);
    }
    // Pulls the normal up to 90% towards the one this copy used last. The blended normal is
    // stored, so the smoothing builds over successive dabs.
    if (brush.stabilizeorientation > 0)
    {
        if (copyNormalSet[size_t(xf.index)])
        {
            vec3 b = n + (copyNormals[size_t(xf.index)] - n) * (std::min(1.0f, brush.stabilizeorientation) * 0.9f);
            if (length2(b) > 1e-12f)
                b = normalize(b);
            n = b;
        }
        copyNormals[size_t(xf.index)] = n;
        copyNormalSet[size_t(xf.index)] = 1;
    }

    // 6. Direction.
    vec3 d;
    if (length2(dir) > 1e-14f)
        d = normalize(dir);
    else if (length2(travel) > 0)
        d = xf.dir(travel);
    const bool hasDir = length2(d) > 0;
    if (hasDir)
    {
        // Direction memory is kept in the space before the copy's transform, so the copies can
        // share it. Only copy 0 writes dirMemory, which moves it on once per set of copies instead
        // of once per copy.
        vec3 dw = xf.dirInverse(d);
        if (brush.stabilizedirection > 0 && length2(dirMemory) > 0)
        {
            dw = dw + (dirMemory - dw) * (std::min(1.0f, brush.stabilizedirection) * 0.9f);
            if (length2(dw) > 1e-12f)
                dw = normalize(dw);
        }
        if (xf.index == 0)
            dirMemory = dw;
        // Set only while still zero; constanttilt reads it later so the lean does not follow the
        // stroke's turns.
        if (length2(firstDir) == 0)
            firstDir = dw;
        d = xf.dir(dw);
        if (brush.ortho > 0)
        {
            // Removes the part of the normal that runs along the stroke. At ortho 1 the plane
            // contains the stroke direction.
            vec3 b = n - d * (dot(n, d) * std::min(1.0f, brush.ortho));
            if (length2(b) > 1e-12f)
                b = normalize(b);
            n = b;
        }
    }

    // 7. Overlap mode shares the first copy's plane.
    if (copiesOverlap)
    {
        // The first copy to arrive stores its plane mapped back through its transform; later ones
        // replace their sampled plane with that one mapped into their own place.
        if (!sharedPlaneSet)
        {
            sharedPlaneNormal = xf.dirInverse(n);
            sharedPlanePoint = xf.center + xf.dirInverse(c - xf.center);
            sharedPlaneSet = 1;
        }
        else
        {
            n = normalize(xf.dir(sharedPlaneNormal));
            c = xf.pt(sharedPlanePoint);
        }
    }

    // 8. Imbed.
    float e = !brush.tabletuseglobal && brush.pressureimbedcurve.size() >= 2
                  ? curveAt(brush.pressureimbedcurve, pen, true)
                  : pen * brush.tabletimbed;
    e += brush.imbed;
    // A positive value sinks the plane below the surface and a negative one lifts it, by at most
    // half a radius: 0.5 at radius 10 sinks it by 2.5.
    if (e != 0)
        c = c - n * (std::min(std::max(e, -1.0f), 1.0f) * r * 0.5f);

    // 9. Tilt.
    if (brush.tilt != 0 && hasDir)
    {
        vec3 t = brush.constanttilt ? xf.dir(firstDir) : d;
        // Only the part of the direction lying in the plane can serve for the lean. If the stroke
        // runs along the normal, the tilt is skipped.
        t = t - n * dot(n, t);
        if (length2(t) > 1e-12f)
        {
            float a = brush.tilt * kPi / 180;
            n = normalize(n * std::cos(a) - normalize(t) * std::sin(a));
        }
    }

    DabInputs in;
    in.center = p;
    in.step = dir;
    in.pressure = pen;
    in.copy = xf;
    in.radius = r;
    in.strength = s;
    in.alpha = alpha;
    in.texture = texture;
    in.sign = sign;
    in.viewDir = normalize(xf.dir(-viewDir));
    in.normal = n;
    in.planePoint = c;
    in.hasStrokeDir = hasDir;
    in.strokeDir = d;
    in.depthOrigin = c;
    in.depthNormal = n;
    in.hasPicture = picture;
    in.surfaceKind = kind != kBrushMask && kind != kBrushPaint && kind != kBrushSnakeHook;
    in.morphOn = morphOn();
    in.twistSign = xf.sign;

    // 10. Topological reach.
    in.reachGate = kind == kBrushSnakeHook || kind == kBrushNudge;
    if (brush.topological || in.reachGate)
    {
        topoReach(p, r);
        in.reachGate = 1;
    }

    // 11. Backface.
    in.backfaceLimit = brush.backfaceIntensity < 0 ? -1.05f : -0.1f - (1 - std::min(1.0f, brush.backfaceIntensity)) * 0.95f;
    // At intensity 1 the limit set above is -0.1 and at 0 it is -1.05. A negative intensity also
    // gives -1.05, which is below the dot product of any two unit vectors.
    in.backfaceAmount = clamp01(brush.backfaceIntensity);

    // 12.
    dabNormal = n;

    // 13. Alpha frame and angle.
    if (picture)
    {
        // The frame is built before the copy's transform and then mapped, so a mirrored copy gets
        // a mirrored picture instead of a frame of its own.
        vec3 u, v;
        frame(normalize(xf.dirInverse(n)), u, v);
        in.alphaU = xf.dir(u);
        in.alphaV = xf.dir(v);
        float a = dabTurn + brush.alphaTurn;
        bool align = false;
        // Ring and Grid strokes align to the path without spin. DragOut gets neither and keeps
        // just the fixed turn.
        if (brush.strokeKind == kStrokeRing || brush.strokeKind == kStrokeGrid)
            align = true;
        else if (brush.strokeKind != kStrokeDragOut)
        {
            if (brush.spinangle != 0 || brush.spinrate != 0 || brush.spincenter != 0)
            {
                // Spin grows with distance measured in radii: a spinrate of 1 makes half a turn
                // per radius travelled. The picture's offset below circles with the same angle.
                float b = kPi * brush.spinrate * pathLength / r + brush.spinangle * kPi / 180;
                a += b;
                in.alphaOffset = (in.alphaU * std::sin(b) + in.alphaV * std::cos(b)) * (clamp01(brush.spincenter) * r);
            }
            align = true;
        }
        if (align && brush.aligntopath > 0 && hasDir)
        {
            vec3 t = d - n * dot(n, d);
            if (length2(t) > 1e-12f)
            {
                t = normalize(t);
                // Angle of the in-plane direction measured from alphaV towards alphaU, so a stroke
                // along alphaV adds no turn. Values of aligntopath below 1 apply part of it.
                a += std::min(1.0f, brush.aligntopath) * std::atan2(dot(t, in.alphaU), dot(t, in.alphaV));
            }
        }
        in.alphaCos = std::cos(a);
        in.alphaSin = std::sin(a);
    }

    // 14. Brush-specific preparation.
    in.blobFactor = 1;
    if (kind == kBrushBlob)
    {
        // Mirror copies share the factor of the copy nearest the start.
        vec3 X = p;
        if (copyCount >= 2 && copyCount <= 8 && brush.mirror && !brush.radial)
            for (const vec3& q : copyCentres)
                if (length2(q - origin) < length2(X - origin))
                    X = q;
        // Dividing by the radius makes the waves below scale with the dab. The factor depends on
        // position and radius, not on a random draw, so the same dab repeats the same value.
        const float a = 1.3f / std::max(r, 1e-6f);
        float f = (std::sin(1.7f * a * X.x + 0.3f) * std::sin(2.3f * a * X.y + 1.1f) * std::sin(1.9f * a * X.z + 2.7f) +
                   0.5f * std::sin(3.1f * a * X.x + 2.2f * a * X.z + 0.7f)) *
                      0.8f +
                  0.85f;
        // The waves alone could give values from -0.35 to 2.05; the lower bound keeps the factor
        // positive.
        in.blobFactor = std::min(std::max(f, 0.2f), 1.9f);
    }

    // Runs once the plane, direction and picture frame are set. The neighbouring copies, short
    // step and displacement units are filled in afterwards, so the preparation cannot rely on
    // them.
    prepareKind(in, dir);

    // 15. Neighbouring copies.
    for (size_t j = 0; j < copyCentres.size(); ++j)
        if (int(j) != xf.index && length2(copyCentres[j] - p) < 4.4f * r * r)
        {
            // Dabs of equal radius touch when their centres are 2r apart; the test allows about
            // 2.1r. The two lists stay parallel.
            in.otherCenters.push_back(copyCentres[j]);
            in.otherCopies.push_back(int(j));
        }

    // 16. Short step.
    const float dir2 = length2(dir);
    // A short step is less than half a radius: under 5 for radius 10.
    in.shortStep = brush.strokeKind == kStrokeFreehand && dir2 > 1e-14f && dir2 < r * r / 4;

    // 17. Extra effects.
    if (kind == kBrushSnakeHook || kind == kBrushMask || kind == kBrushPaint || kind == kBrushSmooth ||
        kind == kBrushMorph || trackRunning || fixedPlaneOn)
        in.afterEffects = 0;
    else if (brush.brushmodifier == 0 && !(brush.gravitystrength > 0) && brush.twistrate == 0 && brush.centrifugal == 0)
        in.afterEffects = brush.brushNoiseOn ? 1 : 0;
    else
        in.afterEffects = 1;

    // 18. Preserve Edge.
    in.preserveEdges = preserveEdges;

    // 19. Roll frame.
    if (alpha && brush.roll && brush.strokeKind == kStrokeFreehand && length2(travel) > 0)
    {
        // The roll axis is the travel direction laid into the plane. If travel runs along the
        // normal, the picture's own axis stands in.
        vec3 t = xf.dir(travel);
        t = t - n * dot(n, t);
        in.rollAlong = length2(t) > 1e-12f ? normalize(t) : in.alphaU;
        in.rollAcross = cross(n, in.rollAlong);
        in.rollOn = 1;
    }

    // 20. Threads and mirror shares.
    const size_t count = near.size();
    bool parallel = false;
    bool lateTouches = false;
    if (touchAhead)
    {
        // The gathered points are distinct: their first touches are filled
        // in on the kernel's team, unless the pinch preparation reads them.
        lateTouches = touching.blocks > 0 && kind != kBrushPinch && kind != kBrushMagnify;
        if (lateTouches)
            touchpass::place(*this, touching);
        else
            touchpass::end(*this, touching);
        parallel = true;
        if (planarCut)
        {
            // The table holds one entry per point and copy. When the copy count changes, old
            // entries would line up with the wrong point, so it is emptied before being resized.
            if (planarStride != copyCount)
            {
                planarShares.clear();
                planarStride = copyCount;
            }
            planarShares.resize(step->points.size() * size_t(planarStride), kPlanFar);
        }
    }
    else if (kind == kBrushMorph && in.morphOn && count > kParallelMorph && !trackRunning)
        parallel = true;
    else if (kind == kBrushSmooth && count > kTouchAhead && !fixedPlaneOn && !in.preserveEdges && !live)
        parallel = true;  // the Smooth rule only weighs each point; the solve moves them
    growSlots();
    in.mirrorAccumulate = copyCount >= 2 && copyCount <= 8 && brush.mirror && !brush.radial &&
                          kind != kBrushMorvBuildup && kind != kBrushCrease && kind != kBrushLayer &&
                          kind != kBrushSmooth && kind != kBrushChisel && kind != kBrushMorph && !keepLaid && !planarCut;
    in.smoothAllCopies = kind == kBrushSmooth && copyCount >= 2 && copyCount <= 64;
    if (in.mirrorAccumulate)
    {
        // As with planarShares, a new copy count shifts the layout, so the old shares are dropped
        // first.
        if (shareStride != copyCount)
        {
            copyShares.clear();
            shareStride = copyCount;
        }
        copyShares.resize(step->points.size() * size_t(shareStride), 0);
    }

    // 21. Overlap mode.
    if (copiesOverlap)
    {
        // overlapMove is indexed by slot and gathers the moves of several copies, while
        // overlapStart follows the order of near and serves this copy alone.
        overlapMove.resize(step->points.size());
        overlapStart.resize(count);
        for (size_t j = 0; j < count; ++j)
            overlapStart[j] = m.positions[size_t(near[j])];
    }

    // 22. Displacement units.
    in.depthUnit = 0.08f * r * dragGain;
    in.morvRate = std::min(1.0f, 0.55f * dragGain);
    in.magnifyLift = 0.08f * r * dragGain * 0.8f;
    in.pinchFactor = 1;
    if (freehandLike(brush.strokeKind))
    {
        // Step length as a share of the radius, or the spacing setting when the dab has no step: a
        // step of 2 at radius 10 gives 0.2. Closer dabs thus get a smaller pinch factor.
        float q = dir2 > 1e-14f ? std::sqrt(dir2) / r : brush.spacing;
        if (q < 1)
        {
            in.pinchFactor = q;
            in.magnifyLift *= 8.333334f;
        }
    }
    // Must follow the block above, which settles pinchFactor and magnifyLift.
    if (kind == kBrushPinch || kind == kBrushMagnify)
        pinchPrepare(in);
    if (kind == kBrushNudge)
    {
        nudgeOn.assign(count, 0);
        nudgeTarget.resize(count);
    }

    // 23. Positions before the kernel: every kind that can move points. A
    // parallel kernel's points are independent, so when nothing moves them
    // after it, it caps the moves itself.
    const bool capped = kind != kBrushMask && kind != kBrushPaint;
    in.capInKernel = capped && parallel && !copiesOverlap && kind != kBrushNudge && kind != kBrushSmooth &&
                     kind != kBrushMorph;
    if (capped && !in.capInKernel)
    {
        // Kept in the order of near so capMoves can compare each point with where it stood before
        // the kernel.
        kernelStart.resize(count);
        for (size_t j = 0; j < count; ++j)
            kernelStart[j] = m.positions[size_t(near[j])];
    }

    // 24. The kernel.
    kernel(in, parallel, lateTouches ? &touching : nullptr);
    if (kind == kBrushNudge)
        nudgeLand(true);

    // 25. Overlap mode: hold the moves back.
    if (copiesOverlap)
        for (size_t j = 0; j < count; ++j)
        {
            const int v = near[j];
            const int slot = slotOf[size_t(v)];
            vec3 moved = m.positions[size_t(v)];
            // Puts the point back so the next copy starts from the same unmoved surface; the move
            // itself is added up per slot.
            m.positions[size_t(v)] = overlapStart[j];
            if (slot >= 0)
            {
                // Slots can be handed out after the table was sized in step 21, so it grows here
                // when needed.
                if (size_t(slot) >= overlapMove.size())
                    overlapMove.resize(size_t(slot) + 1);
                overlapMove[size_t(slot)] += moved - overlapStart[j];
            }
        }

    // 26. Brush-specific write-back (Morph lists the points it moved).
    writeBackKind(in);

    // 27. Changed points.
    if (kind == kBrushMask || kind == kBrushPaint)
        paintOnly = 1;
    else
        finishListOnly = 1;
    // Points are appended without a check for repeats, so overlapping dabs can list the same one
    // more than once.
    if (kind != kBrushMorph)
        finishList.insert(finishList.end(), near.begin(), near.end());

    // 28. Move cap.
    if (capped && !in.capInKernel && kernelStart.size() == count)
        capMoves(r, parallel);

    // 29. LiveMorv after the dab, once points have moved.
    if (live && finishListOnly)
        liveRefineStep(p, r, true);
}

