// The mannequin body and its measures.
#include "ops/figure.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "core/prim.h"
#include "ops/curve.h"
#include "ops/ops.h"
#include "ops/small_ops.h"

namespace figure {

namespace {

// The unit quad sphere every part starts from: points and faces only.
const Mesh& unitSphere()
{
    // Built once, on the first call, then shared. Callers that shape it must work on a copy, as
    // ellipsoid and limb do.
    static const Mesh s = [] {
        const Mesh full = prim::sphere(1.0f, 12);
        Mesh m;
        m.positions = full.positions;
        m.faces = full.faces;
        return m;
    }();
    return s;
}

// The five numbers a build changes, in head units.
struct Build
{
    float sx;  // shoulder point x
    float cw;  // chest half-width
    float ww;  // waist lower radius
    float pw;  // pelvis half-width
    float m;   // limb thickness
};

// The empty name counts as neutral. An unknown name returns false and leaves b as it was. plan()
// repeats these names with widths derived from the same numbers, so a change here must be carried
// over there.
bool buildOf(const std::string& name, Build& b)
{
    if (name == "male")
        b = {0.76f, 0.74f, 0.58f, 0.64f, 1.06f};
    else if (name == "female")
        b = {0.64f, 0.64f, 0.48f, 0.72f, 0.92f};
    else if (name == "neutral" || name.empty())
        b = {0.70f, 0.69f, 0.53f, 0.68f, 1.00f};
    else
        return false;
    return true;
}

// The 24 parts of the body in head units (u = 1).
Mesh parts(const Build& b)
{
    Mesh body;
    const float m = b.m;
    ellipsoid(body, {0, 7.02f, 0.03f}, {0.37f, 0.48f, 0.45f});               // head
    limb(body, {0, 6.86f, 0.10f}, 0.30f, {0, 6.63f, 0.16f}, 0.21f, 1);       // jaw
    limb(body, {0, 6.62f, -0.04f}, 0.23f * m, {0, 6.12f, -0.06f}, 0.26f * m, 1);  // neck
    ellipsoid(body, {0, 5.45f, 0}, {b.cw, 0.74f, 0.54f});                    // chest
    limb(body, {0, 5.05f, 0.02f}, 0.86f * b.cw, {0, 4.45f, 0.02f}, b.ww, 0.74f);  // waist
    ellipsoid(body, {0, 4.15f, 0}, {b.pw, 0.45f, 0.47f});                    // pelvis
    // Sine and cosine of 35 degrees: the arms hang 35 degrees out from straight down.
    const float c = 0.5735765f, k = 0.819152f;
    // Only x takes the sign of the side, so the two halves are mirror images about x = 0.
    for (int side = -1; side <= 1; side += 2) {
        const float s = float(side);
        limb(body, {0.22f * s, 6.02f, -0.02f}, 0.21f, {b.sx * s, 5.93f, -0.02f}, 0.24f * m, 1);  // shoulder
        ellipsoid(body, {0.30f * s, 3.86f, -0.20f}, {0.36f, 0.38f, 0.34f});                    // buttock
        const vec3 S(b.sx * s, 5.90f, -0.02f);
        // Shoulder, elbow, wrist and hand tip are chained: each joint is the one before plus the
        // arm direction times the segment length, so moving S carries the whole arm along. For the
        // male build the elbow lies at x = 0.76 + 0.5736 * 1.5 = 1.62.
        const vec3 E = S + vec3(c * s, -k, 0.02f) * 1.5f;
        const vec3 W = E + vec3(c * s, -k, 0.10f) * 1.25f;
        const vec3 H = W + vec3(c * s, -k, 0.12f) * 0.62f;
        limb(body, S, 0.27f * m, E, 0.19f * m, 1);     // upper arm
        limb(body, E, 0.20f * m, W, 0.125f * m, 1);    // forearm
        limb(body, W, 0.13f, H, 0.10f, 0.55f);         // hand
        const vec3 K(0.34f * s, 2.05f, 0.03f);
        limb(body, {0.41f * s, 3.78f, 0}, 0.37f * m, K, 0.235f * m, 1);          // thigh
        limb(body, K, 0.23f * m, {0.31f * s, 0.42f, -0.05f}, 0.135f * m, 1);     // shin
        ellipsoid(body, {0.32f * s, 1.55f, -0.10f}, {0.19f * m, 0.42f, 0.20f * m});  // calf
        limb(body, {0.31f * s, 0.17f, -0.12f}, 0.16f, {0.34f * s, 0.11f, 0.56f}, 0.105f, 1);  // foot
    }
    return body;
}

// The faces of m whose corners all pass `keep`, with unused points dropped.
Mesh keepFaces(const Mesh& m, const std::vector<uint8_t>& keep)
{
    // `from` leads from new points to old ones and `map` from old to new. Colours and mask are not
    // carried over; mannequin() fills them at the end.
    const ops::Picked pick = ops::pickFaces(m, keep);
    Mesh out;
    out.name = m.name;
    out.positions.resize(pick.from.size());
    for (size_t v = 0; v < pick.from.size(); ++v)
        out.positions[v] = m.positions[size_t(pick.from[v])];
    out.faces.reserve(pick.faces.size());
    for (int f : pick.faces) {
        Face c = m.faces[size_t(f)];
        // Only real corners are renamed, so the -1 in a triangle's fourth place stays.
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            c[size_t(k)] = pick.map[size_t(c[size_t(k)])];
        out.faces.push_back(c);
    }
    out.groups.assign(out.faces.size(), 0);
    return out;
}

// Where two sheets of the surface touch within one voxel cell the remesh can
// leave a side joining four faces (or a point joining two fans). Around such
// a side the faces are paired by angle, each with the one that bounds the
// same inside wedge; then every fan of faces around a point, joined through
// sides of two faces or paired faces, past the first gets its own copy of
// the point, so every side joins exactly two faces.
void splitSheets(Mesh& m)
{
    // The smaller index goes in the high half, so both directions of a side share a key: 3-7 and
    // 7-3 both give 3 << 32 | 7. The pairing below unpacks a and b from it in that order.
    auto key = [](int a, int b) { return uint64_t(uint32_t(std::min(a, b))) << 32 | uint32_t(std::max(a, b)); };
    std::unordered_map<uint64_t, std::vector<int>> sideFaces;
    sideFaces.reserve(m.faces.size() * 2);
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const Face& c = m.faces[f];
        for (int k = 0, n = Mesh::cornerCount(c); k < n; ++k)
            sideFaces[key(c[size_t(k)], c[size_t((k + 1) % n)])].push_back(int(f));
    }
    // Partner of each face across each crowded side.
    std::unordered_map<uint64_t, std::vector<std::pair<int, int>>> pairs;
    for (const auto& [k, fs] : sideFaces) {
        if (fs.size() <= 2)
            continue;
        const int a = int(k >> 32), b = int(k & 0xffffffffu);
        const vec3 pa = m.positions[size_t(a)], e = normalize(m.positions[size_t(b)] - pa);
        // Two axes square to the side, to measure angles around it. The helper axis changes when
        // the side runs nearly along x, where the cross product would come close to zero.
        const vec3 x = normalize(cross(e, std::fabs(e.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0)));
        const vec3 y = cross(e, x);
        struct Around
        {
            float angle;
            int face;
            bool forward;  // the face runs a -> b
        };
        std::vector<Around> ring;
        for (int f : fs) {
            const vec3 d = m.faceCenter(f) - pa;
            // Dropping the part along the side leaves the angle independent of where along the
            // side the face centre lies.
            const vec3 u = d - e * dot(d, e);
            const Face& c = m.faces[size_t(f)];
            bool forward = false;
            for (int q = 0, n = Mesh::cornerCount(c); q < n; ++q)
                forward = forward || (c[size_t(q)] == a && c[size_t((q + 1) % n)] == b);
            ring.push_back({std::atan2(dot(u, y), dot(u, x)), f, forward});
        }
        std::sort(ring.begin(), ring.end(), [](const Around& p, const Around& q) { return p.angle < q.angle; });
        // A face running b -> a has its inside toward larger angles: it
        // pairs with the next face round, which must run a -> b.
        std::vector<std::pair<int, int>> got;
        const size_t n = ring.size();
        // The ring wraps, so the last face can pair with the first. Directions in the order a->b,
        // b->a, a->b, b->a pair face 1 with 2 and face 3 with 0.
        for (size_t i = 0; i < n; ++i) {
            const Around& p = ring[i];
            const Around& q = ring[(i + 1) % n];
            if (!p.forward) {
                if (!q.forward) {
                    got.clear();
                    break;
                }
                got.push_back({p.face, q.face});
            }
        }
        // Pairs are kept only when the directions strictly alternate, so that every face has a
        // partner. Otherwise the side gets no entry, and `joined` links no faces across it.
        if (got.size() * 2 == n)
            pairs[k] = got;
    }
    // Tells whether faces f and g stay connected across side v-w: yes on an ordinary side of two
    // faces, on a crowded one only if they were paired above.
    auto joined = [&](int v, int w, int f, int g) {
        const uint64_t k = key(v, w);
        const auto it = sideFaces.find(k);
        if (it == sideFaces.end())
            return false;
        if (it->second.size() == 2)
            return true;
        const auto p = pairs.find(k);
        if (p == pairs.end())
            return false;
        for (const auto& fg : p->second)
            if ((fg.first == f && fg.second == g) || (fg.first == g && fg.second == f))
                return true;
        return false;
    };

    // Fans are found on this copy, as m.faces is rewritten during the loop while the side keys
    // hold the old indices. V is fixed for the same reason: the points added below are not
    // visited. facesOf needs current adjacency on entry.
    const std::vector<Face> faces = m.faces;
    const int V = int(m.positions.size());
    std::vector<int> up;
    for (int v = 0; v < V; ++v) {
        const IdxSpan around = m.facesOf(v);
        const int n = int(around.size());
        if (n < 2)
            continue;
        up.resize(size_t(n));
        std::iota(up.begin(), up.end(), 0);
        auto root = [&](int i) {
            while (up[size_t(i)] != i)
                i = up[size_t(i)] = up[size_t(up[size_t(i)])];
            return i;
        };
        // The two points beside v in face f.
        auto beside = [&](int f, int out[2]) {
            const Face& c = faces[size_t(f)];
            const int cn = Mesh::cornerCount(c);
            for (int k = 0; k < cn; ++k)
                if (c[size_t(k)] == v) {
                    out[0] = c[size_t((k + 1) % cn)];
                    out[1] = c[size_t((k + cn - 1) % cn)];
                }
        };
        for (int i = 0; i < n; ++i) {
            // The unset values differ (-1 here, -2 below), so a face in which v is not found can't
            // match another by accident.
            int bi[2] = {-1, -1};
            beside(around[size_t(i)], bi);
            for (int j = i + 1; j < n; ++j) {
                int bj[2] = {-2, -2};
                beside(around[size_t(j)], bj);
                for (int w : bi)
                    if ((w == bj[0] || w == bj[1]) && joined(v, w, around[size_t(i)], around[size_t(j)]))
                        up[size_t(root(i))] = root(j);
            }
        }
        // The fan holding the first face keeps the point v; faces of one other fan all share a
        // single copy. With six faces in two fans of three, one point is added and three faces are
        // renamed.
        const int first = root(0);
        std::vector<std::pair<int, int>> copies;  // fan root, new point
        for (int i = 0; i < n; ++i) {
            const int r = root(i);
            if (r == first)
                continue;
            int point = -1;
            for (const auto& c : copies)
                if (c.first == r)
                    point = c.second;
            if (point < 0) {
                point = m.addVertex(m.positions[size_t(v)]);
                copies.push_back({r, point});
            }
            Face& f = m.faces[size_t(around[size_t(i)])];
            for (int k = 0; k < Mesh::cornerCount(f); ++k)
                if (f[size_t(k)] == v)
                    f[size_t(k)] = point;
        }
    }
}

}  // namespace

void ellipsoid(Mesh& body, vec3 centre, vec3 radii)
{
    Mesh s = unitSphere();
    for (vec3& p : s.positions)
        p = centre + vec3(p.x * radii.x, p.y * radii.y, p.z * radii.z);
    curve::append(body, s);
}

// Pulls a sphere apart into a capsule: points with y above 0 go to end b with radius rb, the rest
// to end a with radius ra, and the faces between them stretch into the tube. `flat` scales the
// thickness along n, which is the front-to-back direction unless the limb itself runs along z.
void limb(Mesh& body, vec3 a, float ra, vec3 b, float rb, float flat)
{
    vec3 d = b - a;
    const float len = length(d);
    vec3 n;
    if (len > 1e-20f) {
        d = d / len;
        // z with its part along the limb removed. It vanishes when the limb runs along z, so y
        // takes its place there.
        n = vec3(0, 0, 1) - d * d.z;
        if (length2(n) < 1e-6f)
            n = vec3(0, 1, 0) - d * d.y;
        n = normalizeOr(n, vec3(0, 0, 1));
    } else {
        d = vec3(0, 0, 1);
        n = vec3(0, 1, 0);
    }
    // s, d and n form a right-handed frame, so the sphere is turned and not mirrored, and its
    // faces keep their winding.
    const vec3 s = cross(d, n);
    Mesh cap = unitSphere();
    for (vec3& p : cap.positions) {
        const bool top = p.y > 0;
        const vec3 end = top ? b : a;
        const float r = top ? rb : ra;
        p = end + (s * p.x + d * p.y + n * (p.z * flat)) * r;
    }
    curve::append(body, cap);
}

// Builds the parts, remeshes them into one surface, relaxes it, keeps the half at x >= 0, mirrors
// that, and scales to the exact height. `out` is written only on success and `error` only on
// failure.
bool mannequin(float height, const std::string& buildName, int detail, Mesh& out, std::string& error)
{
    Build b;
    if (!buildOf(buildName, b)) {
        error = "unknown build '" + buildName + "'. Use male, female or neutral";
        return false;
    }
    // Written as a negation so that NaN is refused too.
    if (!(height > 0) || !std::isfinite(height)) {
        error = "height must be above 0";
        return false;
    }
    if (detail < 64 || detail > 400) {
        error = "detail must be 64 to 400";
        return false;
    }
    // The body is 7.5 head units tall: the head ellipsoid tops out at 7.02 + 0.48. A height of 1.8
    // gives u = 0.24.
    const float u = height / 7.5f;
    Mesh body = parts(b);
    for (vec3& p : body.positions)
        p = p * u;
    body.topologyChanged();
    Mesh R = ops::voxelRemesh(body, detail, false);
    if (R.faces.empty()) {
        error = "could not build the body";
        return false;
    }
    ops::relax(R, 4, 0.55f, false);
    R.topologyChanged();

    // The half with x >= 0, its cut laid onto the mirror plane, mirrored.
    std::vector<uint8_t> keep(R.faces.size(), 1);
    for (size_t f = 0; f < R.faces.size(); ++f) {
        const Face& c = R.faces[f];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            if (R.positions[size_t(c[size_t(k)])].x < 0)
                keep[f] = 0;
    }
    R = keepFaces(R, keep);
    R.topologyChanged();
    // A face with every corner on the cut would fall flat onto the plane:
    // it goes, and the cut runs along its other sides.
    std::vector<uint8_t> onCut;
    // Dropping faces bares a new border, which may leave further faces with all corners on it, so
    // this repeats until a pass drops none. Every open border counts as the cut, so the surface
    // must be closed before halving. onCut is rebuilt each round because keepFaces renumbers the
    // points, and the last round's flags fit the final mesh.
    for (;;) {
        onCut.assign(R.positions.size(), 0);
        for (const std::vector<int>& loop : R.boundaryLoops())
            for (int v : loop)
                onCut[size_t(v)] = 1;
        keep.assign(R.faces.size(), 1);
        bool flat = false;
        for (size_t f = 0; f < R.faces.size(); ++f) {
            const Face& c = R.faces[f];
            bool all = true;
            for (int k = 0; k < Mesh::cornerCount(c); ++k)
                all = all && onCut[size_t(c[size_t(k)])];
            if (all)
                keep[f] = 0, flat = true;
        }
        if (!flat)
            break;
        R = keepFaces(R, keep);
        R.topologyChanged();
    }
    // The kept half ends in a ragged border slightly off the plane; at x = 0 exactly it coincides
    // with its mirror image.
    for (size_t v = 0; v < R.positions.size(); ++v)
        if (onCut[v])
            R.positions[v].x = 0;
    ops::mirror(R, 0);
    R.topologyChanged();
    splitSheets(R);

    // Exact height, feet on y = 0.
    vec3 lo, hi;
    R.bounds(lo, hi);
    // One factor for all axes keeps the proportions, and x is scaled about 0, so the mirror plane
    // stays in place.
    const float f = height / std::max(1e-6f, hi.y - lo.y);
    for (vec3& p : R.positions)
        p = vec3(p.x * f, (p.y - lo.y) * f, p.z * f);
    // Sized only now, since splitSheets may have added points.
    R.colors.assign(R.positions.size(), vec3(1, 1, 1));
    R.mask.assign(R.positions.size(), 0.0f);
    R.groups.assign(R.faces.size(), 0);
    R.name = "Mannequin";
    R.topologyChanged();
    out = std::move(R);
    return true;
}

// Measures by casting rays at a body that stands upright along y, faces +z and is symmetric about
// x = 0. A ray that misses leaves its measure at the default, except for the head. The knee and
// middle are not set here.
Measures measure(const Mesh& body)
{
    Measures m;
    vec3 lo, hi;
    body.bounds(lo, hi);
    m.height = hi.y - lo.y;
    m.span = hi.x - lo.x;
    const float u = m.height / 7.5f;
    // x0 lies just beside the mirror plane, so rays don't run along the seam; dz is the depth of
    // the shoulder points in parts().
    const float x0 = 0.013f * u, dz = -0.02f * u;
    auto cast = [&](vec3 o, vec3 d, vec3& at) {
        Ray r;
        r.origin = o;
        r.dir = d;
        const MeshHit h = body.raycast(r);
        at = h.point;
        return h.hit;
    };
    vec3 at;
    // Starts in front of the neck and above the chest, and goes up to the underside of the jaw.
    if (cast(vec3(x0, lo.y + 6.2f * u, 0.3f * u), vec3(0, 1, 0), at)) {
        m.chin = at.y - lo.y;
        m.head = m.height - m.chin;
    } else {
        m.head = m.height;
    }
    // From below the feet, up between the legs to the underside of the pelvis.
    if (cast(vec3(x0, lo.y - 1, 0), vec3(0, 1, 0), at))
        m.crotch = at.y - lo.y;
    m.shoulderY = 6 * u;
    {
        const float y = lo.y + 5.85f * u;
        vec3 left, right;
        if (cast(vec3(lo.x - 1, y, dz), vec3(1, 0, 0), left) && cast(vec3(hi.x + 1, y, dz), vec3(-1, 0, 0), right))
            m.shoulders = right.x - left.x;
    }
    // Steps outward from the middle until a ray from the front misses, then doubles x, relying on
    // symmetry. The gap between trunk and arms is what ends the walk. The result is too wide by at
    // most one step a side: an edge at 0.58u is last hit at 0.573u and missed at 0.593u, giving
    // 1.186u.
    auto march = [&](float y) {
        float x = x0;
        vec3 hit;
        while (cast(vec3(x, y, hi.z + 1), vec3(0, 0, -1), hit)) {
            x += 0.02f * u;
            if (!(x < m.height))
                break;
        }
        return 2 * x;
    };
    // x0 is a tiny share of the height, so this holds only for a body without height.
    if (m.height <= x0) {
        m.waist = m.hips = 2 * x0;
    } else {
        m.waist = march(lo.y + 4.45f * u);
        m.hips = march(lo.y + 4.2f * u);
    }
    return m;
}

// Gives the expected measures without building a mesh. A is 2 * (sx + 0.33 * m), B is 2 * ww and C
// is 2 * pw from buildOf; for male, 2 * (0.76 + 0.33 * 1.06) = 2.2196. An unknown build reports no
// error and leaves these three widths at 0.
Measures plan(float height, const std::string& build)
{
    Measures m;
    const float u = height / 7.5f;
    float A = 0, B = 0, C = 0;
    if (build == "male") {
        A = 2.2196f, B = 1.16f, C = 1.28f;
    } else if (build == "female") {
        A = 1.8872f, B = 0.96f, C = 1.44f;
    } else if (build == "neutral" || build.empty()) {
        A = 2.06f, B = 1.06f, C = 1.36f;
    }
    m.height = height;
    m.head = u;
    m.chin = 6.5f * u;
    m.shoulderY = 6.0f * u;
    m.shoulders = A * u;
    m.waist = B * u;
    m.hips = C * u;
    m.crotch = 3.72f * u;
    m.knee = 2.05f * u;
    m.middle = 3.75f * u;
    m.span = 0;
    return m;
}

}  // namespace figure
