// Sweeps along rows of frames: tube, rope, strap (one ring of a profile per
// frame) and chain (one link mesh per link).
#include <algorithm>
#include <cmath>

#include "ops/curve.h"
#include "ops/ops.h"

namespace curve {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Turns a finished mesh outward when its faces wind inward. The volume needs
// only points and faces, so the derived data are built once either way.
void finish(Mesh& m, const char* name)
{
    m.name = name;
    if (ops::signedVolume(m) < 0)
        ops::flip(m);
    else
        m.topologyChanged();
}

// The common sweep: S profile points per frame, quads between rings, fans on
// the ends of an open path. profile(i, j, x, y) gives side j of ring i.
template <class Profile>
Mesh sweep(const std::vector<Frame>& frames, int S, bool closed, const char* name, Profile profile)
{
    Mesh m;
    // Fewer than two frames give an empty mesh without a name, as finish() is not reached.
    const int n = int(frames.size());
    if (n < 2)
        return m;
    m.positions.reserve(size_t(n) * size_t(S) + 2);
    for (int i = 0; i < n; ++i) {
        const Frame& f = frames[size_t(i)];
        for (int j = 0; j < S; ++j) {
            float x = 0, y = 0;
            profile(i, j, x, y);
            m.addVertex(f.pos + f.binormal * x + f.normal * y);
        }
    }
    // A closed path has one more span, from the last ring to ring 0, which k % n reaches below.
    const int spans = (n - 1) + (closed ? 1 : 0);
    m.faces.reserve(size_t(spans) * size_t(S) + (closed ? 0 : 2 * size_t(S)));
    for (int k = 1; k <= spans; ++k) {
        const int a = k - 1, b = k % n;
        for (int j = 0; j < S; ++j) {
            const int j1 = (j + 1) % S;
            // j1 wraps the ring: with S = 16, k = 1 and j = 15 the quad is (15, 0, 16, 31).
            m.addFace(a * S + j, a * S + j1, b * S + j1, b * S + j, 0);
        }
    }
    // The two fans run in opposite orders, each against the side quads along the shared ring edge.
    // The whole mesh thus winds one way, and the single flip in finish() is enough to turn it
    // outward.
    if (!closed) {
        vec3 c0(0, 0, 0), c1(0, 0, 0);
        for (int j = 0; j < S; ++j) {
            c0 += m.positions[size_t(j)];
            c1 += m.positions[size_t((n - 1) * S + j)];
        }
        const int s = m.addVertex(c0 / float(S));
        for (int j = 0; j < S; ++j)
            m.addFace(s, (j + 1) % S, j, -1, 0);
        const int e = m.addVertex(c1 / float(S));
        const int last = (n - 1) * S;
        for (int j = 0; j < S; ++j)
            m.addFace(e, last + j, last + (j + 1) % S, -1, 0);
    }
    finish(m, name);
    return m;
}

vec3 lerp(vec3 a, vec3 b, float g)
{
    return a + (b - a) * g;
}

}  // namespace

Mesh tube(const std::vector<Frame>& frames, float radius, bool closed, float endFactor)
{
    const int n = int(frames.size());
    const float last = float(std::max(n - 1, 1));
    return sweep(frames, 16, closed, "Tube", [&](int i, int j, float& x, float& y) {
        // The taper follows the frame number, not the arc length: radius 2, endFactor 0.5 and 5
        // frames give 1.5 at frame 2. On a closed path an endFactor other than 1 leaves the change
        // of radius to the closing span.
        const float t = float(i) / last;
        const float r = radius * ((endFactor - 1.0f) * t + 1.0f);
        const float a = float(j) * kTwoPi / 16.0f;
        x = r * std::cos(a);
        y = r * std::sin(a);
    });
}

Mesh rope(const std::vector<Frame>& frames, float radius, bool closed)
{
    const double L = double(pathLength(frames, closed));
    // Turns as a real number: a huge ratio stays finite and whole.
    double turns = std::max(1.0, std::floor(L / (4.0 * double(radius)) + 0.5));
    // A radius of 0 makes the ratio infinite; one turn is used then.
    if (!std::isfinite(turns))
        turns = 1.0;
    return sweep(frames, 24, closed, "Rope", [&](int i, int j, float& x, float& y) {
        // Each turn shifts the pattern by a third of a circle, which is one whole lobe. As turns
        // is whole, the pattern after the full length matches the start, so a closed rope has no
        // break at the seam.
        const double c = L > 0 ? double(frames[size_t(i)].arc) / L * turns * double(kTwoPi) / 3.0 : 0.0;
        const float a = float(j) * kTwoPi / 24.0f;
        // The radius swings between 0.6 and 1.0 times the given one.
        const float r = radius * (0.8f + 0.2f * float(std::cos(3.0 * (double(a) - c))));
        x = r * std::cos(a);
        y = r * std::sin(a);
    });
}

Mesh strap(const std::vector<Frame>& frames, float width, float thickness, bool closed)
{
    const float h = 0.5f * width;
    // At 0.22 of the smaller measure, the bevels from both edges can't meet. Width 10 and
    // thickness 2 give b = 0.44: a base from -4.56 to 4.56 and sides from 0.44 to 1.56 high.
    const float b = 0.22f * std::min(width, thickness);
    const float px[8] = {b - h, h - b, h, h, h - b, b - h, -h, -h};
    const float py[8] = {0, 0, b, thickness - b, thickness, thickness, thickness - b, b};
    return sweep(frames, 8, closed, "Strap", [&](int, int j, float& x, float& y) {
        x = px[j];
        y = py[j];
    });
}

// Places K links at equal distances along the frames, alternately flat and upright. Only the
// points of one link mesh are rewritten for each link, then append() copies it into the result.
Mesh chain(const std::vector<Frame>& frames, float s, bool closed, int* linkCount)
{
    Mesh out;
    out.name = "Chain";
    if (linkCount)
        *linkCount = 0;
    const int n = int(frames.size());
    if (n < 2 || !(s > 0))
        return out;
    const float L = pathLength(frames, closed);
    // The link count is bounded as a real number before it becomes one.
    double k = std::max(1.0, std::floor(double(L) / (1.25 * double(s)) + 0.5));
    // Neighbouring links alternate, so a ring needs an even number or two alike would meet at the
    // seam: 7 becomes 8.
    if (closed)
        k = 2.0 * std::ceil(k / 2.0);
    // A link has 24 * 8 = 192 faces, so at most 104166 links pass. The negated test also stops an
    // infinite or NaN count before the conversion to int.
    if (!(k * 192.0 <= double(kMaxPolygons)))
        return out;
    const int K = int(k);
    // The spacing is stretched to fit a whole number of links: L = 11 with s = 1 gives 9 links
    // 1.22 apart.
    const float d = L / float(K);

    // Reserving everything here keeps append() from moving the arrays as the links are added.
    out.positions.reserve(size_t(K) * 192);
    out.faces.reserve(size_t(K) * 192);
    out.colors.reserve(size_t(K) * 192);
    out.mask.reserve(size_t(K) * 192);
    out.groups.reserve(size_t(K) * 192);
    Mesh link;
    link.positions.resize(192);
    for (int r = 0; r < 24; ++r)
        for (int q = 0; q < 8; ++q) {
            const int r1 = (r + 1) % 24, q1 = (q + 1) % 8;
            link.addFace(8 * r + q, 8 * r + q1, 8 * r1 + q1, 8 * r1 + q, 0);
        }
    int m = 1;
    for (int i = 0; i < K; ++i) {
        // A link sits in the middle of its own stretch: with d = 1.25 the centres are at 0.625,
        // 1.875 and so on.
        const float w = (float(i) + 0.5f) * d;
        // w only grows, so m moves forward only.
        while (m < n && w > frames[size_t(m)].arc)
            ++m;
        const Frame* fa;
        const Frame* fb;
        float a0, a1;
        if (m < n) {
            fa = &frames[size_t(m - 1)];
            fb = &frames[size_t(m)];
            a0 = fa->arc;
            a1 = fb->arc;
        } else {
            // On a closed path, links beyond the last frame's arc lie between the last frame and
            // the first, whose end distance is the full length L.
            fa = &frames[size_t(n - 1)];
            fb = &frames[0];
            a0 = fa->arc;
            a1 = L;
        }
        const float span = a1 - a0;
        const float g = span > 1e-9f ? std::clamp((w - a0) / span, 0.0f, 1.0f) : 0.0f;
        const vec3 C = lerp(fa->pos, fb->pos, g);
        const vec3 T = normalizeOr(lerp(fa->tangent, fb->tangent, g), vec3(0, 0, 1));
        const vec3 nl = lerp(fa->normal, fb->normal, g);
        // Blended vectors are neither unit nor square to each other, so the tangent's share is
        // removed before normalising.
        const vec3 N = normalizeOr(nl - T * dot(T, nl), vec3(0, 0, 1));
        const vec3 B = cross(T, N);
        const bool flat = (i % 2) == 0;
        const vec3 A = flat ? B : N;
        // The sign makes M = A x T in both cases, so flat and upright links wind the same way and
        // one flip in finish() suits them all.
        const vec3 M = flat ? N : -B;
        for (int r = 0; r < 24; ++r) {
            const float th = float(r) * kTwoPi / 24.0f;
            const float ct = std::cos(th), st = std::sin(th);
            // The centre line is an ellipse reaching 0.8s along the path and 0.5s across. With the
            // wire's 0.14s a link is 1.88s long, more than the spacing of about 1.25s, so
            // neighbours interlock.
            const vec3 E = C + T * (0.8f * s * ct) + A * (0.5f * s * st);
            // The ellipse's outward normal has the two half-axes swapped; using the direction from
            // C instead would tilt the wire's round section.
            const vec3 O = normalize(T * (0.5f * s * ct) + A * (0.8f * s * st));
            for (int q = 0; q < 8; ++q) {
                const float ph = float(q) * kTwoPi / 8.0f;
                link.positions[size_t(8 * r + q)] = E + (O * std::cos(ph) + M * std::sin(ph)) * (0.14f * s);
            }
        }
        append(out, link);
    }
    finish(out, "Chain");
    // Set only after the links are built, so the early returns leave 0.
    if (linkCount)
        *linkCount = K;
    return out;
}

}  // namespace curve
