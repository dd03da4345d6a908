// The polygon mesh every part edits: attribute arrays, adjacency tables,
// vertex normals and a face BVH with ray and proximity queries.
//
// Faces are triangles or quads with corners listed counter-clockwise seen from
// the side the normal points to; a quad splits into (0, 1, 2) and (0, 2, 3)
// wherever triangles are needed.
//
// Update protocol:
//   moved points        -> pointsMoved(points), or computeNormals(points), then refitAround(points) or refitBVH()
//   changed faces       -> topologyChanged()
//   local refinement    -> patchTopology(faces), and compactTopology() at the end
//   turned corner lists -> cornersTurned(faces) (same corners, another first one)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/math.h"
#include "core/no_init.h"
#include "core/ray_tree.h"

// Four corner indices; the fourth is -1 for a triangle.
using Face = std::array<int, 4>;
// Texture coordinates of a face's four corners (the fourth unused on a triangle).
using FaceUV = std::array<vec2, 4>;

// Bit 30 of a face's group word: the face is hidden.
constexpr int kHiddenBit = 1 << 30;
// Bits 0..29 of a face's group word: the polygroup id.
constexpr int kGroupMask = kHiddenBit - 1;

// A read-only run of ints inside a mesh's adjacency storage. Valid until the
// mesh's adjacency is next rebuilt or patched.
struct IdxSpan
{
    const int* begin = nullptr;
    const int* end = nullptr;

    size_t size() const { return size_t(end - begin); }
    bool empty() const { return begin == end; }
    int operator[](size_t i) const { return begin[i]; }
};

// One node of the face BVH. A leaf has left < 0; its faces are
// leafFaces[first .. first + count) followed by leafExtra[extra] when extra >= 0.
struct BVHNode
{
    vec3 lo;
    vec3 hi;
    int left = -1;
    int right = -1;
    int first = 0;
    int count = 0;
    int extra = -1;
};

// Both child boxes of one inner BVH node in one cache line, for the query
// walks. A child reference r >= 0 names the child's pair; r < 0 names the
// leaf block that starts at BVHPack::words[~r].
struct alignas(64) BVHPair
{
    float lox[2], loy[2], loz[2];
    float hix[2], hiy[2], hiz[2];
    int ref[2];
    int span[2];  // pairs to load ahead at an inner child's reference (0 for none)
};

// The query copy of the face BVH, derived from bvhNodes: inner nodes as
// pairs, and per leaf one block of words that holds its faces' corners and a
// copy of their points, so a walk reads a leaf in one sequential run.
//
// Block: [leaf node] [face count | point count << 16] [box] [corners] [points] [point ids]
//   box:     the leaf's box as bvhNodes holds it, lo then hi (6 floats);
//   corners: per face 4 local point slots, one byte each (0xff: no fourth),
//            or two bytes each (0xffff) when the block has over 254 points;
//   points:  3 floats per point, in the order of first use by the faces;
//   ids:     the point index of each slot; bit 31 set in the one leaf that a
//            walk visiting right subtrees first reaches first among the
//            leaves holding the point.
// Faces are the leaf's run followed by its extra list. Builds, refits and
// patching keep it current; queries use it only while packCurrent() holds, and
// walk bvhNodes otherwise.
struct BVHPack
{
    std::vector<BVHPair, NoInitAllocator<BVHPair>> pairs;
    std::vector<uint32_t, NoInitAllocator<uint32_t>> words;
    std::vector<int> slot;  // per node: 2 * pair + side holding its box; -1 for the root
    int rootRef = 0;
    size_t faces = 0;    // face count the blocks were made for
    size_t nodes = 0;    // node count the pairs were made for
    size_t points = 0;   // one past the largest point id in the blocks
    size_t garbage = 0;  // words of blocks no longer referenced
};

// Result of Mesh::raycast.
struct MeshHit
{
    bool hit = false;
    float t = 1e30f;  // ray parameter of the nearest hit
    int face = -1;
    vec3 point;
    vec3 normal;
};

struct Mesh
{
    // Per point.
    std::vector<vec3> positions;
    std::vector<vec3> normals;
    std::vector<vec3> colors;  // RGB 0..1; added entries white
    std::vector<float> mask;   // 0 free .. 1 masked; added entries 0
    std::vector<float> light;  // baked light; empty when the mesh has none
    // Per face.
    std::vector<Face> faces;
    std::vector<int> groups;            // polygroup id in bits 0..29, hidden flag in bit 30
    std::vector<uint8_t> creases;       // bit i: side from corner i to the next; may be empty
    std::vector<FaceUV> uvs;            // may be empty
    std::string name = "Mesh";
    mat4 xf;                            // placement of the mesh; identity by default

    // Derived: packed adjacency (offsets + items) and per-point overflow lists.
    std::vector<int> vertFaceStart, vertFaces;
    std::vector<int> vertNbrStart, vertNbrs;
    std::vector<int> overflowSlot;  // per point: -1 packed, else slot
    std::vector<std::vector<int>> overflowFaces, overflowNbrs;

    // Derived: face BVH.
    std::vector<BVHNode> bvhNodes;  // root is node 0; empty = no BVH
    std::vector<int> faceLeaf;      // per face: its leaf, -1 none
    std::vector<int> nodeParent;    // per node: parent, -1 for the root
    std::vector<std::vector<int>> leafExtra;
    size_t patchedFaces = 0;
    std::vector<int> leafFaces;     // Morton-ordered face indices the leaves index
    BVHPack bvhPack;                // query copy of the tree; see BVHPack
    RayTree rayTree;                // ray tree over the BVH's leaves; see core/ray_tree.h

    // Query scratch (written by const queries; see verticesInSphere).
    mutable std::vector<int32_t> visitStamp;
    mutable int32_t stamp = 0;
    mutable std::vector<int> walkStack;

    Mesh() = default;
    // Copies carry every field, derived data included; large meshes copy
    // their arrays side by side.
    Mesh(const Mesh& o) { *this = o; }
    Mesh(Mesh&&) = default;
    Mesh& operator=(const Mesh& o);
    Mesh& operator=(Mesh&&) = default;

    size_t vertexCount() const { return positions.size(); }
    size_t faceCount() const { return faces.size(); }
    static int cornerCount(const Face& f) { return f[3] < 0 ? 3 : 4; }

    // --- building ---
    int addVertex(vec3 p);
    void addFace(int a, int b, int c, int d, int group);
    // Empties points, faces and their attributes, keeping light, uvs and name
    // (readers refill the mesh and call topologyChanged()).
    void clear();
    // Trims or pads colours (white), mask (0) and groups (0) to one entry per
    // element; empties creases and uvs whose count differs from F.
    void ensureAttributes();
    // Frees all derived data: the mesh then answers as never built.
    void dropDerived();

    // --- per-face and whole-mesh queries (indices must be valid) ---
    vec3 faceNormal(int f) const;
    vec3 faceCenter(int f) const;
    void bounds(vec3& lo, vec3& hi) const;
    size_t triCount() const;
    void triangles(std::vector<uint32_t>& out) const;
    bool anyHidden() const;
    uint64_t hiddenCount() const;
    bool isHidden(int f) const { return size_t(f) < groups.size() && (groups[size_t(f)] & kHiddenBit) != 0; }

    // --- adjacency ---
    // Inline: called once per point per pass by the dab loops.
    IdxSpan facesOf(int v) const
    {
        return spanOf(v, vertFaceStart, vertFaces, overflowFaces);
    }
    IdxSpan neighbours(int v) const
    {
        return spanOf(v, vertNbrStart, vertNbrs, overflowNbrs);
    }
    // Point v's run in a packed table (start + items) or its overflow list.
    IdxSpan spanOf(int v, const std::vector<int>& start, const std::vector<int>& items,
                   const std::vector<std::vector<int>>& overflow) const
    {
        if (v < 0 || size_t(v) >= overflowSlot.size())
            return {};
        const int s = overflowSlot[size_t(v)];
        if (s >= 0)
        {
            const std::vector<int>& l = overflow[size_t(s)];
            return {l.data(), l.data() + l.size()};
        }
        if (size_t(v) + 1 >= start.size())
            return {};
        const int* base = items.data();
        return {base + start[size_t(v)], base + start[size_t(v) + 1]};
    }
    void buildAdjacency();
    bool adjacencyCurrent() const { return !positions.empty() && overflowSlot.size() == positions.size(); }

    // --- normals ---
    void computeNormals();
    void computeNormals(const std::vector<int>& verts);
    void computeNormals(const std::vector<int>& verts, std::vector<int>& folded);
    // After the listed points moved: the normals of those points, of their
    // neighbours and of the far corners of quads split through them (all
    // shade from the moved points), then refitAround.
    void pointsMoved(const std::vector<int>& points);

    // --- boundary ---
    std::vector<std::vector<int>> boundaryLoops() const;

    // --- BVH ---
    void buildBVH();
    void dropBVH();
    void refitBVH();
    void refitNode(int node, int depth);
    // A leaf's box from its faces, or a node's (a leaf just split) from its
    // children's; then the boxes above it.
    void refitLeaf(int leaf);
    void refitAround(const std::vector<int>& points);
    int leafFor(vec3 p) const;
    // Splits a leaf into a subtree; a current pack follows unless `repack`
    // is false (the caller repacks the node itself).
    void splitLeaf(int leaf, bool repack = true);
    int buildList(std::vector<int>& list, int first, int count, std::vector<vec3>& centroids, int parent);
    bool hasBVH() const { return !bvhNodes.empty(); }
    // Remakes bvhPack from the tree, the faces and the points.
    void packBVH();
    // True when bvhPack describes the current tree, faces and points.
    bool packCurrent() const
    {
        return !bvhPack.words.empty() && bvhPack.nodes == bvhNodes.size() && bvhPack.faces == faces.size() &&
               bvhPack.points <= positions.size();
    }
    // True when rayTree answers rays for the current pack.
    bool rayCurrent() const
    {
        return packCurrent() && !rayTree.nodes.empty() && rayTree.packWords == bvhPack.words.size() &&
               rayTree.faces == faces.size();
    }

    // --- spatial queries ---
    void faceBounds(int f, vec3& lo, vec3& hi) const;
    MeshHit raycast(const Ray& ray) const;
    vec3 closestPoint(vec3 p, vec3* normal = nullptr, int* face = nullptr) const;
    vec3 closestPointFacing(vec3 p, vec3 dir, float minDot, vec3* normal = nullptr) const;
    void verticesInSphere(vec3 c, float r, std::vector<int>& out) const;
    void facesNear(vec3 c, float r, std::vector<int>& out) const;

    // --- update protocol ---
    void topologyChanged();
    void patchTopology(const std::vector<int>& faces);
    // Room for `points` more points and `faces` more faces in the arrays that
    // patching appends to (attributes, adjacency slots, leaves, the pack),
    // grown by half at least and copied on several threads; arrays with room
    // enough are left alone.
    void reserveGrowth(size_t points, size_t faces);
    void compactTopology();
    // The listed faces had their corner lists turned in place (same corners,
    // same adjacency): the BVH query pack learns their new order.
    void cornersTurned(const std::vector<int>& faces);
};

// Fills the packed point-to-face table (offsets + items) for V points: each
// point's faces in face order, a face once for each of its corners on the
// point. Every corner must lie within the points.
void pointFaces(int V, const std::vector<Face>& faces, std::vector<int>& faceStart, std::vector<int>& faceItems);
// Fills packed face and neighbour tables (offsets + items) for V points.
void packAdjacency(int vertexCount, const std::vector<Face>& faces, std::vector<int>& faceStart,
                   std::vector<int>& faceItems, std::vector<int>& nbrStart, std::vector<int>& nbrItems);

// Unit face normal weighted by the interior angle at corner a of the triangle
// (a, b, c); zero for a degenerate triangle.
vec3 triCorner(vec3 a, vec3 b, vec3 c);
// The contribution of face `f` to the normal of its corner k (quads split 0-2).
vec3 cornerNormal(const std::vector<vec3>& positions, const Face& f, int k);

// Chains open sides (from, to in their face's winding) into border loops,
// each walked from the end of a side to its start; loops of fewer than three
// points are dropped. Sorts `sides`.
std::vector<std::vector<int>> chainSides(std::vector<std::pair<int, int>>& sides);

// Ray-triangle test, either side; true when hit at a parameter above 1e-6.
bool rayTriangle(const Ray& ray, vec3 a, vec3 b, vec3 c, float& t);
// Closest point of triangle (a, b, c) to p.
vec3 closestOnTriangle(vec3 p, vec3 a, vec3 b, vec3 c);
