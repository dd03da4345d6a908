// Fold mending: faces a step flipped over, or creased far more sharply than
// before, are smoothed toward their neighbours; what stays folded has the
// step's own movement of its corners taken back.
#include <algorithm>

#include "sculpt/stroke.h"

namespace {

// A point masked this far is never moved by mending.
constexpr float kMaskHold = 0.999f;
constexpr int kSmoothRounds = 5;
// Faces (a fold test is a few dozen face normals) and points above which
// the tests and the smoothing targets run on several threads.
constexpr long kSerialFaces = 128;
constexpr long kSerialPoints = 512;

// Per tested face whether it folds, and per point its smoothing target;
// kept between calls.
thread_local std::vector<uint8_t> foldFlags;
thread_local std::vector<vec3> mendTargets;

bool visible(const Mesh& m, int f)
{
    return size_t(f) >= m.groups.size() || (m.groups[size_t(f)] & kHiddenBit) == 0;
}

void sortUnique(std::vector<int32_t>& v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

bool hasCorner(const Face& f, int v) { return f[0] == v || f[1] == v || f[2] == v || f[3] == v; }

}  // namespace

namespace fold {

// Unit Newell normal of face f, at current or at step-start positions.
vec3 unitNormal(const Stroke& s, int f, bool atStart)
{
    const Mesh& m = *s.mesh;
    const Face& c = m.faces[size_t(f)];
    const int n = Mesh::cornerCount(c);
    vec3 p[4];
    for (int i = 0; i < n; ++i)
    {
        const int v = c[size_t(i)];
        p[i] = m.positions[size_t(v)];
        if (atStart)
        {
            const int sl = s.slotOf[size_t(v)];
            if (sl >= 0 && size_t(sl) < s.stepStamp.size() && s.stepStamp[size_t(sl)] == s.stepEpoch)
                p[i] = s.stepStart[size_t(sl)];
        }
    }
    vec3 sum;
    for (int i = 0; i < n; ++i)
    {
        const vec3 a = p[i], b = p[(i + 1) % n];
        sum += vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    const float l = length(sum);
    return l > 1e-30f ? sum / l : sum;
}

bool flipped(const Stroke& s, int f, bool atStart)
{
    const Mesh& m = *s.mesh;
    const Face& c = m.faces[size_t(f)];
    vec3 S;
    for (int i = 0; i < Mesh::cornerCount(c); ++i)
    {
        IdxSpan fs = m.facesOf(c[size_t(i)]);
        for (size_t k = 0; k < fs.size(); ++k)
            if (fs[k] != f && visible(m, fs[k]))
                S += unitNormal(s, fs[k], atStart);
    }
    return dot(unitNormal(s, f, atStart), S) < 0;
}

bool sharpEdge(const Stroke& s, int f, bool atStart)
{
    const Mesh& m = *s.mesh;
    const Face& c = m.faces[size_t(f)];
    const int n = Mesh::cornerCount(c);
    const vec3 N = unitNormal(s, f, atStart);
    for (int i = 0; i < n; ++i)
    {
        const int a = c[size_t(i)], b = c[size_t((i + 1) % n)];
        IdxSpan fs = m.facesOf(a);
        for (size_t k = 0; k < fs.size(); ++k)
        {
            const int g = fs[k];
            if (g == f || !visible(m, g) || !hasCorner(m.faces[size_t(g)], b))
                continue;
            if (dot(N, unitNormal(s, g, atStart)) < -0.5f)
                return true;
        }
    }
    return false;
}

}  // namespace fold

bool Stroke::folds(int f) const
{
    if (!visible(*mesh, f))
        return false;
    if (fold::flipped(*this, f, false))
        return true;
    const int k = brush.kind;
    const bool creaseRule = k != kBrushCrease && k != kBrushPinch && k != kBrushMove && k != kBrushSnakeHook &&
                            k != kBrushChisel;
    return creaseRule && fold::sharpEdge(*this, f, false) && !fold::sharpEdge(*this, f, true);
}

void Stroke::mendFolds()
{
    if (folded.empty() || !step)
        return;
    Mesh& m = *mesh;
    auto facesAround = [&](const std::vector<int32_t>& pts) {
        std::vector<int32_t> F;
        for (int v : pts)
        {
            IdxSpan fs = m.facesOf(v);
            F.insert(F.end(), fs.begin, fs.end);
        }
        sortUnique(F);
        return F;
    };
    // The tests only read the mesh: they run on several threads and the
    // folded faces are then taken in list order.
    auto foldedOf = [&](const std::vector<int32_t>& F) {
        const long nf = long(F.size());
        std::vector<uint8_t>& flag = foldFlags;
        flag.resize(F.size());
#pragma omp parallel for schedule(dynamic, 32) if (nf > kSerialFaces)
        for (long i = 0; i < nf; ++i)
            flag[size_t(i)] = folds(F[size_t(i)]);
        std::vector<int32_t> B;
        for (long i = 0; i < nf; ++i)
            if (flag[size_t(i)])
                B.push_back(F[size_t(i)]);
        return B;
    };
    auto held = [&](int v) {
        return m.mask[size_t(v)] >= kMaskHold || ((anyHidden || onlyGroup >= 0) && !usable(v));
    };

    std::vector<int32_t> B = foldedOf(facesAround(folded));
    if (B.empty())
        return;

    // Mirror planes keep their points.
    const vec3 centre = symmetryCentre();
    bool pinned[3];
    float eps;
    mirrorHold(pinned, eps);

    std::vector<int32_t> P;
    std::vector<vec3>& target = mendTargets;
    for (int round = 1; round <= kSmoothRounds; ++round)
    {
        P.clear();
        for (int f : B)
        {
            const Face& c = m.faces[size_t(f)];
            for (int i = 0; i < Mesh::cornerCount(c); ++i)
                P.push_back(c[size_t(i)]);
        }
        sortUnique(P);
        target.resize(P.size());
        // Targets from the round's starting positions; the points then move
        // on this thread in list order (a first touch appends a slot).
        const long np = long(P.size());
#pragma omp parallel for schedule(static) if (np > kSerialPoints)
        for (long li = 0; li < np; ++li)
        {
            const size_t i = size_t(li);
            const int v = P[i];
            const vec3 x = m.positions[size_t(v)];
            target[i] = x;
            IdxSpan nb = m.neighbours(v);
            if (nb.empty() || held(v))
                continue;
            vec3 a;
            for (size_t k = 0; k < nb.size(); ++k)
                a += m.positions[size_t(nb[k])];
            a = a / float(nb.size());
            const float mk = m.mask[size_t(v)];
            const float w = mk < 0 ? 0.6f : 0.6f * (1 - std::min(mk, 1.0f));
            vec3 t = x + (a - x) * w;
            for (int k = 0; k < 3; ++k)
                if (pinned[k] && std::fabs(x[k] - centre[k]) <= eps)
                    t[k] = x[k];
            target[i] = t;
        }
        for (size_t i = 0; i < P.size(); ++i)
        {
            const int v = P[i];
            if (target[i] == m.positions[size_t(v)])
                continue;
            touch(v);
            m.positions[size_t(v)] = target[i];
            mended.push_back(v);
        }
        B = foldedOf(facesAround(P));
        if (B.empty())
            return;
    }

    // Take-back: the step's own moves of the corners of faces that were
    // sound when the step began.
    if (brush.kind == kBrushSmooth)
        return;
    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<int32_t> R;
        for (int f : B)
            if (!fold::flipped(*this, f, true))
                R.push_back(f);
        if (R.empty())
            return;
        std::vector<int32_t> Q;
        for (int f : R)
        {
            const Face& c = m.faces[size_t(f)];
            for (int i = 0; i < Mesh::cornerCount(c); ++i)
            {
                const int v = c[size_t(i)];
                Q.push_back(v);
                if (pass == 1)
                {
                    IdxSpan nb = m.neighbours(v);
                    Q.insert(Q.end(), nb.begin, nb.end);
                }
            }
        }
        sortUnique(Q);
        for (int q : Q)
        {
            const int s = slotOf[size_t(q)];
            if (s < 0 || size_t(s) >= stepStamp.size() || stepStamp[size_t(s)] != stepEpoch || held(q))
                continue;
            if (m.positions[size_t(q)] == stepStart[size_t(s)])
                continue;
            m.positions[size_t(q)] = stepStart[size_t(s)];
            mended.push_back(q);
        }
        B = foldedOf(facesAround(Q));
        if (B.empty())
            return;
    }
}
