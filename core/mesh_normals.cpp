// Angle-weighted vertex normals, whole-mesh and per list, with fold detection.
#include <algorithm>
#include <atomic>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/mesh.h"
#include "core/no_init.h"
#include "core/normals_refit.h"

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
// Listed points above which the list forms run in parallel: a point costs
// about 0.2 us, so 2048 points outweigh waking the thread team.
constexpr size_t kSerialList = 2048;

int cornerOf(const Face& f, int v)
{
    int n = Mesh::cornerCount(f);
    for (int k = 0; k < n; ++k)
        if (f[size_t(k)] == v)
            return k;
    return -1;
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

bool listFormUsable(const Mesh& m)
{
    size_t V = m.positions.size();
    return m.overflowSlot.size() == V && m.normals.size() == V;
}

// Region normals in batches: the triangle corners every listed point needs
// are listed as jobs, worked out eight at a time where the processor has
// AVX2 (lane by lane the operations of cornerOfTriangle, so every value is
// the one-at-a-time value), and summed per point in face order as
// vertexNormal sums them.
struct NormalJobs
{
    std::vector<int> a, b, c;     // the triangle corner (a; b, c) of each job
    std::vector<uint8_t> perFace; // per (point, face): 0, 1 or 2 jobs
    std::vector<int> faces;       // per point: faces in its list
    std::vector<IdxSpan> spans;   // per point: its face list
    std::vector<float> x, y, z;   // the jobs' contributions

    // Room for `jobs` jobs (and the eight-wide loop's last lanes) and
    // `pairs` (point, face) entries; grows by doubling, so a batch listed
    // point by point grows a few times at most.
    void reserve(size_t jobs, size_t pairs)
    {
        if (a.size() < jobs + 8)
        {
            const size_t to = std::max(jobs + 8, 2 * a.size());
            for (std::vector<int>* v : {&a, &b, &c})
                v->resize(to);
            for (std::vector<float>* v : {&x, &y, &z})
                v->resize(to);
        }
        if (perFace.size() < pairs)
            perFace.resize(std::max(pairs, 2 * perFace.size()));
    }
};

// Writes the jobs of point v's corners from job n on; returns the next job.
inline size_t listJobs(const Mesh& m, int v, IdxSpan fs, NormalJobs& j, size_t n, uint8_t* perFace)
{
    int* ja = j.a.data();
    int* jb = j.b.data();
    int* jc = j.c.data();
    auto job = [&](int a, int b, int c) {
        ja[n] = a;
        jb[n] = b;
        jc[n] = c;
        ++n;
    };
    const Face* faces = m.faces.data();
    for (const int* q = fs.begin; q != fs.end; ++q)
    {
        const Face& f = faces[*q];
        const int k = cornerOf(f, v);
        if (k < 0)
        {
            *perFace++ = 0;
            continue;
        }
        if (f[3] < 0)
        {
            job(f[size_t(k)], f[size_t((k + 1) % 3)], f[size_t((k + 2) % 3)]);
            *perFace++ = 1;
            continue;
        }
        switch (k)
        {
        case 0: job(f[0], f[2], f[3]); job(f[0], f[1], f[2]); *perFace++ = 2; break;
        case 1: job(f[1], f[2], f[0]); *perFace++ = 1; break;
        case 2: job(f[2], f[3], f[0]); job(f[2], f[0], f[1]); *perFace++ = 2; break;
        default: job(f[3], f[0], f[2]); *perFace++ = 1; break;
        }
    }
    return n;
}

void runJobsPlain(const vec3* p, NormalJobs& j, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const vec3 c = cornerOfTriangle(p[j.a[i]], p[j.b[i]], p[j.c[i]]);
        j.x[i] = c.x;
        j.y[i] = c.y;
        j.z[i] = c.z;
    }
}

#if defined(__x86_64__)
// Eight points on each axis.
struct Wide3
{
    __m256 x, y, z;
};

// The corner contributions of eight triangles (a; b, c), lane by lane the
// operations of cornerOfTriangle, so every lane is the one-at-a-time value.
__attribute__((target("avx2"))) inline Wide3 cornersWide(const Wide3& a, const Wide3& b, const Wide3& c)
{
    const __m256 abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 pi = _mm256_set1_ps(kPi), half = _mm256_set1_ps(kPi / 2), quarter = _mm256_set1_ps(kPi / 4);
    const __m256 e1x = _mm256_sub_ps(b.x, a.x), e1y = _mm256_sub_ps(b.y, a.y), e1z = _mm256_sub_ps(b.z, a.z);
    const __m256 e2x = _mm256_sub_ps(c.x, a.x), e2y = _mm256_sub_ps(c.y, a.y), e2z = _mm256_sub_ps(c.z, a.z);
    // n = cross(e1, e2), len = |n|
    const __m256 nx = _mm256_sub_ps(_mm256_mul_ps(e1y, e2z), _mm256_mul_ps(e1z, e2y));
    const __m256 ny = _mm256_sub_ps(_mm256_mul_ps(e1z, e2x), _mm256_mul_ps(e1x, e2z));
    const __m256 nz = _mm256_sub_ps(_mm256_mul_ps(e1x, e2y), _mm256_mul_ps(e1y, e2x));
    const __m256 len = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, nx), _mm256_mul_ps(ny, ny)), _mm256_mul_ps(nz, nz)));
    const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(len, _mm256_set1_ps(1e-20f), _CMP_GE_OQ),
                                    _mm256_cmp_ps(len, _mm256_set1_ps(3.0e38f), _CMP_LT_OQ));
    // angleAtan2(len, dot(e1, e2))
    const __m256 y = len;
    const __m256 x =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e1x, e2x), _mm256_mul_ps(e1y, e2y)), _mm256_mul_ps(e1z, e2z));
    const __m256 axv = _mm256_and_ps(x, abs);
    const __m256 ge = _mm256_cmp_ps(axv, y, _CMP_GE_OQ);
    const __m256 num = _mm256_blendv_ps(axv, y, ge), den = _mm256_blendv_ps(y, axv, ge);
    __m256 t = _mm256_div_ps(num, den);
    const __m256 big = _mm256_cmp_ps(t, _mm256_set1_ps(0.41421356f), _CMP_GT_OQ);
    t = _mm256_blendv_ps(t, _mm256_div_ps(_mm256_sub_ps(t, one), _mm256_add_ps(t, one)), big);
    const __m256 off = _mm256_and_ps(big, quarter);
    const __m256 z = _mm256_mul_ps(t, t);
    __m256 poly = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(8.05374449538e-2f), z), _mm256_set1_ps(1.38776856032e-1f));
    poly = _mm256_add_ps(_mm256_mul_ps(poly, z), _mm256_set1_ps(1.99777106478e-1f));
    poly = _mm256_sub_ps(_mm256_mul_ps(poly, z), _mm256_set1_ps(3.33329491539e-1f));
    __m256 an = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(poly, z), t), t), off);
    an = _mm256_blendv_ps(_mm256_sub_ps(half, an), an, ge);
    an = _mm256_blendv_ps(an, _mm256_sub_ps(pi, an), _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
    // ax == 0 with ax >= y: the angle is 0.
    an = _mm256_andnot_ps(_mm256_and_ps(ge, _mm256_cmp_ps(axv, zero, _CMP_EQ_OQ)), an);
    const __m256 q = _mm256_div_ps(an, len);
    return {_mm256_and_ps(ok, _mm256_mul_ps(nx, q)), _mm256_and_ps(ok, _mm256_mul_ps(ny, q)),
            _mm256_and_ps(ok, _mm256_mul_ps(nz, q))};
}

// The points at eight indices (already times three).
__attribute__((target("avx2"))) inline Wide3 gatherWide(const float* pf, __m256i i3)
{
    return {_mm256_i32gather_ps(pf, i3, 4), _mm256_i32gather_ps(pf + 1, i3, 4), _mm256_i32gather_ps(pf + 2, i3, 4)};
}

__attribute__((target("avx2"))) void runJobsWide(const vec3* p, NormalJobs& j, size_t n)
{
    const float* pf = &p[0].x;
    const __m256i three = _mm256_set1_epi32(3);
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256i ia = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&j.a[i])), three);
        const __m256i ib = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&j.b[i])), three);
        const __m256i ic = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&j.c[i])), three);
        const Wide3 c = cornersWide(gatherWide(pf, ia), gatherWide(pf, ib), gatherWide(pf, ic));
        _mm256_storeu_ps(&j.x[i], c.x);
        _mm256_storeu_ps(&j.y[i], c.y);
        _mm256_storeu_ps(&j.z[i], c.z);
    }
    for (; i < n; ++i)
    {
        const vec3 c = cornerOfTriangle(p[j.a[i]], p[j.b[i]], p[j.c[i]]);
        j.x[i] = c.x;
        j.y[i] = c.y;
        j.z[i] = c.z;
    }
}
#endif

// Normals of verts[i0, i1) (points i0 .. i1 - 1 without a list): the sum of
// the contributions of the faces in the point's list, in that order, each at
// the point's first corner in it (a face naming the point twice is listed,
// and counts, twice). With `folded`, flags the points some contribution of
// which points away from the sum or makes more than 60 degrees with it.
void batchNormals(Mesh& m, const int* verts, long i0, long i1, uint8_t* folded)
{
    thread_local NormalJobs j;
    const long count = i1 - i0;
    if (j.faces.size() < size_t(count))
    {
        j.faces.resize(size_t(count));
        j.spans.resize(size_t(count));
    }
    // A list's reads are scattered over the mesh: each level of them (a
    // point's table entries, its face list, its faces, their corners) is
    // asked for across the whole batch before the level that needs it, so
    // the misses overlap instead of following one another.
    const Face* faces = m.faces.data();
    const vec3* pos = m.positions.data();
    if (verts && m.vertFaceStart.size() == m.overflowSlot.size() + 1)
        for (long i = i0; i < i1; ++i)
        {
            __builtin_prefetch(m.overflowSlot.data() + verts[i]);
            __builtin_prefetch(m.vertFaceStart.data() + verts[i]);
        }
    for (long i = i0; i < i1; ++i)
    {
        const IdxSpan fs = m.facesOf(verts ? verts[i] : int(i));
        j.spans[size_t(i - i0)] = fs;
        if (verts && fs.begin != fs.end)
        {
            __builtin_prefetch(fs.begin);
            __builtin_prefetch(fs.end - 1);
        }
    }
    if (verts)
    {
        for (long i = 0; i < count; ++i)
            for (const int* q = j.spans[size_t(i)].begin; q != j.spans[size_t(i)].end; ++q)
                __builtin_prefetch(faces + *q);
        for (long i = 0; i < count; ++i)
            for (const int* q = j.spans[size_t(i)].begin; q != j.spans[size_t(i)].end; ++q)
            {
                const Face& f = faces[*q];
                __builtin_prefetch(pos + f[0]);
                __builtin_prefetch(pos + f[1]);
                __builtin_prefetch(pos + f[2]);
                if (f[3] >= 0)
                    __builtin_prefetch(pos + f[3]);
            }
    }
    // One pass lists the jobs; a corner gives at most two.
    size_t n = 0, pairs = 0;
    for (long i = i0; i < i1; ++i)
    {
        const int v = verts ? verts[i] : int(i);
        const IdxSpan fs = j.spans[size_t(i - i0)];
        j.reserve(n + 2 * fs.size(), pairs + fs.size());
        j.faces[size_t(i - i0)] = int(fs.size());
        n = listJobs(m, v, fs, j, n, j.perFace.data() + pairs);
        pairs += fs.size();
    }
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        runJobsWide(m.positions.data(), j, n);
    else
#endif
        runJobsPlain(m.positions.data(), j, n);
    const float* jx = j.x.data();
    const float* jy = j.y.data();
    const float* jz = j.z.data();
    const uint8_t* per = j.perFace.data();
    size_t at = 0;
    vec3* normals = m.normals.data();
    for (long i = i0; i < i1; ++i)
    {
        const int v = verts ? verts[i] : int(i);
        const int nf = j.faces[size_t(i - i0)];
        const size_t first = at;
        const uint8_t* pfirst = per;
        vec3 s;
        for (int k = 0; k < nf; ++k)
        {
            const uint8_t c = *per++;
            if (c == 0)
                continue;
            vec3 x(jx[at], jy[at], jz[at]);
            if (c == 2)
                x = x + vec3(jx[at + 1], jy[at + 1], jz[at + 1]);
            at += c;
            s += x;
        }
        normals[v] = normalize(s);
        if (!folded)
            continue;
        bool f = false;
        size_t a2 = first;
        for (int k = 0; k < nf && !f; ++k)
        {
            const uint8_t c = pfirst[k];
            if (c == 0)
                continue;
            vec3 x(jx[a2], jy[a2], jz[a2]);
            if (c == 2)
                x = x + vec3(jx[a2 + 1], jy[a2 + 1], jz[a2 + 1]);
            a2 += c;
            f = against(x, s);
        }
        folded[i] = f;
    }
}

constexpr long kNormalBatch = 512;

}  // namespace

namespace {

// Whole-mesh normals by blocks of points: the corner contributions of the
// faces their lists name (cornerOfFace of each corner), each worked out
// once, eight faces at a time where the processor has AVX2; then per point
// the sum over its face list in order, each face at the point's first
// corner in it, as batchNormals sums them.

// A corner index that can be read: one outside the points reads point 0
// (such a face is in no point's list, and its values are never used).
inline int readable(int v, int V) { return v >= 0 && v < V ? v : 0; }

// Corner k of face f (f0 <= f < f1) into out[4 (f - f0) + k].
void faceCornersPlain(const Mesh& m, long f0, long f1, vec3* out)
{
    const vec3* p = m.positions.data();
    const int V = int(m.positions.size());
    for (long f = f0; f < f1; ++f)
    {
        Face c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
            c[size_t(k)] = readable(c[size_t(k)], V);
        for (int k = 0; k < n; ++k)
            out[4 * (f - f0) + k] = cornerOfFace(p, c, k);
    }
}

#if defined(__x86_64__)
// u + v in the lanes of quads, v in those of triangles.
__attribute__((target("avx2"))) inline Wide3 quadSum(const Wide3& u, const Wide3& v, __m256 isQuad)
{
    return {_mm256_blendv_ps(v.x, _mm256_add_ps(u.x, v.x), isQuad),
            _mm256_blendv_ps(v.y, _mm256_add_ps(u.y, v.y), isQuad),
            _mm256_blendv_ps(v.z, _mm256_add_ps(u.z, v.z), isQuad)};
}

__attribute__((target("avx2"))) void faceCornersWide(const Mesh& m, long f0, long f1, vec3* out)
{
    const long first = f0;
    const float* pf = &m.positions[0].x;
    const int* fw = m.faces[0].data();
    const __m256i three = _mm256_set1_epi32(3), zero = _mm256_setzero_si256();
    const __m256i vmax = _mm256_set1_epi32(int(m.positions.size()));
    const __m256i stride = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    long f = f0;
    for (; f + 8 <= f1; f += 8)
    {
        __m256i idx[4];
        for (int k = 0; k < 4; ++k)
            idx[k] = _mm256_i32gather_epi32(fw + 4 * f + k, stride, 4);
        // A triangle's fourth corner reads its first; corners outside the
        // points read point 0.
        const __m256i quad = _mm256_cmpgt_epi32(idx[3], _mm256_set1_epi32(-1));
        idx[3] = _mm256_blendv_epi8(idx[0], idx[3], quad);
        Wide3 q[4];
        for (int k = 0; k < 4; ++k)
        {
            const __m256i in = _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, idx[k]), _mm256_cmpgt_epi32(vmax, idx[k]));
            q[k] = gatherWide(pf, _mm256_mullo_epi32(_mm256_and_si256(idx[k], in), three));
        }
        const Wide3 a0 = cornersWide(q[0], q[2], q[3]), a1 = cornersWide(q[0], q[1], q[2]);
        const Wide3 b = cornersWide(q[1], q[2], q[0]);
        const Wide3 d0 = cornersWide(q[2], q[3], q[0]), d1 = cornersWide(q[2], q[0], q[1]);
        const Wide3 e = cornersWide(q[3], q[0], q[2]);
        const __m256 isQuad = _mm256_castsi256_ps(quad);
        const Wide3 corner[4] = {quadSum(a0, a1, isQuad), b, quadSum(d0, d1, isQuad), e};
        alignas(32) float x[8], y[8], z[8];
        for (int k = 0; k < 4; ++k)
        {
            _mm256_store_ps(x, corner[k].x);
            _mm256_store_ps(y, corner[k].y);
            _mm256_store_ps(z, corner[k].z);
            for (int j = 0; j < 8; ++j)
                out[4 * (f - first + j) + k] = vec3(x[j], y[j], z[j]);
        }
    }
    faceCornersPlain(m, f, f1, out + 4 * (f - first));
}
#endif

// Points per block of the whole-mesh pass, and how many faces the lists of
// a block may span for the pass by faces: a block whose faces lie further
// apart takes the window around its middle, and goes point by point in
// batches when many of its faces lie outside it (a mesh whose points and
// faces are ordered unalike).
constexpr long kPointBlock = 16384;
constexpr long kFaceReach = 4 * kPointBlock;

// Corner k of face f outside a block's window, as faceCornersPlain finds it.
inline vec3 cornerOutside(const Mesh& m, int f, int k)
{
    const int V = int(m.positions.size());
    Face c = m.faces[size_t(f)];
    const int n = Mesh::cornerCount(c);
    for (int j = 0; j < n; ++j)
        c[size_t(j)] = readable(c[size_t(j)], V);
    return cornerOfFace(m.positions.data(), c, k);
}

void blockNormals(Mesh& m, long v0, long v1)
{
    thread_local std::vector<vec3, NoInitAllocator<vec3>> corners;
    long lo = long(m.faces.size()), hi = -1;
    for (long v = v0; v < v1; ++v)
    {
        const IdxSpan fs = m.facesOf(int(v));
        for (const int* q = fs.begin; q != fs.end; ++q)
        {
            lo = std::min(lo, long(*q));
            hi = std::max(hi, long(*q));
        }
    }
    if (hi - lo >= kFaceReach)
    {
        // The window of faces around the block's middle point's; a block
        // with few faces outside it (the seams of a mesh made of grids)
        // works those out one at a time, any other goes point by point.
        const IdxSpan mid = m.facesOf(int((v0 + v1) / 2));
        const long c = mid.begin != mid.end ? long(*mid.begin) : lo;
        const long wlo = c - kFaceReach / 2, whi = c + kFaceReach / 2;
        long outside = 0, inLo = long(m.faces.size()), inHi = -1;
        for (long v = v0; v < v1; ++v)
        {
            const IdxSpan fs = m.facesOf(int(v));
            for (const int* q = fs.begin; q != fs.end; ++q)
                if (*q < wlo || *q > whi)
                    ++outside;
                else
                {
                    inLo = std::min(inLo, long(*q));
                    inHi = std::max(inHi, long(*q));
                }
        }
        if (outside > (v1 - v0) / 16)
        {
            for (long b = v0; b < v1; b += kNormalBatch)
                batchNormals(m, nullptr, b, std::min(v1, b + kNormalBatch), nullptr);
            return;
        }
        lo = inLo;
        hi = inHi;
    }
    if (hi >= lo)
    {
        corners.resize(4 * size_t(hi - lo + 1));
#if defined(__x86_64__)
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide)
            faceCornersWide(m, lo, hi + 1, corners.data());
        else
#endif
            faceCornersPlain(m, lo, hi + 1, corners.data());
    }
    const vec3* out = corners.data();
    const Face* faces = m.faces.data();
    for (long v = v0; v < v1; ++v)
    {
        const IdxSpan fs = m.facesOf(int(v));
        vec3 s;
        for (const int* q = fs.begin; q != fs.end; ++q)
        {
            const int k = cornerOf(faces[*q], int(v));
            if (k < 0)
                continue;
            if (*q >= lo && *q <= hi)
                s += out[4 * (*q - lo) + k];
            else
                s += cornerOutside(m, *q, k);
        }
        m.normals[size_t(v)] = normalize(s);
    }
}

}  // namespace

void Mesh::computeNormals()
{
    const size_t V = positions.size();
    if (meshrefit::wholeNormalsUsable(*this))
    {
        normals.resize(V);
#pragma omp parallel if (long(V) > kPointBlock)
        meshrefit::wholeNormalsShare(*this);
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
    for (long b = 0; b < n; b += kNormalBatch)
        batchNormals(*this, verts.data(), b, std::min(n, b + kNormalBatch), nullptr);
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
    long total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) if (size_t(n) > kSerialList)
    for (long b = 0; b < n; b += kNormalBatch)
    {
        const long e = std::min(n, b + kNormalBatch);
        batchNormals(*this, verts.data(), b, e, fl);
        for (long i = b; i < e; ++i)
            total += fl[i];
    }
    if (total == 0)
        return;
    for (long i = 0; i < n; ++i)
        if (fl[i])
            folded.push_back(verts[size_t(i)]);
}

void Mesh::pointsMoved(const std::vector<int>& points)
{
    if (points.empty())
        return;
    if (!adjacencyCurrent())
    {
        computeNormals(points);
        refitAround(points);
        return;
    }
    // Per-thread marks reused between calls; only the marks set here are
    // cleared again.
    static thread_local std::vector<uint8_t> mark;
    static thread_local std::vector<int> region;
    const size_t V = positions.size();
    if (mark.size() < V)
        mark.resize(V, 0);
    // Inside the parallel region these names would be each thread's own.
    uint8_t* mk = mark.data();
    std::vector<int>& all = region;
    all.clear();
    auto take = [&](int v, std::vector<int>& out) {
        if (v >= 0 && size_t(v) < V && !__atomic_exchange_n(mk + v, uint8_t(1), __ATOMIC_RELAXED))
            out.push_back(v);
    };
    const long n = long(points.size());
#pragma omp parallel if (size_t(n) > kSerialList)
    {
        std::vector<int> mine;
#pragma omp for schedule(static) nowait
        for (long i = 0; i < n; ++i)
        {
            const int p = points[size_t(i)];
            take(p, mine);
            const IdxSpan nb = neighbours(p);
            for (const int* q = nb.begin; q != nb.end; ++q)
                take(*q, mine);
            // Corners 0 and 2 of a quad shade from each other.
            const IdxSpan fs = facesOf(p);
            for (const int* f = fs.begin; f != fs.end; ++f)
            {
                const Face& c = faces[size_t(*f)];
                if (c[3] >= 0 && (c[0] == p || c[2] == p))
                    take(c[0] == p ? c[2] : c[0], mine);
            }
        }
#pragma omp critical(pointsMovedRegion)
        all.insert(all.end(), mine.begin(), mine.end());
    }
    for (int v : all)
        mk[v] = 0;
    computeNormals(all);
    refitAround(points);
}

bool meshrefit::listNormalsUsable(const Mesh& m) { return listFormUsable(m); }

bool meshrefit::wholeNormalsUsable(const Mesh& m)
{
    return !m.positions.empty() && m.overflowSlot.size() == m.positions.size();
}

void meshrefit::wholeNormalsShare(Mesh& m)
{
    const long n = long(m.positions.size());
#pragma omp for schedule(dynamic, 1) nowait
    for (long b = 0; b < n; b += kPointBlock)
        blockNormals(m, b, std::min(n, b + kPointBlock));
}

void meshrefit::normalsShare(Mesh& m, const int* verts, long n, uint8_t* flags)
{
#pragma omp for schedule(dynamic, 1) nowait
    for (long b = 0; b < n; b += kNormalBatch)
        batchNormals(m, verts, b, std::min(n, b + kNormalBatch), flags);
}

void meshrefit::normalsAndRefit(Mesh& m, const std::vector<int>& verts, std::vector<int>& folded,
                                const std::vector<int>& points)
{
    if (!listFormUsable(m) || verts.size() <= kSerialList)
    {
        m.computeNormals(verts, folded);
        m.refitAround(points);
        return;
    }
    folded.clear();
    static thread_local std::vector<uint8_t> flags;
    flags.assign(verts.size(), 0);
    struct Share
    {
        Mesh& m;
        const std::vector<int>& verts;
        uint8_t* flags;
    } share{m, verts, flags.data()};
    // Each thread's batches of normals, with no barrier after them: the
    // refit reads no normal.
    auto normalsShare = [](void* ctx, int stage) {
        if (stage != 0)
            return;
        Share& s = *static_cast<Share*>(ctx);
        const long n = long(s.verts.size());
#pragma omp for schedule(static) nowait
        for (long b = 0; b < n; b += kNormalBatch)
            batchNormals(s.m, s.verts.data(), b, std::min(n, b + kNormalBatch), s.flags);
    };
    refitAroundWith(m, points, normalsShare, &share);
    const uint8_t* fl = flags.data();
    for (size_t i = 0; i < verts.size(); ++i)
        if (fl[i])
            folded.push_back(verts[i]);
}
