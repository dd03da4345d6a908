// Crease tags of the active level: tagging by rule, untagging and counting.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ops/loop_split.h"
#include "scene/scene.h"

namespace {

// Adds, removes and counts crease tags, held as one byte per face in which bit k marks the edge at
// corner k. Both edits work on a copy of the bytes and count the changed bits; only if there are
// any do they take an undo step and install the copy. Tags belong to a face's side of an edge, so
// an edge tagged from both its faces counts twice.
constexpr int64_t kChunk = 4096;
// Drops the hidden bit, so that a hidden and a shown face of one polygroup compare as equal.
constexpr int kWordMask = ~kHiddenBit;

int bitCount(uint8_t b) { return (b & 1) + ((b >> 1) & 1) + ((b >> 2) & 1) + ((b >> 3) & 1); }

}  // namespace

// Mode 0 tags shown faces where they meet hidden ones, 1 all edges of shown faces, 2 edges at
// least as sharp as degrees, 3 polygroup borders. Modes 2 and 3 include hidden faces.
int Scene::creaseEdges(int mode, float degrees)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || mode < 0 || mode > 3)
        return 0;
    Mesh& m = t->mesh();
    if (m.faces.empty())
        return 0;
    m.ensureAttributes();
    if (!m.adjacencyCurrent())
        m.buildAdjacency();
    const int64_t F = int64_t(m.faces.size());
    // Existing tags are kept and added to; an array that does not match the faces counts as no
    // tags.
    std::vector<uint8_t> W = m.creases.size() == m.faces.size() ? m.creases : std::vector<uint8_t>(size_t(F), 0);
    std::vector<vec3> normal;
    if (mode == 2)
    {
        normal.resize(size_t(F));
#pragma omp parallel for schedule(static, kChunk)
        for (int64_t f = 0; f < F; ++f)
            normal[size_t(f)] = m.faceNormal(int(f));
    }
    // A little slack keeps an edge that lies right at the limit from being lost to rounding: 90
    // becomes 89.999.
    const float limit = degrees - 0.001f;
    int64_t count = 0;
#pragma omp parallel for schedule(static, kChunk) reduction(+ : count)
    for (int64_t f = 0; f < F; ++f)
    {
        const int n = Mesh::cornerCount(m.faces[size_t(f)]);
        const bool shown = !m.isHidden(int(f));
        uint8_t b = W[size_t(f)];
        for (int k = 0; k < n; ++k)
        {
            if (b & (1 << k))
                continue;
            bool set = false;
            if (mode == 1)
                set = shown;
            else if (mode != 0 || shown)
            {
                // An edge without a face on the other side gives a negative index and is tagged in
                // mode 1 only.
                const int g = otherFace(otherSide(m, int(f), k));
                if (g < 0)
                    continue;
                if (mode == 0)
                    set = m.isHidden(g);
                else if (mode == 2)
                {
                    // Rounding can carry the product just past 1, where acos would return NaN.
                    // Perpendicular normals give 0, which is 90 degrees.
                    const float c = std::clamp(dot(normal[size_t(g)], normal[size_t(f)]), -1.0f, 1.0f);
                    set = std::acos(c) * 180.0f / 3.14159265358979f >= limit;
                }
                else
                    set = (m.groups[size_t(f)] & kWordMask) != (m.groups[size_t(g)] & kWordMask);
            }
            if (set)
            {
                b = uint8_t(b | (1 << k));
                ++count;
            }
        }
        W[size_t(f)] = b;
    }
    if (count == 0)
        return 0;
    // Must come before the new bytes go in, so that the step holds the old tags.
    snapshotTool("Crease");
    t->mesh().creases = std::move(W);
    t->markAllChanged();
    return int(std::min<int64_t>(count, INT32_MAX));
}

// The modes differ from those of creaseEdges: 0 clears the tags of shown faces, 1 all tags, 2
// those on polygroup borders.
int Scene::uncreaseEdges(int mode)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || mode < 0 || mode > 2)
        return 0;
    Mesh& m = t->mesh();
    if (m.faces.empty() || m.creases.size() != m.faces.size())
        return 0;
    m.ensureAttributes();
    if (mode == 2 && !m.adjacencyCurrent())
        m.buildAdjacency();
    const int64_t F = int64_t(m.faces.size());
    std::vector<uint8_t> W = m.creases;
    int64_t count = 0, left = 0;
#pragma omp parallel for schedule(static, kChunk) reduction(+ : count, left)
    for (int64_t f = 0; f < F; ++f)
    {
        uint8_t b = W[size_t(f)];
        if (b != 0)
        {
            const int n = Mesh::cornerCount(m.faces[size_t(f)]);
            for (int k = 0; k < n; ++k)
            {
                if (!(b & (1 << k)))
                    continue;
                bool clear = mode == 1 || (mode == 0 && !m.isHidden(int(f)));
                if (mode == 2)
                {
                    const int g = otherFace(otherSide(m, int(f), k));
                    // A tag on an open edge stays, since no second group borders it.
                    clear = g >= 0 && (m.groups[size_t(f)] & kWordMask) != (m.groups[size_t(g)] & kWordMask);
                }
                if (clear)
                {
                    b = uint8_t(b & ~(1 << k));
                    ++count;
                }
            }
            W[size_t(f)] = b;
        }
        // Counts the faces that still carry a tag. When none do, the array is released below, and
        // an empty array reads as no creases in all three methods.
        left += b != 0;
    }
    if (count == 0)
        return 0;
    snapshotTool("Uncrease");
    if (left > 0)
        t->mesh().creases = std::move(W);
    else
        std::vector<uint8_t>().swap(t->mesh().creases);
    t->markAllChanged();
    return int(std::min<int64_t>(count, INT32_MAX));
}

// Adds up the set bits: bytes 3 and 8 give 2 + 1 = 3.
int Scene::creaseCount() const
{
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    if (m.faces.empty() || m.creases.size() != m.faces.size())
        return 0;
    const int64_t F = int64_t(m.faces.size());
    int64_t count = 0;
#pragma omp parallel for schedule(static, kChunk) reduction(+ : count) if (F > kChunk)
    for (int64_t f = 0; f < F; ++f)
        count += bitCount(m.creases[size_t(f)]);
    return int(std::min<int64_t>(count, INT32_MAX));
}
