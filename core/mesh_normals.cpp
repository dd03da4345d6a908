// Angle-weighted vertex normals, whole-mesh and per list, with fold detection.
#include <atomic>

#include "core/mesh.h"

namespace {

// atan2(y, x) for y >= 0, in [0, pi]: range reduction to |t| <= tan(pi/8)
// and an odd polynomial; within a few float ulps of the library call.
__attribute__((always_inline)) inline float angleAtan2(float y, float x)
{
    float ax = std::fabs(x);
    float t, base;
    if (ax >= y)
    {
        if (ax == 0)
            return 0;
        t = y / ax;
        base = 0;
    }
    else
    {
        t = ax / y;
        base = 1;  // pi/2 - atan(t)
    }
    // atan(t) for t in [0, 1].
    float off = 0;
    if (t > 0.41421356f)
    {
        t = (t - 1) / (t + 1);
        off = kPi / 4;
    }
    float z = t * t;
    float a = ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
                3.33329491539e-1f) * z) * t + t + off;
    if (base != 0)
        a = kPi / 2 - a;
    return x < 0 ? kPi - a : a;
}

__attribute__((always_inline)) inline vec3 cornerOfTriangle(vec3 a, vec3 b, vec3 c)
{
    vec3 e1 = b - a, e2 = c - a;
    vec3 n = cross(e1, e2);
    float len = std::sqrt(dot(n, n));
    if (!(len >= 1e-20f) || !(len < 3.0e38f))
        return {0, 0, 0};
    return n * (angleAtan2(len, dot(e1, e2)) / len);
}

__attribute__((always_inline)) inline vec3 cornerOfFace(const vec3* p, const Face& f, int k)
{
    const vec3 &p0 = p[f[0]], &p1 = p[f[1]], &p2 = p[f[2]];
    if (f[3] < 0)
    {
        switch (k)
        {
        case 0: return cornerOfTriangle(p0, p1, p2);
        case 1: return cornerOfTriangle(p1, p2, p0);
        default: return cornerOfTriangle(p2, p0, p1);
        }
    }
    const vec3& p3 = p[f[3]];
    switch (k)
    {
    case 0: return cornerOfTriangle(p0, p2, p3) + cornerOfTriangle(p0, p1, p2);
    case 1: return cornerOfTriangle(p1, p2, p0);
    case 2: return cornerOfTriangle(p2, p3, p0) + cornerOfTriangle(p2, p0, p1);
    default: return cornerOfTriangle(p3, p0, p2);
    }
}

}  // namespace

vec3 triCorner(vec3 a, vec3 b, vec3 c) { return cornerOfTriangle(a, b, c); }

vec3 cornerNormal(const std::vector<vec3>& p, const Face& f, int k) { return cornerOfFace(p.data(), f, k); }

namespace {

constexpr int kChunk = 4096;
constexpr size_t kSerialList = 20000;

int cornerOf(const Face& f, int v)
{
    int n = Mesh::cornerCount(f);
    for (int k = 0; k < n; ++k)
        if (f[size_t(k)] == v)
            return k;
    return -1;
}

// Sum of the contributions of every face around v, each face once at v's
// first corner (as the serial path adds a face per corner, faces naming v
// twice differ; those are outside the contract).
vec3 vertexNormal(const Mesh& m, int v)
{
    IdxSpan fs = m.facesOf(v);
    vec3 s;
    for (const int* p = fs.begin; p != fs.end; ++p)
    {
        const Face& f = m.faces[size_t(*p)];
        int k = cornerOf(f, v);
        if (k >= 0)
            s += cornerOfFace(m.positions.data(), f, k);
    }
    return normalize(s);
}

// A contribution c is against the surface s when it points away or makes
// more than 60 degrees with it.
bool against(vec3 c, vec3 s)
{
    float cc = length2(c);
    if (!(cc > 1e-24f))
        return false;
    float cs = dot(c, s);
    return cs < 0 || 0.25f * cc * length2(s) > cs * cs;
}

bool foldedNormal(const Mesh& m, int v, vec3& normal)
{
    IdxSpan fs = m.facesOf(v);
    if (fs.empty())
    {
        normal = {0, 0, 1};
        return false;
    }
    vec3 kept[12];
    int nk = 0;
    vec3 s;
    for (const int* p = fs.begin; p != fs.end; ++p)
    {
        const Face& f = m.faces[size_t(*p)];
        int k = cornerOf(f, v);
        if (k < 0)
            continue;
        vec3 c = cornerOfFace(m.positions.data(), f, k);
        s += c;
        if (nk < 12)
            kept[nk++] = c;
    }
    normal = normalize(s);
    for (int i = 0; i < nk; ++i)
        if (against(kept[i], s))
            return true;
    if (fs.size() > 12)
        for (const int* p = fs.begin; p != fs.end; ++p)
        {
            const Face& f = m.faces[size_t(*p)];
            int k = cornerOf(f, v);
            if (k >= 0 && against(cornerOfFace(m.positions.data(), f, k), s))
                return true;
        }
    return false;
}

bool listFormUsable(const Mesh& m)
{
    size_t V = m.positions.size();
    return m.overflowSlot.size() == V && m.normals.size() == V;
}

}  // namespace

void Mesh::computeNormals()
{
    const size_t V = positions.size();
    if (V != 0 && overflowSlot.size() == V)
    {
        normals.resize(V);
        const int n = int(V);
#pragma omp parallel for schedule(static, kChunk)
        for (int v = 0; v < n; ++v)
            normals[size_t(v)] = vertexNormal(*this, v);
        return;
    }
    normals.assign(V, vec3(0, 0, 0));
    for (const Face& f : faces)
    {
        int n = cornerCount(f);
        for (int k = 0; k < n; ++k)
            normals[size_t(f[size_t(k)])] += cornerOfFace(positions.data(), f, k);
    }
    for (vec3& nv : normals)
        nv = normalize(nv);
}

void Mesh::computeNormals(const std::vector<int>& verts)
{
    if (!listFormUsable(*this))
    {
        computeNormals();
        return;
    }
    const long n = long(verts.size());
#pragma omp parallel for schedule(static) if (size_t(n) > kSerialList)
    for (long i = 0; i < n; ++i)
    {
        int v = verts[size_t(i)];
        normals[size_t(v)] = vertexNormal(*this, v);
    }
}

void Mesh::computeNormals(const std::vector<int>& verts, std::vector<int>& folded)
{
    folded.clear();
    if (!listFormUsable(*this))
    {
        computeNormals();
        return;
    }
    static thread_local std::vector<uint8_t> flags;
    const long n = long(verts.size());
    flags.assign(size_t(n), 0);
    uint8_t* fl = flags.data();
    std::atomic<long> total{0};
#pragma omp parallel for schedule(static) if (size_t(n) > kSerialList)
    for (long i = 0; i < n; ++i)
    {
        int v = verts[size_t(i)];
        vec3 nv;
        bool f = foldedNormal(*this, v, nv);
        normals[size_t(v)] = nv;
        if (f)
        {
            fl[i] = 1;
            total.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (total.load() == 0)
        return;
    for (long i = 0; i < n; ++i)
        if (fl[i])
            folded.push_back(verts[size_t(i)]);
}
