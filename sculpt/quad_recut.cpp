// Quad recut: a quad is shaded as two triangles split along corners 0-2.
// When a step bends a quad across that diagonal, or a Planar cut or a morph
// runs across it the other way, its corner list is turned by one place so
// the split moves to the other diagonal. Points and adjacency stay as they
// are; the face's crease bits and UV corners turn with its corners.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

namespace {

// Changed points up to which the recut stays on one thread.
constexpr size_t kSerialPoints = 2000;

struct D3
{
    double x, y, z;
};

inline D3 sub(vec3 a, vec3 b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
inline D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Cosine between the normals of triangles (a, b, c) and (a, c, d); false
// when either is degenerate (norm product not above 1e-36).
bool splitCos(vec3 a, vec3 b, vec3 c, vec3 d, double& out)
{
    const D3 ac = sub(c, a);
    const D3 n1 = cross(sub(b, a), ac), n2 = cross(ac, sub(d, a));
    const double p = dot(n1, n1) * dot(n2, n2);
    if (!(p > 1e-36))
        return false;
    out = dot(n1, n2) / std::sqrt(p);
    return true;
}

// The fold test: turn when the b-d split is flatter by more than 0.01 in
// cosine and a-c is folded (cos 0.94 or less), or a-c is degenerate and b-d
// is not folded right back.
bool foldTurns(vec3 a, vec3 b, vec3 c, vec3 d)
{
    double cos1 = 0, cos2 = -1;
    const bool defined = splitCos(a, b, c, d, cos1);
    if (defined && cos1 > 0.94)
        return false;  // not folded: the other split is not looked at
    if (!splitCos(b, c, d, a, cos2))
        cos2 = -1;
    return defined ? cos2 > cos1 + 0.01 : cos2 > -0.99;
}

// Rim class of a corner for the Planar cut: 2 outside (or untouched), 1 on
// the evened rim above the plane, 0 inside.
int rimClass(const Stroke& s, int v)
{
    const int slot = s.slotOf[size_t(v)];
    if (slot < 0)
        return 2;
    int k = 0;
    if (!(s.planNear(v, k) >= s.planarCutoff))
        return 2;
    if (size_t(slot) < s.planarRim.size() && s.planarRim[size_t(slot)] && size_t(k) < s.planarCentres.size())
    {
        const float h = s.planarSign * dot(s.step->positions[size_t(slot)] - s.planarCentres[size_t(k)],
                                           s.planarNormals[size_t(k)]);
        if (h > 1e-5f * s.planarRadius)
            return 1;
    }
    return 0;
}

// Rim classes of one recut call per slot, each worked out once for the quads
// around it: call << 2 | class, an entry of another call is stale. Any
// thread that finds an entry stale stores the same class.
thread_local std::vector<uint32_t> classMemo;
thread_local uint32_t classCall = 0;

int memoClass(const Stroke& s, uint32_t* memo, size_t slots, uint32_t call, int v)
{
    const int slot = s.slotOf[size_t(v)];
    if (slot < 0)
        return 2;
    if (size_t(slot) >= slots)
        return rimClass(s, v);
    const uint32_t e = __atomic_load_n(memo + slot, __ATOMIC_RELAXED);
    if (e >> 2 == call)
        return int(e & 3);
    const int c = rimClass(s, v);
    __atomic_store_n(memo + slot, call << 2 | uint32_t(c), __ATOMIC_RELAXED);
    return c;
}

}  // namespace

void Stroke::recutQuads(std::vector<int32_t>& faces)
{
    if (!mesh || !step)
        return;
    Mesh& m = *mesh;
    const size_t F = m.faceCount();
    if (recutMark.size() == F)
    {
        if (++recutStamp == 0)
        {
            std::fill(recutMark.begin(), recutMark.end(), 0);
            recutStamp = 1;
        }
    }
    else
    {
        recutMark.assign(F, 0);
        recutStamp = 1;
    }
    if (finishList.empty())
        return;

    const bool planar = brush.kind == kBrushPlanar && planarCut && !planarCentres.empty() &&
                        planarCentres.size() == planarNormals.size();
    const bool morph = brush.kind == kBrushMorph && tool && tool->morphLevel == tool->level &&
                       tool->morphTarget.size() == m.vertexCount();
    const vec3* target = morph ? tool->morphTarget.data() : nullptr;
    uint32_t* memo = nullptr;
    uint32_t call = 0;
    size_t slots = 0;
    if (planar)
    {
        if (++classCall >= (1u << 30))
        {
            std::fill(classMemo.begin(), classMemo.end(), 0u);
            classCall = 1;
        }
        call = classCall;
        classMemo.resize(step->points.size(), 0u);
        memo = classMemo.data();
        slots = classMemo.size();
    }

    // Whether quad f turns. It reads points and the stroke's records only,
    // never another quad's corner order, so quads can be decided side by side.
    auto turns = [&](int f) {
        const Face& fc = m.faces[size_t(f)];
        const vec3 a = m.positions[size_t(fc[0])], b = m.positions[size_t(fc[1])];
        const vec3 c = m.positions[size_t(fc[2])], d = m.positions[size_t(fc[3])];
        if (planar)
        {
            const bool ac = memoClass(*this, memo, slots, call, fc[0]) == memoClass(*this, memo, slots, call, fc[2]);
            const bool bd = memoClass(*this, memo, slots, call, fc[1]) == memoClass(*this, memo, slots, call, fc[3]);
            if (ac != bd)
                return bd;  // the split follows the diagonal of equal classes
        }
        else if (target)
        {
            const vec3 oa = a - target[fc[0]], ob = b - target[fc[1]];
            const vec3 oc = c - target[fc[2]], od = d - target[fc[3]];
            const float P = length2(ob - od), Q = length2(oa - oc);
            const float big = std::max(P, Q);
            if (big > 0.25f * std::min(length2(d - a), length2(b - a)) && std::fabs(Q - P) > 0.1f * big)
                return Q > P;
        }
        return foldTurns(a, b, c, d);
    };

    // Every quad around the changed points: a visit marks it in recutMark and
    // later visits pass it by. Two threads may both find a quad unmarked and
    // decide it alike, so the quads that turn, gathered per thread, are
    // sorted and listed once.
    int32_t* mark = recutMark.data();
    const int32_t stamp = recutStamp;
    const int32_t* list = finishList.data();
    const long n = long(finishList.size());
    const size_t first = faces.size();
#pragma omp parallel if (finishList.size() > kSerialPoints)
    {
        std::vector<int32_t> mine;
        // A block of points at a time: its unmarked faces are gathered
        // first, then decided with the corners of the faces a few ahead
        // fetched early, so the scattered reads overlap.
        constexpr long kBlock = 64;
        constexpr size_t kAhead = 6;
        int32_t cand[kBlock * 8];
        const Face* faceArr = m.faces.data();
        const vec3* pos = m.positions.data();
#pragma omp for schedule(static) nowait
        for (long i0 = 0; i0 < n; i0 += kBlock)
        {
            const long i1 = std::min(n, i0 + kBlock);
            size_t nc = 0;
            for (long i = i0; i < i1; ++i)
            {
                IdxSpan fs = m.facesOf(list[i]);
                for (size_t k = 0; k < fs.size(); ++k)
                {
                    const int f = fs[k];
                    if (__atomic_load_n(&mark[f], __ATOMIC_RELAXED) == stamp)
                        continue;
                    __atomic_store_n(&mark[f], stamp, __ATOMIC_RELAXED);
                    if (nc == sizeof(cand) / sizeof(cand[0]))
                    {
                        if (faceArr[f][3] >= 0 && turns(f))
                            mine.push_back(f);
                        continue;
                    }
                    __builtin_prefetch(faceArr + f);
                    cand[nc++] = f;
                }
            }
            for (size_t j = 0; j < nc; ++j)
            {
                if (j + kAhead < nc)
                {
                    const Face& ahead = faceArr[cand[j + kAhead]];
                    for (int c = 0; c < 4; ++c)
                        if (ahead[size_t(c)] >= 0)
                        {
                            __builtin_prefetch(pos + ahead[size_t(c)]);
                            if (planar)
                                __builtin_prefetch(slotOf.data() + ahead[size_t(c)]);
                        }
                }
                const int f = cand[j];
                if (faceArr[f][3] >= 0 && turns(f))
                    mine.push_back(f);
            }
        }
        if (!mine.empty())
        {
#pragma omp critical(recutMerge)
            faces.insert(faces.end(), mine.begin(), mine.end());
        }
    }
    std::sort(faces.begin() + long(first), faces.end());
    faces.erase(std::unique(faces.begin() + long(first), faces.end()), faces.end());

    // (a, b, c, d) becomes (b, c, d, a); side i stays the side from corner
    // i, so crease bits and UVs turn along.
    const bool creased = m.creases.size() == F, mapped = m.uvs.size() == F;
    for (size_t i = first; i < faces.size(); ++i)
    {
        const int f = faces[i];
        Face& fc = m.faces[size_t(f)];
        fc = {fc[1], fc[2], fc[3], fc[0]};
        if (creased)
        {
            const uint8_t c = m.creases[size_t(f)];
            m.creases[size_t(f)] = uint8_t((c & 0xF0) | ((c & 0xF) >> 1) | ((c & 1) << 3));
        }
        if (mapped)
        {
            const FaceUV u = m.uvs[size_t(f)];
            m.uvs[size_t(f)] = {u[1], u[2], u[3], u[0]};
        }
    }
    if (faces.size() > first)
        m.cornersTurned(std::vector<int>(faces.begin() + long(first), faces.end()));
}
