// The cut along the mask border: polygons whose corners lie on both sides of
// mask 0.5 are split where the mask passes it, and the masked side becomes a
// polygroup of its own.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/parallel_count.h"
#include "ops/loop_split.h"
#include "scene/scene.h"

namespace {

// Splits the polygons that the mask border crosses and gives the masked side a new polygroup id. A
// parallel pass marks the crossed faces, a serial pass cuts them into a scratch mesh, sharing new
// points through an edge map, and running offsets then let a parallel pass write old and new faces
// in source order. The level itself stays untouched until replaceMesh takes the finished result.
constexpr int64_t kChunk = 4096;

}  // namespace

// Returns the number of points added, or 0 when there is nothing to cut, no free group id, or
// replaceMesh refuses the result.
int Scene::edgeloopMaskedBorder()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& level = t->mesh();
    const size_t V = level.positions.size();
    Mesh own;
    // A level with full attributes is read in place; otherwise a copy is filled up, so an early
    // return leaves the level unchanged.
    const bool complete = level.colors.size() == V && level.mask.size() == V && level.groups.size() == level.faces.size();
    if (!complete)
    {
        own.positions = level.positions;
        own.colors = level.colors;
        own.mask = level.mask;
        own.faces = level.faces;
        own.groups = level.groups;
        own.ensureAttributes();
    }
    const Mesh& src = complete ? level : own;
    if (src.mask.empty() || src.faces.empty())
        return 0;
    const std::vector<float>& mask = src.mask;
    // A mask of exactly 0.5 counts as masked here, unlike in cornersMasked.
    const auto masked = [&mask](int p) { return mask[size_t(p)] >= 0.5f; };
    const int64_t nMasked = std::count_if(mask.begin(), mask.end(), [](float m) { return m >= 0.5f; });
    if (nMasked == 0 || size_t(nMasked) == V)
        return 0;

    int64_t top = 0;
    for (int w : src.groups)
        top = std::max<int64_t>(top, w & kGroupMask);
    // A new id past the id bits would read as hidden.
    if (top + 1 > kGroupMask)
        return 0;
    const int G = int(top + 1);

    const int64_t F = int64_t(src.faces.size());
    // One byte per face, so threads can write neighbouring entries without sharing a word as
    // vector<bool> would.
    std::vector<uint8_t> cut(size_t(F), 0);
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t f = 0; f < F; ++f)
    {
        const Face& q = src.faces[size_t(f)];
        const int n = Mesh::cornerCount(q);
        int on = 0;
        for (int k = 0; k < n; ++k)
            on += masked(q[size_t(k)]);
        cut[size_t(f)] = on > 0 && on < n;
    }

    Mesh out;
    // All source points keep their numbers and new ones are appended, so uncut faces can be copied
    // as they are.
    out.positions = src.positions;
    out.colors = src.colors;
    out.mask = src.mask;
    Mesh scratch;
    std::vector<int> pieces(size_t(F), 1), pieceStart(size_t(F), 0);
    std::unordered_map<uint64_t, int> edgePoint;
    std::vector<int> poly, isNew, partA, partB;
    int made = 0;
    for (int64_t f = 0; f < F; ++f)
    {
        if (!cut[size_t(f)])
            continue;
        const Face& q = src.faces[size_t(f)];
        const int n = Mesh::cornerCount(q);
        poly.clear();
        isNew.clear();
        for (int k = 0; k < n; ++k)
        {
            const int a = q[size_t(k)], b = q[size_t((k + 1) % n)];
            poly.push_back(a);
            isNew.push_back(0);
            if (masked(a) == masked(b))
                continue;
            // The smaller index goes first, so both faces of an edge find the same point whichever
            // way they walk it: 7 to 3 and 3 to 7 share one key. Separate points would open a
            // crack along the cut.
            const uint64_t key = (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b));
            auto it = edgePoint.find(key);
            if (it == edgePoint.end())
            {
                const float ma = mask[size_t(a)], mb = mask[size_t(b)];
                // Where the mask reaches 0.5 between a and b: 0.2 and 0.8 give 0.3 / 0.6 = 0.5.
                // The ends lie on different sides, so the divisor is not zero.
                const float tt = std::clamp((0.5f - ma) / (mb - ma), 0.0f, 1.0f);
                out.positions.push_back(src.positions[size_t(a)] + (src.positions[size_t(b)] - src.positions[size_t(a)]) * tt);
                out.colors.push_back(src.colors[size_t(a)] + (src.colors[size_t(b)] - src.colors[size_t(a)]) * tt);
                out.mask.push_back(0.5f);
                it = edgePoint.emplace(key, int(out.positions.size()) - 1).first;
                ++made;
            }
            poly.push_back(it->second);
            isNew.push_back(1);
        }
        const int word = src.groups[size_t(f)];
        const int hidden = word & kHiddenBit;
        const int old = word & kGroupMask;
        const int before = int(scratch.faces.size());
        pieceStart[size_t(f)] = before;
        std::vector<int> at;
        for (size_t i = 0; i < poly.size(); ++i)
            if (isNew[i])
                at.push_back(int(i));
        // The first original corner decides for the whole part, since a cut between two crossings
        // leaves its old corners on one side. New points are skipped: `masked` reads the source
        // mask, which has no entry for them.
        const auto partWord = [&](const std::vector<int>& part, const std::vector<int>& fresh) {
            for (size_t i = 0; i < part.size(); ++i)
                if (!fresh[i])
                    return (masked(part[i]) ? G : old) | hidden;
            return old | hidden;
        };
        if (at.size() == 2)
        {
            const size_t k0 = size_t(at[0]), k1 = size_t(at[1]);
            std::vector<int> newA, newB;
            // Both parts keep both new points, and partB wraps past the end. With only corner a of
            // quad a b c d masked, poly is a n0 b c d n1: partA is n0 b c d n1 and partB is n1 a
            // n0.
            partA.assign(poly.begin() + std::ptrdiff_t(k0), poly.begin() + std::ptrdiff_t(k1) + 1);
            newA.assign(isNew.begin() + std::ptrdiff_t(k0), isNew.begin() + std::ptrdiff_t(k1) + 1);
            partB.assign(poly.begin() + std::ptrdiff_t(k1), poly.end());
            newB.assign(isNew.begin() + std::ptrdiff_t(k1), isNew.end());
            partB.insert(partB.end(), poly.begin(), poly.begin() + std::ptrdiff_t(k0) + 1);
            newB.insert(newB.end(), isNew.begin(), isNew.begin() + std::ptrdiff_t(k0) + 1);
            emitPoly(scratch, partA, partWord(partA, newA));
            emitPoly(scratch, partB, partWord(partB, newB));
        }
        else
        {
            // Four crossings mean that opposite corners are masked. The polygon is not divided
            // between the sides; its average picks one group: masks 1, 0, 1, 0 with four new
            // points give 4 / 8 = 0.5, hence G.
            float sum = 0;
            for (size_t i = 0; i < poly.size(); ++i)
                sum += isNew[i] ? 0.5f : mask[size_t(poly[i])];
            emitPoly(scratch, poly, (sum / float(poly.size()) >= 0.5f ? G : old) | hidden);
        }
        // Measured from the growth of scratch, because one part can have more than four corners
        // and need several faces.
        pieces[size_t(f)] = int(scratch.faces.size()) - before;
    }
    // Masked and unmasked points may share no edge, as in separate shells; then nothing was cut.
    if (made == 0)
        return 0;

    std::vector<int> offset;
    const int T = sumBefore(F, [&pieces](int64_t f) { return pieces[size_t(f)]; }, offset);
    out.faces.resize(size_t(T));
    out.groups.resize(size_t(T));
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t f = 0; f < F; ++f)
    {
        const size_t to = size_t(offset[size_t(f)]);
        if (!cut[size_t(f)])
        {
            const Face& q = src.faces[size_t(f)];
            const int word = src.groups[size_t(f)];
            out.faces[to] = q;
            // An uncut face has all its corners on one side, so the first one speaks for all. The
            // hidden flag is carried over.
            out.groups[to] = (masked(q[0]) ? G : word & kGroupMask) | (word & kHiddenBit);
            continue;
        }
        for (int i = 0; i < pieces[size_t(f)]; ++i)
        {
            out.faces[to + size_t(i)] = scratch.faces[size_t(pieceStart[size_t(f)] + i)];
            out.groups[to + size_t(i)] = scratch.groups[size_t(pieceStart[size_t(f)] + i)];
        }
    }
    out.name = level.name;
    out.xf = level.xf;
    out.ensureAttributes();
    out.topologyChanged();
    return replaceMesh(std::move(out), "Edgeloop Masked Border") ? made : 0;
}
