#include "ops/mesh_faults.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "core/parallel_sort.h"

namespace ops {

namespace {

constexpr long kSerialMin = 32768;

// A union-find forest with path halving.
struct Forest
{
    std::vector<int> up;
    explicit Forest(size_t n = 0) : up(n)
    {
        for (size_t i = 0; i < n; ++i)
            up[i] = int(i);
    }
    int root(int i)
    {
        while (up[size_t(i)] != i)
        {
            up[size_t(i)] = up[size_t(up[size_t(i)])];
            i = up[size_t(i)];
        }
        return i;
    }
    void join(int a, int b)
    {
        a = root(a);
        b = root(b);
        if (a != b)
            up[size_t(std::max(a, b))] = std::min(a, b);
    }
};

}  // namespace

bool thinTriangle(vec3 a, vec3 b, vec3 c)
{
    const double e[3][3] = {{double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z},
                            {double(c.x) - b.x, double(c.y) - b.y, double(c.z) - b.z},
                            {double(a.x) - c.x, double(a.y) - c.y, double(a.z) - c.z}};
    double longest = 0;
    for (const auto& s : e)
        longest = std::max(longest, s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    const double x = e[0][1] * e[1][2] - e[0][2] * e[1][1];
    const double y = e[0][2] * e[1][0] - e[0][0] * e[1][2];
    const double z = e[0][0] * e[1][1] - e[0][1] * e[1][0];
    // |cross| = longest side * height.
    return !(std::sqrt(x * x + y * y + z * z) > 1e-6 * longest);
}

bool MeshFaults::sound() const { return openEdges == 0 && clean(); }

bool MeshFaults::clean() const
{
    return pieces > 0 && badEdges == 0 && pinchedPoints == 0 && zeroArea == 0 && repeatedFaces == 0 &&
           brokenFaces == 0 && badPoints == 0;
}

std::string MeshFaults::text() const
{
    return std::to_string(badEdges) + " bad edges, " + std::to_string(openEdges) + " open edges, " +
           std::to_string(pinchedPoints) + " pinched points, " + std::to_string(zeroArea) + " zero-area faces, " +
           std::to_string(repeatedFaces) + " repeated faces, " + std::to_string(brokenFaces) + " broken faces, " +
           std::to_string(badPoints) + " bad points, " + std::to_string(pieces) + " pieces";
}

namespace {

// Everything the check finds, kept for the mends below: per face whether it
// is usable (corners exist and differ) and faulty (broken, without area, a
// repeat or its first copy, or on a bad edge), and the forests of pieces
// (faces joined through good edges) and of wedges (a face's corner, joined
// to the corners at the same point across the edges there).
struct Analysis
{
    MeshFaults faults;
    std::vector<uint8_t> usable, faulty;
    Forest pieces{0}, wedges{0};
};

// A face's side: the undirected edge (smaller point in the upper half)
// shifted up one bit, the low bit set when the side runs from the larger
// point; its corner slot 4 * face + corner; and whether its face is usable
// (the others name a point twice and count only as edge uses).
struct Side
{
    uint64_t key = 0;
    uint32_t slot = 0;
    uint32_t usable = 0;

    bool operator<(const Side& o) const { return key != o.key ? key < o.key : slot < o.slot; }
};

void analyse(const Mesh& m, Analysis& out)
{
    MeshFaults& r = out.faults;
    const size_t V = m.positions.size();
    const long F = long(m.faces.size());
    const vec3* P = m.positions.data();

    int64_t badPoints = 0, overflow = 0;
    const long LV = long(V);
#pragma omp parallel for schedule(static) reduction(+ : badPoints, overflow) if (LV > kSerialMin)
    for (long v = 0; v < LV; ++v)
    {
        const vec3 p = P[v];
        const float sum = p.x + p.y + p.z;
        badPoints += isFinite(p) ? 0 : 1;
        overflow += isFinite(p) && !std::isfinite(sum) ? 1 : 0;
    }
    r.badPoints = badPoints;
    r.overflowPoints = overflow;

    // Per face: 0 when a corner does not exist, 1 when it names a point
    // twice, 2 when usable.
    std::vector<uint8_t> kind(static_cast<size_t>(F), 0);
    std::vector<uint8_t>& usable = out.usable;
    std::vector<uint8_t>& faulty = out.faulty;
    usable.assign(size_t(F), 0);
    faulty.assign(size_t(F), 0);
    std::vector<size_t> at(size_t(F) + 1, 0);
    for (long f = 0; f < F; ++f)
        at[size_t(f) + 1] = at[size_t(f)] + size_t(Mesh::cornerCount(m.faces[size_t(f)]));
    std::vector<Side> sides(at[size_t(F)]);
    std::vector<std::array<int, 4>> sets{size_t(F)};
    int64_t broken = 0, twice = 0, zero = 0;
#pragma omp parallel for schedule(static) reduction(+ : broken, twice, zero) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        std::array<int, 4> s = c;
        std::sort(s.begin(), s.begin() + n);
        bool exist = c[3] == -1 || (c[3] >= 0 && size_t(c[3]) < V), differ = true;
        for (int k = 0; k < n; ++k)
        {
            exist = exist && c[size_t(k)] >= 0 && size_t(c[size_t(k)]) < V;
            differ = differ && (k == 0 || s[size_t(k)] != s[size_t(k) - 1]);
        }
        const bool ok = exist && differ;
        kind[size_t(f)] = uint8_t(exist + ok);
        sets[size_t(f)] = s;
        for (int k = 0; k < n; ++k)
        {
            const uint32_t a = uint32_t(c[size_t(k)]), b = uint32_t(c[size_t((k + 1) % n)]);
            const uint64_t key = exist ? (uint64_t(std::min(a, b)) << 32 | std::max(a, b)) << 1 | (a > b ? 1u : 0u)
                                       : ~uint64_t(0);
            sides[at[size_t(f)] + size_t(k)] = {key, uint32_t(4 * f + k), ok ? 1u : 0u};
        }
        if (!ok)
        {
            ++broken;
            twice += exist ? 1 : 0;
            faulty[size_t(f)] = 1;
            continue;
        }
        usable[size_t(f)] = 1;
        const bool flat = thinTriangle(P[c[0]], P[c[1]], P[c[2]]) || (n == 4 && thinTriangle(P[c[0]], P[c[2]], P[c[3]]));
        zero += flat ? 1 : 0;
        faulty[size_t(f)] = flat;
    }
    r.brokenFaces = broken;
    r.pointTwice = twice;
    r.zeroArea = zero;

    // Doubled faces: equal sorted corner sets of faces whose corners exist.
    // A set naming a point twice never equals a usable face's, so each run
    // is of usable faces (repeated faces) or of the others alone.
    {
        std::vector<std::pair<std::array<int, 4>, int>> keyed;
        keyed.reserve(size_t(F));
        for (long f = 0; f < F; ++f)
            if (kind[size_t(f)])
                keyed.push_back({sets[size_t(f)], int(f)});
        parallelSort(keyed.begin(), keyed.end());
        for (size_t i = 1; i < keyed.size(); ++i)
            if (keyed[i].first == keyed[i - 1].first)
            {
                ++r.doubledPolys;
                if (!usable[size_t(keyed[i].second)])
                    continue;
                ++r.repeatedFaces;
                faulty[size_t(keyed[i].second)] = faulty[size_t(keyed[i - 1].second)] = 1;
            }
    }
    std::vector<std::array<int, 4>>().swap(sets);

    // Edges: runs of equal undirected keys; the soundness counts read the
    // usable faces' sides of a run, in their order.
    parallelSort(sides.begin(), sides.end());
    out.pieces = Forest{size_t(F)};
    out.wedges = Forest{size_t(F) * 4};
    Forest& pieces = out.pieces;
    Forest& wedges = out.wedges;
    auto faceOf = [](uint32_t slot) { return int(slot / 4); };
    auto next = [&](uint32_t slot) {
        const int f = faceOf(slot);
        const int n = Mesh::cornerCount(m.faces[size_t(f)]);
        return int(4 * f + (int(slot % 4) + 1) % n);
    };
    std::vector<const Side*> own;
    for (size_t i = 0; i < sides.size();)
    {
        if (sides[i].key == ~uint64_t(0))
            break;
        size_t j = i + 1;
        while (j < sides.size() && (sides[j].key >> 1) == (sides[i].key >> 1))
            ++j;
        r.edgesOver2 += j - i > 2 ? 1 : 0;
        r.edgesOnce += j - i == 1 ? 1 : 0;
        own.clear();
        for (size_t k = i; k < j; ++k)
            if (sides[k].usable)
                own.push_back(&sides[k]);
        i = j;
        if (own.empty())
            continue;
        const size_t n = own.size();
        const bool good = n == 2 && (own[0]->key & 1) != (own[1]->key & 1);
        if (n == 1)
            ++r.openEdges;
        else if (!good)
        {
            ++r.badEdges;
            for (const Side* s : own)
                faulty[size_t(faceOf(s->slot))] = 1;
        }
        // Pieces join through good edges only, so what hangs on a bad edge
        // counts apart.
        if (good)
            pieces.join(faceOf(own[0]->slot), faceOf(own[1]->slot));
        for (size_t k = 1; k < n; ++k)
        {
            // The wedges at the edge's two ends: a side's own corner is its
            // start, the next corner its end.
            const bool flipI = own[0]->key & 1, flipK = own[k]->key & 1;
            const int si = int(own[0]->slot), ei = next(own[0]->slot);
            const int sk = int(own[k]->slot), ek = next(own[k]->slot);
            wedges.join(flipI ? ei : si, flipK ? ek : sk);
            wedges.join(flipI ? si : ei, flipK ? sk : ek);
        }
    }

    // Pinched points: the wedges of a point fall into more than one fan.
    // Per point: the root of its first wedge; -1 while no face uses it, -3
    // while only faces naming a point twice do; -2 once pinched.
    std::vector<int> fan(V, -1);
    for (long f = 0; f < F; ++f)
    {
        if (!kind[size_t(f)])
            continue;
        const Face& c = m.faces[size_t(f)];
        if (!usable[size_t(f)])
        {
            for (int k = 0; k < Mesh::cornerCount(c); ++k)
                if (fan[size_t(c[size_t(k)])] == -1)
                    fan[size_t(c[size_t(k)])] = -3;
            continue;
        }
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
            const int w = wedges.root(int(4 * f + k));
            int& first = fan[size_t(c[size_t(k)])];
            if (first == -1 || first == -3)
                first = w;
            else if (first >= 0 && first != w)
            {
                first = -2;
                ++r.pinchedPoints;
            }
        }
        if (pieces.root(int(f)) == int(f))
            ++r.pieces;
    }
    for (int first : fan)
        r.unusedPoints += first == -1 ? 1 : 0;
}

}  // namespace

MeshFaults meshFaults(const Mesh& m)
{
    Analysis a;
    analyse(m, a);
    return a.faults;
}

std::vector<uint8_t> faultyFaces(const Mesh& m)
{
    Analysis a;
    analyse(m, a);
    return a.faulty;
}

std::vector<int> facePieces(const Mesh& m)
{
    Analysis a;
    analyse(m, a);
    const size_t F = m.faces.size();
    std::vector<int> piece(F, -1), number(F, -1);
    int next = 0;
    for (size_t f = 0; f < F; ++f)
    {
        if (!a.usable[f])
            continue;
        int& n = number[size_t(a.pieces.root(int(f)))];
        if (n < 0)
            n = next++;
        piece[f] = n;
    }
    return piece;
}

int splitPinchedPoints(Mesh& m)
{
    Analysis a;
    analyse(m, a);
    if (a.faults.pinchedPoints == 0)
        return 0;
    const size_t V = m.positions.size(), F = m.faces.size();
    const bool colours = m.colors.size() == V, masks = m.mask.size() == V, normals = m.normals.size() == V;
    // Per point: the wedge root that keeps it; the corners of every other
    // fan move to a copy of the point, one copy per fan.
    std::vector<int> keeper(V, -1);
    std::vector<std::pair<int, int>> copies;  // (wedge root, copy), sorted by root
    int added = 0;
    for (size_t f = 0; f < F; ++f)
    {
        if (!a.usable[f])
            continue;
        Face& c = m.faces[f];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
            const int v = c[size_t(k)], w = a.wedges.root(int(4 * f + size_t(k)));
            if (keeper[size_t(v)] < 0)
                keeper[size_t(v)] = w;
            if (keeper[size_t(v)] == w)
                continue;
            auto it = std::lower_bound(copies.begin(), copies.end(), std::make_pair(w, INT_MIN));
            if (it == copies.end() || it->first != w)
            {
                const int copy = int(m.positions.size());
                m.positions.push_back(m.positions[size_t(v)]);
                if (colours)
                    m.colors.push_back(m.colors[size_t(v)]);
                if (masks)
                    m.mask.push_back(m.mask[size_t(v)]);
                if (normals)
                    m.normals.push_back(m.normals[size_t(v)]);
                it = copies.insert(it, {w, copy});
                ++added;
            }
            c[size_t(k)] = it->second;
        }
    }
    return added;
}

}  // namespace ops
