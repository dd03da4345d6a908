// Frames along smooth paths and the helpers the path users share.
#include "ops/curve.h"

#include <algorithm>
#include <cmath>

namespace curve {

namespace {

// Dense samples above this many are pulled onto a surface in parallel.
constexpr long kParallelMin = 256;

// Halves go outward on both sides: 2.5 gives 3 and -2.5 gives -3.
double roundAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// The uniform Catmull-Rom point at t between P1 and P2.
vec3 catmullRom(vec3 p0, vec3 p1, vec3 p2, vec3 p3, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    // At t = 0 only 2 * P1 is left, halved to P1; at t = 1 the terms add up to 2 * P2. Spans
    // therefore meet exactly at the given points.
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

}  // namespace

vec3 surfaceNormal(const Mesh& mesh, vec3 p, vec3& closest)
{
    vec3 n(0, 0, 0);
    int face = -1;
    closest = mesh.closestPoint(p, &n, &face);
    if (face >= 0 && size_t(face) < mesh.faces.size()) {
        const Face& f = mesh.faces[size_t(face)];
        vec3 sum(0, 0, 0);
        bool all = true;
        for (int k = 0; k < Mesh::cornerCount(f); ++k) {
            // A negative corner turns into a huge size_t here, so the range test below rejects it
            // as well.
            const size_t v = size_t(f[size_t(k)]);
            if (v >= mesh.normals.size()) {
                all = false;
                break;
            }
            sum += mesh.normals[v];
        }
        // Corner normals that cancel out leave a sum with no usable direction, and the face normal
        // in n is returned instead.
        if (all && length2(sum) > 1e-12f)
            return normalize(sum);
    }
    return n;
}

// Works in stages: a dense polyline through the points, an optional pull onto the mesh, running
// lengths, resampling at equal arc distances, tangents from neighbouring frames, and last the
// normals. The order matters, as lengths are measured after the pull and so include the lift and
// the surface's shape.
std::vector<Frame> path(const std::vector<vec3>& points, float step, bool closed, const Mesh* mesh, float lift,
                        double maxLength, bool* tooLong)
{
    if (tooLong)
        *tooLong = false;
    std::vector<Frame> frames;
    const int n = int(points.size());
    // Written as !(step > 0) so that a NaN step is refused too.
    if (n < 2 || !(step > 0) || !std::isfinite(step) || !std::isfinite(lift))
        return frames;
    for (const vec3& p : points)
        if (!isFinite(p))
            return frames;
    // Closing two points would only run back over the same stretch.
    if (n == 2)
        closed = false;
    const int spans = closed ? n : n - 1;

    // Dense polyline through the points.
    const double h = 0.5 * double(step);
    std::vector<vec3> q;
    for (int s = 0; s < spans; ++s) {
        vec3 p0, p1, p2, p3;
        if (closed) {
            p0 = points[size_t((s - 1 + n) % n)];
            p1 = points[size_t(s % n)];
            p2 = points[size_t((s + 1) % n)];
            p3 = points[size_t((s + 2) % n)];
        } else {
            // An open path has no neighbour beyond its ends, so the end point stands in for the
            // missing one.
            p0 = points[size_t(std::max(s - 1, 0))];
            p1 = points[size_t(s)];
            p2 = points[size_t(std::min(s + 1, n - 1))];
            p3 = points[size_t(std::min(s + 2, n - 1))];
        }
        // Samples lie about half a step apart, judged by the chord: with step 0.5 a chord of 3
        // gives 3 / 0.25 = 12. Coincident points still give 2, and a very long span stops at 400.
        const double m = std::clamp(std::ceil(double(length(p2 - p1)) / h), 2.0, 400.0);
        const int count = int(m);
        // k stops short of count because the next span starts with this span's end point; a
        // duplicate would add a segment of no length.
        for (int k = 0; k < count; ++k)
            q.push_back(catmullRom(p0, p1, p2, p3, float(k) / float(count)));
    }
    // No later span supplies the final point of an open path.
    if (!closed)
        q.push_back(points[size_t(n - 1)]);

    if (mesh) {
        const long D = long(q.size());
#pragma omp parallel for schedule(static) if (D > kParallelMin)
        // Each pass reads and writes only its own sample, so the loop can be split among threads.
        for (long i = 0; i < D; ++i) {
            vec3 c;
            const vec3 N = surfaceNormal(*mesh, q[size_t(i)], c);
            q[size_t(i)] = c + N * lift;
        }
    }

    // Cumulative lengths along the dense polyline.
    const size_t D = q.size();
    std::vector<double> L(D, 0.0);
    for (size_t i = 1; i < D; ++i)
        L[i] = L[i - 1] + double(length(q[i] - q[i - 1]));
    // A closed path also counts the segment from the last sample back to the first.
    const double T = closed ? L[D - 1] + double(length(q[0] - q[D - 1])) : L[D - 1];
    // The negated comparison also catches a NaN length.
    if (!(T >= 1e-9) || !std::isfinite(T))
        return frames;

    // The frame count is bounded as a real number before it becomes one.
    const double wanted = closed ? std::max(3.0, roundAway(T / double(step)))
                                 : std::max(2.0, roundAway(T / double(step)) + 1.0);
    if (T > maxLength || !(wanted <= double(kMaxPolygons))) {
        if (tooLong)
            *tooLong = true;
        return frames;
    }
    // With T = 10 and step 3, roundAway gives 3: a closed path gets 3 frames 3.33 apart, an open
    // one 4 frames with 3 such gaps.
    const int count = int(wanted);
    frames.resize(size_t(count));

    // Resampling with a forward-only index into the dense polyline.
    size_t i = 0;
    for (int d = 0; d < count; ++d) {
        // Open paths divide by count - 1 so that the last frame lands on the end; closed ones
        // divide by count so that no frame repeats the first.
        const double t = closed ? double(d) * T / double(count) : double(d) * T / double(count - 1);
        // t only grows with d, so i never has to step back and the whole resampling is one pass
        // over the polyline.
        while (i + 1 < D && t > L[i + 1])
            ++i;
        vec3 pos;
        if (i + 1 < D) {
            const double span = L[i + 1] - L[i];
            const double a = span > 1e-12 ? std::clamp((t - L[i]) / span, 0.0, 1.0) : 0.0;
            pos = q[i] + (q[i + 1] - q[i]) * float(a);
        } else {
            // Past the last sample a closed path is on its closing segment. An open path gets here
            // only when rounding puts t just above T; its span is then 0 and the position stays at
            // the end point.
            const double span = T - L[i];
            const double a = span > 1e-12 ? std::clamp((t - L[i]) / span, 0.0, 1.0) : 0.0;
            pos = q[i] + (q[0] - q[i]) * float(a);
        }
        frames[size_t(d)].pos = pos;
        frames[size_t(d)].arc = float(t);
    }

    // Tangents from the neighbouring frames.
    const int c = count;
    for (int k = 0; k < c; ++k) {
        vec3 dir = closed ? frames[size_t((k + 1) % c)].pos - frames[size_t((k - 1 + c) % c)].pos
                          : frames[size_t(std::min(k + 1, c - 1))].pos - frames[size_t(std::max(k - 1, 0))].pos;
        // Neighbours that coincide give no direction, so a fixed unit vector keeps the tangent
        // usable.
        frames[size_t(k)].tangent = length2(dir) > 1e-20f ? dir / length(dir) : vec3(1, 0, 0);
    }

    // Surface normals at the frames (independent queries), then the carried
    // reference frame by frame.
    std::vector<vec3> surf;
    if (mesh) {
        surf.resize(size_t(c));
#pragma omp parallel for schedule(static) if (c > kParallelMin)
        for (int k = 0; k < c; ++k) {
            vec3 closest;
            surf[size_t(k)] = surfaceNormal(*mesh, frames[size_t(k)].pos, closest);
        }
    }
    // The starting reference must not be nearly parallel to the first tangent, so a steep start
    // along y switches to z.
    vec3 r = std::fabs(frames[0].tangent.y) < 0.9f ? vec3(0, 1, 0) : vec3(0, 0, 1);
    for (int k = 0; k < c; ++k) {
        Frame& f = frames[size_t(k)];
        const vec3 t = f.tangent;
        // Without a mesh the previous frame's normal is carried on and only straightened against
        // the new tangent, which keeps the frames from twisting suddenly.
        const vec3 u = mesh ? surf[size_t(k)] : r;
        vec3 v = u - t * dot(t, u);
        // A surface normal along the tangent, or a zero one when no face was found, leaves nothing
        // after the projection; the last frame's normal takes over.
        if (length2(v) < 1e-10f && mesh)
            v = r - t * dot(t, r);
        if (length2(v) < 1e-10f)
            v = cross(t, vec3(0.3f, 0.5f, 0.8f));
        f.normal = normalizeOr(v, vec3(0, 0, 1));
        f.binormal = normalizeOr(cross(t, f.normal), vec3(0, 0, 1));
        r = f.normal;
    }
    return frames;
}

float pathLength(const std::vector<Frame>& frames, bool closed)
{
    if (frames.size() < 2)
        return 0;
    double sum = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        sum += double(length(frames[i].pos - frames[i - 1].pos));
    // With two frames the closing leg would count the same segment twice.
    if (closed && frames.size() >= 3)
        sum += double(length(frames.front().pos - frames.back().pos));
    return float(sum);
}

mat4 placeOn(vec3 p, vec3 n)
{
    const vec3 z = normalizeOr(n, vec3(0, 0, 1));
    // Crosses z with the y axis, or with the z axis when z is steep in y. Below 0.9 the first
    // choice is at least about 0.43 long, so normalising is well defined. For n = (0, 0, 1) the
    // axes come out as x = (1, 0, 0), y = (0, 1, 0).
    vec3 x = std::fabs(z.y) < 0.9f ? vec3(z.z, 0, -z.x) : vec3(z.y, -z.x, 0);
    x = normalize(x);
    const vec3 y = cross(z, x);
    mat4 m;
    const vec3 cols[4] = {x, y, z, p};
    // Each column fills four consecutive floats; only the translation column has a 1 in its
    // fourth.
    for (int c = 0; c < 4; ++c) {
        m.m[c * 4 + 0] = cols[c].x;
        m.m[c * 4 + 1] = cols[c].y;
        m.m[c * 4 + 2] = cols[c].z;
        m.m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return m;
}

// src must be a different mesh from dst, since it is read while dst grows.
void append(Mesh& dst, const Mesh& src)
{
    // Taken before the insert, because it is the offset for every appended corner.
    const int v0 = int(dst.positions.size());
    dst.ensureAttributes();
    const size_t V = src.positions.size(), F = src.faces.size();
    dst.positions.insert(dst.positions.end(), src.positions.begin(), src.positions.end());
    dst.colors.reserve(dst.colors.size() + V);
    dst.mask.reserve(dst.mask.size() + V);
    for (size_t v = 0; v < V; ++v) {
        dst.colors.push_back(v < src.colors.size() ? src.colors[v] : vec3(1, 1, 1));
        dst.mask.push_back(v < src.mask.size() ? src.mask[v] : 0.0f);
    }
    dst.faces.reserve(dst.faces.size() + F);
    dst.groups.reserve(dst.groups.size() + F);
    for (size_t f = 0; f < F; ++f) {
        Face c = src.faces[f];
        // A negative fourth corner marks a triangle and must stay negative: with v0 = 100, (0, 1,
        // 2, -1) becomes (100, 101, 102, -1).
        for (int k = 0; k < 4; ++k)
            if (k < 3 || c[size_t(k)] >= 0)
                c[size_t(k)] += v0;
        dst.faces.push_back(c);
        dst.groups.push_back(f < src.groups.size() ? src.groups[f] : 0);
    }
}

}  // namespace curve
