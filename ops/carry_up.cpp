// Carrying coarse-level point edits up one subdivision level.
#include "ops/carry_up.h"

#include <algorithm>
#include <cstdint>

namespace ops {

namespace {

// A change of position, colour and mask.
struct D
{
    vec3 p, c;
    float m = 0;

    D operator+(const D& o) const { return {p + o.p, c + o.c, m + o.m}; }
    D operator*(float s) const { return {p * s, c * s, m * s}; }
};

// The fourth corner is negative on a triangle, so it is tested for that before it is compared.
inline bool holds(const Face& f, int p)
{
    return f[0] == p || f[1] == p || f[2] == p || (f[3] >= 0 && f[3] == p);
}

// Sorts ascending and drops repeats of values below `range`. Many values
// against a small range go through a bit set instead of a sort.
void sortUnique(std::vector<int>& v, size_t range)
{
    // With a range of 6400, 99 values are sorted and 100 go through the bit set. The bit set is
    // indexed without a check, so every value must lie in 0 to range - 1.
    if (v.size() * 64 < range)
    {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return;
    }
    std::vector<uint64_t> bits((range + 63) / 64, 0);
    for (int x : v)
        bits[size_t(x) >> 6] |= uint64_t(1) << (x & 63);
    v.clear();
    // Words go upwards and each step takes the lowest set bit, then clears it, so the output is
    // ascending. The value 70 sits in word 1 at bit 6 and comes back as 64 + 6.
    for (size_t w = 0; w < bits.size(); ++w)
        for (uint64_t b = bits[w]; b; b &= b - 1)
            v.push_back(int(w * 64 + size_t(__builtin_ctzll(b))));
}

// Faces around a point and neighbours of a point: the mesh's own tables when
// current, otherwise tables packed for this call.
struct Around
{
    const Mesh& mesh;
    // True when the mesh's own tables are current; the four vectors below then stay empty.
    bool own;
    std::vector<int> faceStart, faceItems, nbrStart, nbrItems;

    explicit Around(const Mesh& m) : mesh(m), own(m.adjacencyCurrent())
    {
        if (!own)
            packAdjacency(int(m.positions.size()), m.faces, faceStart, faceItems, nbrStart, nbrItems);
    }
    IdxSpan faces(int v) const
    {
        if (own)
            return mesh.facesOf(v);
        // The span points into this object's vectors, so it must not outlive it.
        return {faceItems.data() + faceStart[size_t(v)], faceItems.data() + faceStart[size_t(v) + 1]};
    }
    IdxSpan nbrs(int v) const
    {
        if (own)
            return mesh.neighbours(v);
        return {nbrItems.data() + nbrStart[size_t(v)], nbrItems.data() + nbrStart[size_t(v) + 1]};
    }
};

// An open-addressing map from non-negative int keys to int values, sized for
// twice the expected number of keys.
struct IntMap
{
    // A key of -1 marks a free slot, which is why real keys must not be negative.
    std::vector<int> keys, values;
    size_t mask = 0;

    explicit IntMap(size_t expected)
    {
        size_t cap = 16;
        // The capacity is a power of two so that `mask` can replace a modulo. Nine expected keys
        // give 32 slots. At most half the slots fill, and the free ones are what ends the probing
        // loops in `set` and `find`.
        while (cap < 2 * expected)
            cap <<= 1;
        keys.assign(cap, -1);
        values.resize(cap);
        mask = cap - 1;
    }
    // The multiplier is odd, so consecutive keys fall into different slots as long as there are no
    // more of them than slots.
    static size_t hash(int k) { return size_t(uint32_t(k) * 2654435761u); }
    void set(int k, int v)
    {
        size_t i = hash(k) & mask;
        while (keys[i] >= 0 && keys[i] != k)
            i = (i + 1) & mask;
        keys[i] = k;
        values[i] = v;
    }
    int find(int k) const
    {
        for (size_t i = hash(k) & mask;; i = (i + 1) & mask)
        {
            if (keys[i] == k)
                return values[i];
            if (keys[i] < 0)
                return -1;
        }
    }
};

// Coarse point -> index in the delta list; dense when the level is small next
// to the edit, hashed otherwise.
struct Lookup
{
    std::vector<int> dense;
    IntMap hashed;
    bool isDense;

    // With 1000 points, 126 deltas choose the dense table and 125 the hashed one. A dense lookup
    // leaves the map at its smallest size, unused.
    Lookup(size_t P, const std::vector<PointDelta>& deltas)
        : hashed(P < 8 * deltas.size() ? 0 : deltas.size()), isDense(P < 8 * deltas.size())
    {
        if (isDense)
            dense.assign(P, -1);
        for (size_t i = 0; i < deltas.size(); ++i)
        {
            int v = deltas[i].point;
            // Points outside the coarse level are skipped here and again when touched faces are
            // gathered.
            if (v < 0 || size_t(v) >= P)
                continue;
            if (isDense)
                dense[size_t(v)] = int(i);
            else
                hashed.set(v, int(i));  // the later delta wins
        }
    }
    // The dense table is read without a bounds check, so `v` must be a point of the coarse level.
    int find(int v) const { return isDense ? dense[size_t(v)] : hashed.find(v); }
};

}  // namespace

// The subdivision rules are weighted sums whose weights depend only on the connectivity, so
// applying them to changes gives the change of the result. The fine level must be numbered as the
// code expects: coarse points keep their indices, the point of face f is P + f, and edge points
// are looked up in the fine faces.
std::vector<PointDelta> carryUpSparse(const Mesh& coarse, const std::vector<PointDelta>& deltas, Mesh& fine,
                                      bool smooth)
{
    std::vector<PointDelta> out;
    const size_t P = coarse.positions.size();
    const int F = int(coarse.faces.size());
    if (deltas.empty() || fine.positions.size() < P)
        return out;
    const Lookup lookup(P, deltas);
    const Around around(coarse);
    auto change = [&](int v) -> D {
        int i = lookup.find(v);
        if (i < 0)
            return {};
        const PointDelta& d = deltas[size_t(i)];
        return {d.dPos, d.dColor, d.dMask};
    };
    // Touched faces and their corners, ascending.
    std::vector<int> touchedFaces;
    for (const PointDelta& d : deltas)
    {
        if (d.point < 0 || size_t(d.point) >= P)
            continue;
        IdxSpan fs = around.faces(d.point);
        for (size_t i = 0; i < fs.size(); ++i)
            if (fs[i] >= 0 && fs[i] < F)
                touchedFaces.push_back(fs[i]);
    }
    sortUnique(touchedFaces, size_t(F));
    std::vector<int> touchedPoints;
    touchedPoints.reserve(touchedFaces.size() * 4);
    // All corners of a touched face are taken, not just the edited ones, because smoothing also
    // moves the neighbours of an edited point. Without smoothing those neighbours get a delta of
    // zero.
    for (int f : touchedFaces)
    {
        const Face& fc = coarse.faces[size_t(f)];
        for (int k = 0, n = Mesh::cornerCount(fc); k < n; ++k)
            touchedPoints.push_back(fc[size_t(k)]);
    }
    sortUnique(touchedPoints, P);
    // Face deltas: the mean change of each touched face's corners.
    std::vector<D> faceDelta(touchedFaces.size());
    for (size_t i = 0; i < touchedFaces.size(); ++i)
    {
        const Face& fc = coarse.faces[size_t(touchedFaces[i])];
        int n = Mesh::cornerCount(fc);
        D sum;
        for (int k = 0; k < n; ++k)
            sum = sum + change(fc[size_t(k)]);
        // One quad corner moved by 4 moves the face point by 1.
        faceDelta[i] = sum * (1.0f / float(n));
    }
    IntMap faceIndex(touchedFaces.size());
    for (size_t i = 0; i < touchedFaces.size(); ++i)
        faceIndex.set(touchedFaces[i], int(i));
    auto touchedIndex = [&](int f) { return faceIndex.find(f); };
    // An untouched face has no edited corner, so its change is zero.
    auto faceChange = [&](int f) -> D {
        int i = touchedIndex(f);
        return i < 0 ? D() : faceDelta[size_t(i)];
    };
    // First new face of each coarse face.
    const bool allQuads = fine.faces.size() == 4 * size_t(F);
    // Each coarse face makes one new face per corner. A triangle followed by a quad gives the
    // starts 0, 3, 7; with quads alone the start is simply 4 * f.
    std::vector<int> faceStart;
    if (!allQuads)
    {
        faceStart.resize(size_t(F) + 1);
        faceStart[0] = 0;
        for (int f = 0; f < F; ++f)
            faceStart[size_t(f) + 1] = faceStart[size_t(f)] + Mesh::cornerCount(coarse.faces[size_t(f)]);
    }
    auto firstChild = [&](int f) { return allQuads ? 4 * f : faceStart[size_t(f)]; };

    auto emit = [&](int point, const D& d) {
        PointDelta pd;
        pd.point = point;
        pd.dPos = d.p;
        pd.dColor = d.c;
        pd.dMask = d.m;
        out.push_back(pd);
    };
    out.reserve(touchedFaces.size() * 3 + touchedPoints.size());

    // Face points.
    for (size_t i = 0; i < touchedFaces.size(); ++i)
        emit(int(P) + touchedFaces[i], faceDelta[i]);
    // Edge points, each side once.
    for (size_t i = 0; i < touchedFaces.size(); ++i)
    {
        const int f = touchedFaces[i];
        const Face& fc = coarse.faces[size_t(f)];
        const int n = Mesh::cornerCount(fc);
        for (int k = 0; k < n; ++k)
        {
            int a = fc[size_t(k)], b = fc[size_t((k + 1) % n)];
            // Finds up to two faces holding both ends of the edge. A face listed twice in a row
            // counts once, and `second` stays -1 on a border edge.
            int first = -1, second = -1, prev = -1;
            IdxSpan fs = around.faces(a);
            for (size_t j = 0; j < fs.size() && second < 0; ++j)
            {
                int g = fs[j];
                if (g == prev || g < 0 || g >= F)
                    continue;
                prev = g;
                if (!holds(coarse.faces[size_t(g)], b))
                    continue;
                if (first < 0)
                    first = g;
                else
                    second = g;
            }
            int other = first == f ? second : first;
            // The lower-numbered touched face emits the shared edge: of faces 3 and 8, face 3 does
            // it, and 8 only if 3 is untouched. Deltas are added to the fine mesh, so a second one
            // would move the point twice.
            if (other >= 0 && other < f && touchedIndex(other) >= 0)
                continue;
            // Child k of a face carries the point of the edge from corner k to k + 1 as its corner
            // 1.
            size_t child = size_t(firstChild(f) + k);
            if (child >= fine.faces.size())
                continue;
            D da = change(a), db = change(b);
            D d = (da + db) * 0.5f;
            // Only the position is smoothed; colour and mask keep the midpoint rule. Between two
            // quads, one end moved by 16 gives face changes of 4 each and an edge change of (16 +
            // 0 + 4 + 4) / 4 = 6. Border edges keep the midpoint.
            if (smooth && second >= 0)
                d.p = (da.p + db.p + faceChange(first).p + faceChange(second).p) * 0.25f;
            emit(fine.faces[child][1], d);
        }
    }
    // Vertex points.
    for (int v : touchedPoints)
    {
        D dv = change(v);
        D d = dv;
        if (smooth)
        {
            IdxSpan fs = around.faces(v);
            IdxSpan ns = around.nbrs(v);
            int b = 0;
            vec3 bsum;
            for (size_t j = 0; j < ns.size(); ++j)
            {
                // A neighbour held by exactly one face around `v` lies across a border edge; the
                // count stops at two because more changes nothing.
                int u = ns[j], held = 0, prev = -1;
                for (size_t i = 0; i < fs.size() && held < 2; ++i)
                {
                    int g = fs[i];
                    if (g == prev || g < 0 || g >= F)
                        continue;
                    prev = g;
                    held += holds(coarse.faces[size_t(g)], u) ? 1 : 0;
                }
                if (held == 1)
                {
                    ++b;
                    bsum += change(u).p;
                }
            }
            // Border rule: three quarters of the point's own change plus a quarter of the mean
            // change of its border neighbours. Moved by 8 with those neighbours still, the point
            // moves by 6.
            if (b >= 2)
                d.p = dv.p * 0.75f + bsum * (0.25f / float(b));
            else
            {
                int nf = 0;
                vec3 q;
                for (size_t i = 0; i < fs.size(); ++i)
                    if (fs[i] >= 0 && fs[i] < F)
                    {
                        ++nf;
                        q += faceChange(fs[i]).p;
                    }
                const int m = int(ns.size());
                if (nf > 0 && m > 0)
                {
                    vec3 r;
                    for (size_t j = 0; j < ns.size(); ++j)
                        r += (dv.p + change(ns[j]).p) * 0.5f;
                    // The Catmull-Clark vertex rule, with plain edge midpoints in `r`. For a point
                    // in four quads moved by 16 alone, the terms are 16 * 1, 16 / 4 = 4 and 32 * 2
                    // / 4 = 16, so it moves by 36 / 4 = 9. Without faces or neighbours the point
                    // keeps its own change.
                    d.p = (dv.p * float(nf - 3) + q / float(nf) + r * (2.0f / float(m))) / float(nf);
                }
            }
        }
        emit(v, d);
    }
    // Apply, dropping deltas outside the fine mesh.
    const size_t FP = fine.positions.size();
    const bool fineColors = fine.colors.size() == FP;
    const bool fineMask = fine.mask.size() == FP;
    size_t kept = 0;
    for (const PointDelta& d : out)
    {
        if (d.point < 0 || size_t(d.point) >= FP)
            continue;
        size_t i = size_t(d.point);
        fine.positions[i] += d.dPos;
        if (fineColors)
            fine.colors[i] += d.dColor;
        // The stored mask is held in 0 to 1, but the returned delta keeps the full change: 0.9
        // plus 0.3 stores 1 and passes on 0.3.
        if (fineMask)
            fine.mask[i] = std::min(1.0f, std::max(0.0f, fine.mask[i] + d.dMask));
        // Compacts in place; `kept` never runs ahead of the element being read.
        out[kept++] = d;
    }
    out.resize(kept);
    return out;
}

std::vector<int> carryUp(const Mesh& coarse, const std::vector<vec3>& oldPositions,
                         const std::vector<vec3>& oldColors, const std::vector<float>& oldMask, Mesh& fine,
                         bool smooth)
{
    const size_t P = coarse.positions.size();
    if (oldPositions.size() != P || fine.positions.size() < P)
        return {};
    // An attribute is compared only when both its old and its current array have one entry per
    // point; otherwise its deltas stay zero.
    const bool colors = oldColors.size() == P && coarse.colors.size() == P;
    const bool masks = oldMask.size() == P && coarse.mask.size() == P;

    std::vector<PointDelta> deltas;
#pragma omp parallel if (P >= 4096)
    {
        std::vector<PointDelta> mine;
#pragma omp for schedule(static) nowait
        for (long i = 0; i < long(P); ++i)
        {
            size_t k = size_t(i);
            vec3 p = coarse.positions[k], op = oldPositions[k];
            // The comparison is exact, so even the smallest edit counts, and a NaN coordinate
            // counts as changed.
            bool differs = !(p.x == op.x && p.y == op.y && p.z == op.z);
            if (colors && !(coarse.colors[k] == oldColors[k]))
                differs = true;
            if (masks && !(coarse.mask[k] == oldMask[k]))
                differs = true;
            if (!differs)
                continue;
            PointDelta d;
            d.point = int(i);
            d.dPos = p - op;
            if (colors)
                d.dColor = coarse.colors[k] - oldColors[k];
            if (masks)
                d.dMask = coarse.mask[k] - oldMask[k];
            mine.push_back(d);
        }
#pragma omp critical
        // Threads append in whatever order they arrive. That does not affect the result, since
        // each point occurs once and `carryUpSparse` sorts the faces and points it touches.
        deltas.insert(deltas.end(), mine.begin(), mine.end());
    }
    if (deltas.empty())
        return {};

    std::vector<PointDelta> carried = carryUpSparse(coarse, deltas, fine, smooth);
    // The indices keep the order of the carried deltas and are not sorted.
    std::vector<int> points(carried.size());
    for (size_t i = 0; i < carried.size(); ++i)
        points[i] = carried[i].point;
    return points;
}

}  // namespace ops
