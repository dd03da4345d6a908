/*
 * Generates the basic shapes in two ways. The cube and sphere lay out six separate grids, move the
 * points and let weldGrid join the duplicates along shared edges. The cylinder, cone, torus and
 * plane compute indices that neighbouring faces already share, so they need no weld. Either way
 * topologyChanged runs last, once the vertices and faces are complete. A grid size or segment
 * count below 1 gives a mesh that has its name but no vertices.
 */
#include "core/prim.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace {

constexpr float kTurn = 6.2831855f;
constexpr float kWeldScale = 20000.0f;

struct WeldKey
{
    int64_t x, y, z;
    bool operator==(const WeldKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct WeldKeyHash
{
    size_t operator()(const WeldKey& k) const
    {
        uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return size_t(h ^ (h >> 29));
    }
};

// Rounds half away from zero into 64 bits, so points far from the origin
// keep distinct keys; values beyond the int64 range (and NaN) share one key.
int64_t weldCoord(float v)
{
    float s = v * kWeldScale;
    // Negated so that NaN, which fails every ordered comparison, also leaves here; the limit lies
    // just under 2^63 (about 9.22e18), so llroundf gets a value it can represent.
    if (!(std::fabs(s) < 9.2e18f))
        return INT64_MIN;
    return int64_t(std::llroundf(s));
}

// The six n x n grids of the unit cube, faces wound outward.
void sixGrids(int n, std::vector<vec3>& pts, std::vector<Face>& faces)
{
    pts.clear();
    faces.clear();
    if (n < 1)
        return;
    // On each side kU cross kV equals kOrigin, the outward normal, and the corner order in the
    // face loop relies on that.
    static const vec3 kOrigin[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const vec3 kU[6] = {{0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    static const vec3 kV[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    const int row = n + 1;
    const int per = row * row;
    const float fn = float(n);
    pts.reserve(size_t(6) * size_t(per));
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
            {
                // Runs from -1 to exactly 1 (n = 2 gives -1, 0, 1), so edge points of adjoining
                // sides coincide and can be welded.
                float a = float(i) * 2.0f / fn - 1.0f;
                float b = float(j) * 2.0f / fn - 1.0f;
                pts.push_back((kU[f] * a + kOrigin[f]) + kV[f] * b);
            }
    faces.reserve(size_t(6) * size_t(n) * size_t(n));
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                // With n = 2, row is 3 and per is 9: side 1, j = 1, i = 0 has corners 12, 13, 16,
                // 15.
                int p = f * per + j * row + i;
                faces.push_back({p, p + 1, p + row + 1, p + row});
            }
}

// Surface of revolution shared by the cylinder and the cone.
Mesh revolve(float r, float h, int segments, int rings, bool cone)
{
    Mesh m;
    if (segments < 1)
        return m;
    const int c = rings >= 12 ? rings / 4 : 2;
    const float top = cone ? 0.0f : r;
    const float half = h / 2.0f;

    struct Pair
    {
        float radius, height;
    };
    // Half outline from near the bottom centre outward, up the side and back in along the top.
    // Neighbouring entries become joined rings, so the order of the pushes fixes the surface and
    // its winding.
    std::vector<Pair> profile;
    for (int i = 1; i <= c; ++i)
        profile.push_back({float(i) * r / float(c), -half});
    // Starts at 1 because the bottom cap already ends on the rim. A cone's final entry has radius
    // 0 and is skipped below; the apex vertex takes its place.
    for (int k = 1; k <= rings; ++k)
    {
        float w = float(k) / float(rings);
        profile.push_back({w * (top - r) + r, w * h - half});
    }
    if (!cone && r > 1e-5f)
        for (int q = c - 1; q >= 1; --q)
            profile.push_back({float(q) * r / float(c), half});

    // Must use the same radius limit as the vertex loop, since the face indices are computed from
    // this count.
    int ringCount = 0;
    for (const Pair& p : profile)
        ringCount += p.radius >= 1e-6f ? 1 : 0;
    if (ringCount < 1)
        return m;

    std::vector<float> cs(static_cast<size_t>(segments)), sn(static_cast<size_t>(segments));
    for (int j = 0; j < segments; ++j)
        ::sincosf(float(j) * kTurn / float(segments), &sn[size_t(j)], &cs[size_t(j)]);

    m.positions.reserve(size_t(2) + size_t(segments) * size_t(ringCount));
    m.addVertex(vec3(0, -half, 0));
    for (const Pair& p : profile)
    {
        if (p.radius < 1e-6f)
            continue;
        for (int j = 0; j < segments; ++j)
            m.addVertex(vec3(p.radius * cs[size_t(j)], p.height, p.radius * sn[size_t(j)]));
    }
    const int apex = m.addVertex(vec3(0, half, 0));

    for (int j = 1; j <= segments; ++j)
        m.addFace(0, j, j % segments + 1, -1, 0);
    for (int q = 0; q + 1 < ringCount; ++q)
    {
        // Vertex 0 is the bottom centre, hence the 1. The modulo closes the ring: with 8 segments,
        // q = 0 and l = 8 give corners 8, 16, 9, 1.
        int a = 1 + q * segments, b = a + segments;
        for (int l = 1; l <= segments; ++l)
            m.addFace(a + l - 1, b + l - 1, b + l % segments, a + l % segments, 0);
    }
    const int last = 1 + (ringCount - 1) * segments;
    for (int j = 0; j < segments; ++j)
        m.addFace(apex, last + (j + 1) % segments, last + j, -1, 0);
    return m;
}

}  // namespace

namespace prim {

Mesh weldGrid(const std::vector<vec3>& points, const std::vector<Face>& faces)
{
    Mesh m;
    std::vector<int> remap(points.size());
    std::unordered_map<WeldKey, int, WeldKeyHash> seen;
    seen.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        const vec3 p = points[i];
        WeldKey key{weldCoord(p.x), weldCoord(p.y), weldCoord(p.z)};
        // The first point of a cell becomes the vertex and later ones get its index. Close points
        // on either side of a cell border stay separate.
        auto it = seen.emplace(key, int(m.positions.size()));
        if (it.second)
            m.addVertex(p);
        remap[i] = it.first->second;
    }
    for (const Face& f : faces)
    {
        int A = remap[size_t(f[0])], B = remap[size_t(f[1])], C = remap[size_t(f[2])];
        bool tri = f[3] < 0;
        int D = tri ? -1 : remap[size_t(f[3])];
        // D on A or C leaves triangle A, B, C, checked next for repeated corners. Past this test D
        // differs from both, so 5, 5, 7, 8 can become 5, 7, 8.
        if (!tri && (D == A || D == C))
            tri = true;
        if (tri)
        {
            if (A != B && B != C && A != C)
                m.addFace(A, B, C, -1, 0);
        }
        else if (A == B)
        {
            if (A != C)
                m.addFace(A, C, D, -1, 0);
        }
        else if (B == C)
            m.addFace(A, B, D, -1, 0);
        else if (A != C)
            m.addFace(A, B, C, D, 0);
    }
    m.topologyChanged();
    return m;
}

Mesh cube(float s, int n)
{
    std::vector<vec3> pts;
    std::vector<Face> faces;
    sixGrids(n, pts, faces);
    // Scaling comes before the weld, so the lattice applies to final sizes: at s = 0.00001 every
    // coordinate rounds to cell 0, leaving one vertex and no faces.
    for (vec3& p : pts)
        p *= s;
    Mesh m = weldGrid(pts, faces);
    m.name = "Cube";
    return m;
}

Mesh sphere(float r, int n)
{
    std::vector<vec3> pts;
    std::vector<Face> faces;
    sixGrids(n, pts, faces);
    for (vec3& p : pts)
    {
        // Maps the cube's surface to unit length without normalizing: corner (1, 1, 1) gives
        // sqrt(1 - 0.5 - 0.5 + 1/3), about 0.577, on each axis.
        float x2 = p.x * p.x, y2 = p.y * p.y, z2 = p.z * p.z;
        float x = p.x * std::sqrt(((1.0f - y2 * 0.5f) - z2 * 0.5f) + y2 * z2 / 3.0f);
        float y = p.y * std::sqrt(((1.0f - z2 * 0.5f) - x2 * 0.5f) + x2 * z2 / 3.0f);
        float z = p.z * std::sqrt(((1.0f - x2 * 0.5f) - y2 * 0.5f) + x2 * y2 / 3.0f);
        p = vec3(x * r, y * r, z * r);
    }
    Mesh m = weldGrid(pts, faces);
    m.name = "Sphere";
    return m;
}

Mesh cylinder(float r, float h, int segments, int rings)
{
    Mesh m = revolve(r, h, segments, rings, false);
    m.name = "Cylinder";
    m.topologyChanged();
    return m;
}

Mesh cone(float r, float h, int segments, int rings)
{
    Mesh m = revolve(r, h, segments, rings, true);
    m.name = "Cone";
    m.topologyChanged();
    return m;
}

Mesh torus(float R, float r, int segments, int rings)
{
    Mesh m;
    m.name = "Torus";
    if (segments >= 1 && rings >= 1)
    {
        std::vector<float> cb(static_cast<size_t>(rings)), sb(static_cast<size_t>(rings));
        for (int j = 0; j < rings; ++j)
            ::sincosf(float(j) * kTurn / float(rings), &sb[size_t(j)], &cb[size_t(j)]);
        m.positions.reserve(size_t(segments) * size_t(rings));
        for (int i = 0; i < segments; ++i)
        {
            float sa, ca;
            ::sincosf(float(i) * kTurn / float(segments), &sa, &ca);
            for (int j = 0; j < rings; ++j)
            {
                float d = cb[size_t(j)] * r + R;
                m.addVertex(vec3(d * ca, sb[size_t(j)] * r, d * sa));
            }
        }
        for (int i = 1; i <= segments; ++i)
        {
            // The last segment joins back to the first: with 16 segments and 8 rings, i = 16 gives
            // P = 120 and Q = 0.
            int P = (i - 1) * rings, Q = (i % segments) * rings;
            for (int j = 0; j < rings; ++j)
                m.addFace(P + j, P + (j + 1) % rings, Q + (j + 1) % rings, Q + j, 0);
        }
    }
    m.topologyChanged();
    return m;
}

Mesh plane(float s, int n)
{
    Mesh m;
    m.name = "Plane";
    if (n >= 1)
    {
        const float fn = float(n), half = s * 0.5f;
        m.positions.reserve(size_t(n + 1) * size_t(n + 1));
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                m.addVertex(vec3(float(j) * s / fn - half, 0, float(i) * s / fn - half));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                // Stepping along z before x makes the face point to +y; with n = 2, i = 1, j = 0
                // the corners are 3, 6, 7, 4.
                int e = i * (n + 1) + j;
                m.addFace(e, e + n + 1, e + n + 2, e + 1, 0);
            }
    }
    m.topologyChanged();
    return m;
}

}  // namespace prim
