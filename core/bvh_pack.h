// Leaf blocks of a BVHPack (see core/mesh.h): reading and writing helpers
// shared by the build, the refit, the patching and the queries.
#pragma once

#include <cstring>

#include "core/mesh.h"

namespace bvhpack {

// Points a block may hold with one-byte corner slots (0xff marks no corner).
constexpr uint32_t kNarrowMax = 254;
// Faces and points a block can record.
constexpr size_t kBlockMax = 0xffff;
// Bit 31 of a point id in a block: this leaf is the first in a walk that
// visits right subtrees first among the leaves holding the point.
constexpr uint32_t kOwnBit = 0x80000000u;
constexpr uint32_t kIdMask = 0x7fffffffu;
// Words before a block's corners: leaf, counts and the leaf's box.
constexpr size_t kHeadWords = 8;

inline uint32_t faceCount(const uint32_t* b) { return b[1] & 0xffffu; }
inline uint32_t pointCount(const uint32_t* b) { return b[1] >> 16; }
inline size_t cornerWords(uint32_t nf, uint32_t np) { return np > kNarrowMax ? 2 * size_t(nf) : size_t(nf); }
inline size_t blockWords(uint32_t nf, uint32_t np) { return kHeadWords + cornerWords(nf, np) + 4 * size_t(np); }
inline size_t blockWords(const uint32_t* b) { return blockWords(faceCount(b), pointCount(b)); }
inline size_t pointOffset(const uint32_t* b) { return kHeadWords + cornerWords(faceCount(b), pointCount(b)); }
inline size_t idOffset(const uint32_t* b) { return pointOffset(b) + 3 * size_t(pointCount(b)); }

inline vec3 loadPoint(const uint32_t* w)
{
    float f[3];
    std::memcpy(f, w, sizeof f);
    return vec3(f[0], f[1], f[2]);
}

inline void storePoint(uint32_t* w, vec3 v)
{
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(w, f, sizeof f);
}

// The leaf box a block records.
inline vec3 blockLo(const uint32_t* b) { return loadPoint(b + 2); }
inline vec3 blockHi(const uint32_t* b) { return loadPoint(b + 5); }

// Calls fn(i, c0, c1, c2, c3) with the local point slots of every face of
// block b in order; c3 is -1 for a triangle.
template <class Fn>
inline void forFaces(const uint32_t* b, Fn&& fn)
{
    const uint32_t nf = faceCount(b);
    const uint32_t* cw = b + kHeadWords;
    if (pointCount(b) > kNarrowMax)
    {
        for (uint32_t i = 0; i < nf; ++i)
        {
            const uint32_t w0 = cw[2 * i], w1 = cw[2 * i + 1];
            const uint32_t d = w1 >> 16;
            fn(i, int(w0 & 0xffffu), int(w0 >> 16), int(w1 & 0xffffu), d == 0xffffu ? -1 : int(d));
        }
        return;
    }
    for (uint32_t i = 0; i < nf; ++i)
    {
        const uint32_t w = cw[i];
        const uint32_t d = w >> 24;
        fn(i, int(w & 0xffu), int((w >> 8) & 0xffu), int((w >> 16) & 0xffu), d == 0xffu ? -1 : int(d));
    }
}

// Local point slots of face i of block b; s[3] is -1 for a triangle.
inline void faceSlots(const uint32_t* b, uint32_t i, int s[4])
{
    const uint32_t* cw = b + kHeadWords;
    if (pointCount(b) > kNarrowMax)
    {
        const uint32_t w0 = cw[2 * i], w1 = cw[2 * i + 1];
        const uint32_t d = w1 >> 16;
        s[0] = int(w0 & 0xffffu);
        s[1] = int(w0 >> 16);
        s[2] = int(w1 & 0xffffu);
        s[3] = d == 0xffffu ? -1 : int(d);
        return;
    }
    const uint32_t w = cw[i];
    const uint32_t d = w >> 24;
    s[0] = int(w & 0xffu);
    s[1] = int((w >> 8) & 0xffu);
    s[2] = int((w >> 16) & 0xffu);
    s[3] = d == 0xffu ? -1 : int(d);
}

// Face i of block b: the leaf's run first, then its extra list.
inline int faceId(const Mesh& m, const uint32_t* b, uint32_t i)
{
    const BVHNode& n = m.bvhNodes[b[0]];
    if (int(i) < n.count)
        return m.leafFaces[size_t(n.first) + i];
    return m.leafExtra[size_t(n.extra)][i - uint32_t(n.count)];
}

// The reference to node k's pair or block.
inline int refOf(const BVHPack& pk, int k)
{
    const int s = pk.slot[size_t(k)];
    return s < 0 ? pk.rootRef : pk.pairs[size_t(s >> 1)].ref[s & 1];
}

// Copies node k's box from the tree into the pair that holds it (the root's
// box stays in bvhNodes only).
inline void storeBox(BVHPack& pk, const BVHNode& n, int k)
{
    const int s = pk.slot[size_t(k)];
    if (s < 0)
        return;
    BVHPair& q = pk.pairs[size_t(s >> 1)];
    const int i = s & 1;
    q.lox[i] = n.lo.x;
    q.loy[i] = n.lo.y;
    q.loz[i] = n.lo.z;
    q.hix[i] = n.hi.x;
    q.hiy[i] = n.hi.y;
    q.hiz[i] = n.hi.z;
}

// Lifts nodes a and b, of different subtrees, to the two children of their
// lowest common node.
void liftToSiblings(const Mesh& m, int& a, int& b);

// True when leaf a comes before leaf b in a walk that visits right
// subtrees before left ones.
bool walkedBefore(const Mesh& m, int a, int b);

// Empties the pack (no longer current) and keeps its storage.
void invalidate(BVHPack& pk);

// Recomputes the point copies of leaf k's block from the mesh points and
// returns their box (the leaf's box: every corner of every face).
void refreshBlock(Mesh& m, int k, vec3& lo, vec3& hi);

// Replaces the pairs and blocks under node k by new ones appended at the
// end (node k's own box slot stays). The pack must otherwise be current.
void repackNode(Mesh& m, int k);

// repackNode for each listed node in turn, with the owner marks made once
// over all the new blocks.
void repackNodes(Mesh& m, const std::vector<int>& ks);

// Rebuilt blocks leave their old words behind; remakes the whole pack once
// they outweigh the live ones.
void trimGarbage(Mesh& m);

// Lays leaf k's block out again in place for its faces' present corner
// order (the same faces and corners, turned): corners, point order and ids
// as a fresh pack would have them, point copies and owner marks kept.
void relayBlock(Mesh& m, int k);

}  // namespace bvhpack
