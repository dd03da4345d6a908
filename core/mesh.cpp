/*
 * Holds the mesh's basic operations: a full copy, appending and clearing elements, and queries
 * that scan points, faces or group words. Points and faces are appended raw; ensureAttributes
 * later brings the per-element arrays to matching length, and topologyChanged runs it before
 * rebuilding adjacency, normals and the BVH. Until then the derived tables do not describe
 * appended elements. The copy, the bounding box and the hidden-face scan share large arrays among
 * OpenMP threads and stay on one thread for small ones.
 */
#include "core/mesh.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

Mesh& Mesh::operator=(const Mesh& o)
{
    // Needed for more than speed: the chunks below are cleared before they are copied, so a
    // self-copy would empty its own source.
    if (this == &o)
        return *this;
    // Every field is listed here; the size check catches a field added to the
    // record but not to the copy.
    static_assert(sizeof(Mesh) == 912, "copy every Mesh field in Mesh::operator=");
    name = o.name;
    xf = o.xf;
    patchedFaces = o.patchedFaces;
    stamp = o.stamp;
    bvhPack.rootRef = o.bvhPack.rootRef;
    bvhPack.faces = o.bvhPack.faces;
    bvhPack.nodes = o.bvhPack.nodes;
    bvhPack.points = o.bvhPack.points;
    bvhPack.garbage = o.bvhPack.garbage;
    static_assert(sizeof(BVHPack) == 112, "copy every BVHPack field in Mesh::operator=");
    rayTree.packWords = o.rayTree.packWords;
    rayTree.faces = o.rayTree.faces;
    static_assert(sizeof(RayTree) == 136, "copy every RayTree field in Mesh::operator=");
    // Below this many points and faces together, the region runs on one thread and the tasks
    // simply execute there.
    const bool large = o.positions.size() + o.faces.size() > 200000;
#pragma omp parallel if (large)
#pragma omp single
    {
#pragma omp task
        // One thread creates the tasks and the team runs them in any order. Each task writes
        // fields no other task touches, so they need no locks; the barrier ending the single block
        // waits for them all before the function returns.
        positions = o.positions;
#pragma omp task
        normals = o.normals;
#pragma omp task
        colors = o.colors;
#pragma omp task
        {
            mask = o.mask;
            light = o.light;
        }
#pragma omp task
        faces = o.faces;
#pragma omp task
        {
            groups = o.groups;
            creases = o.creases;
            uvs = o.uvs;
        }
#pragma omp task
        {
            vertFaceStart = o.vertFaceStart;
            vertNbrStart = o.vertNbrStart;
        }
#pragma omp task
        vertFaces = o.vertFaces;
#pragma omp task
        vertNbrs = o.vertNbrs;
#pragma omp task
        {
            overflowSlot = o.overflowSlot;
            overflowFaces = o.overflowFaces;
            overflowNbrs = o.overflowNbrs;
        }
#pragma omp task
        {
            bvhNodes = o.bvhNodes;
            nodeParent = o.nodeParent;
            leafExtra = o.leafExtra;
        }
#pragma omp task
        {
            faceLeaf = o.faceLeaf;
            leafFaces = o.leafFaces;
        }
#pragma omp task
        bvhPack.words = o.bvhPack.words;
#pragma omp task
        {
            bvhPack.pairs = o.bvhPack.pairs;
            bvhPack.slot = o.bvhPack.slot;
        }
#pragma omp task
        {
            rayTree.nodes = o.rayTree.nodes;
            rayTree.laneStart = o.rayTree.laneStart;
            rayTree.lanes = o.rayTree.lanes;
            rayTree.laneChunk = o.rayTree.laneChunk;
        }
        // The chunks, the largest array, in parts side by side.
        rayTree.chunks.clear();
        // Sized by the creating thread before any copy task exists, so the tasks write into
        // storage that no longer moves. Clearing first means a growing resize has no old chunks to
        // carry over.
        rayTree.chunks.resize(o.rayTree.chunks.size());
        const size_t parts = large ? 8 : 1, n = o.rayTree.chunks.size();
        // Neighbouring parts share a bound, so nothing is skipped or copied twice: with n = 10 and
        // 8 parts, part 2 covers [2, 3) and part 3 covers [3, 5).
        for (size_t i = 0; i < parts; ++i)
        {
#pragma omp task firstprivate(i)
            std::copy(o.rayTree.chunks.begin() + long(i * n / parts), o.rayTree.chunks.begin() + long((i + 1) * n / parts),
                      rayTree.chunks.begin() + long(i * n / parts));
        }
#pragma omp task
        {
            visitStamp = o.visitStamp;
            walkStack = o.walkStack;
        }
    }
    return *this;
}

int Mesh::addVertex(vec3 p)
{
    // Only the position is appended; colours and mask get their entry from ensureAttributes.
    positions.push_back(p);
    return int(positions.size()) - 1;
}

void Mesh::addFace(int a, int b, int c, int d, int group)
{
    // Pass d = -1 for a triangle. Faces and groups grow in step, so the new group word belongs to
    // the new face only if both had equal length before.
    faces.push_back({a, b, c, d});
    groups.push_back(group);
}

void Mesh::clear()
{
    positions.clear();
    normals.clear();
    colors.clear();
    mask.clear();
    faces.clear();
    groups.clear();
    creases.clear();
    // With no overflow slots, spanOf returns an empty run for any point, so the packed adjacency
    // tables may keep their old contents here.
    overflowSlot.clear();
    overflowFaces.clear();
    overflowNbrs.clear();
    bvhNodes.clear();
    leafExtra.clear();
    faceLeaf.clear();
    nodeParent.clear();
    bvhPack = BVHPack();
    raytree::clear(rayTree);
    patchedFaces = 0;
}

void Mesh::ensureAttributes()
{
    // Resizing keeps existing entries and fills only added ones. Creases and uvs are optional, so
    // a count that differs from F empties them instead of padding.
    size_t V = positions.size(), F = faces.size();
    colors.resize(V, vec3(1, 1, 1));
    mask.resize(V, 0.0f);
    groups.resize(F, 0);
    if (!creases.empty() && creases.size() != F)
        creases.clear();
    if (!uvs.empty() && uvs.size() != F)
        uvs.clear();
}

template <class T>
static void release(std::vector<T>& v)
{
    // Swapping with an empty temporary hands the storage back at once; clear() would keep the
    // capacity.
    std::vector<T>().swap(v);
}

void Mesh::dropDerived()
{
    release(vertFaceStart);
    release(vertFaces);
    release(vertNbrStart);
    release(vertNbrs);
    release(overflowSlot);
    release(overflowFaces);
    release(overflowNbrs);
    dropBVH();
    release(visitStamp);
    patchedFaces = 0;
    stamp = 0;
}

vec3 Mesh::faceNormal(int fi) const
{
    const Face& f = faces[size_t(fi)];
    const vec3* p = positions.data();
    vec3 n;
    // A triangle uses two edges from corner 0, a quad its two diagonals, so all four corners count
    // even when they are not in one plane. For the square (0,0), (1,0), (1,1), (0,1) the diagonals
    // (1,1) and (-1,1) give z = 2, normalized to +z.
    if (f[3] < 0)
        n = cross(p[f[1]] - p[f[0]], p[f[2]] - p[f[0]]);
    else
        n = cross(p[f[2]] - p[f[0]], p[f[3]] - p[f[1]]);
    return normalize(n);
}

vec3 Mesh::faceCenter(int fi) const
{
    const Face& f = faces[size_t(fi)];
    const vec3* p = positions.data();
    // The mean of the corners, not the area centroid; the two can differ on an uneven quad.
    if (f[3] < 0)
        return (p[f[0]] + p[f[1]] + p[f[2]]) / 3.0f;
    return (p[f[0]] + p[f[1]] + p[f[2]] + p[f[3]]) / 4.0f;
}

namespace {

// The box of points [a, b) as a flat run of coordinates: twelve lanes (four
// points) at a time, so the compares become vector code. NaN coordinates
// are passed over; a coordinate with no number keeps +inf / -inf.
void boxOfRun(const vec3* p, size_t a, size_t b, float lo[3], float hi[3])
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float l[12], h[12];
    for (int k = 0; k < 12; ++k)
        l[k] = kInf, h[k] = -kInf;
    // Reads the points as consecutive floats, which relies on vec3 being exactly three packed
    // floats.
    const float* c = &p[a].x;
    size_t i = a;
    for (; i + 4 <= b; i += 4, c += 12)
        for (int k = 0; k < 12; ++k)
        {
            // The operand order matters: a comparison with NaN is false, so the running value is
            // kept.
            l[k] = c[k] < l[k] ? c[k] : l[k];
            h[k] = c[k] > h[k] ? c[k] : h[k];
        }
    // The last one to three points go into lanes 0 to 2.
    for (; i < b; ++i, c += 3)
        for (int k = 0; k < 3; ++k)
        {
            l[k] = c[k] < l[k] ? c[k] : l[k];
            h[k] = c[k] > h[k] ? c[k] : h[k];
        }
    for (int k = 0; k < 3; ++k)
    {
        // Lane k holds coordinate k % 3, so lanes k, k + 3, k + 6 and k + 9 fold into one.
        lo[k] = std::min({l[k], l[k + 3], l[k + 6], l[k + 9]});
        hi[k] = std::max({h[k], h[k + 3], h[k + 6], h[k + 9]});
    }
}

}  // namespace

void Mesh::bounds(vec3& lo, vec3& hi) const
{
    // A mesh without points reports a box from -1 to 1 rather than an inverted one.
    if (positions.empty())
    {
        lo = vec3(-1, -1, -1);
        hi = vec3(1, 1, 1);
        return;
    }
    const size_t n = positions.size();
    // Each thread takes the box of its share; the boxes unite in thread order.
    constexpr size_t kShare = size_t(1) << 16;
    // Gives each thread at least 65536 points: 200000 points allow three threads at most.
    const int teams = n > kShare ? std::max(1, std::min(omp_get_max_threads(), int(n / kShare))) : 1;
    // A part no thread fills (a region nested in another runs on one) is
    // an empty box.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<std::array<float, 6>> part(static_cast<size_t>(teams), {kInf, kInf, kInf, -kInf, -kInf, -kInf});
#pragma omp parallel num_threads(teams) if (teams > 1)
    {
        const int t = omp_get_thread_num(), T = omp_get_num_threads();
        // Shares follow the team size actually running, not the size requested, so a smaller team
        // still covers every point.
        const size_t a = n * size_t(t) / size_t(T), b = n * size_t(t + 1) / size_t(T);
        boxOfRun(positions.data(), a, b, &part[size_t(t)][0], &part[size_t(t)][3]);
    }
    float l[3], h[3];
    for (int k = 0; k < 3; ++k)
    {
        l[k] = part[0][size_t(k)];
        h[k] = part[0][size_t(k + 3)];
        for (size_t t = 1; t < part.size(); ++t)
        {
            l[k] = std::min(l[k], part[t][size_t(k)]);
            h[k] = std::max(h[k], part[t][size_t(k + 3)]);
        }
        // No number in this coordinate: NaN, as before.
        if (l[k] > h[k])
            l[k] = h[k] = std::numeric_limits<float>::quiet_NaN();
    }
    lo = vec3(l[0], l[1], l[2]);
    hi = vec3(h[0], h[1], h[2]);
}

size_t Mesh::triCount() const
{
    size_t n = 0;
    for (const Face& f : faces)
        n += f[3] < 0 ? 1 : 2;
    return n;
}

void Mesh::triangles(std::vector<uint32_t>& out) const
{
    out.clear();
    // The exact final size, so the loop never reallocates.
    out.reserve(3 * triCount());
    for (const Face& f : faces)
    {
        out.push_back(uint32_t(f[0]));
        out.push_back(uint32_t(f[1]));
        out.push_back(uint32_t(f[2]));
        // A quad {4, 5, 6, 7} yields 4, 5, 6 and 4, 6, 7. Hidden faces are included, and after the
        // first quad a triangle's position no longer equals its face index.
        if (f[3] >= 0)
        {
            out.push_back(uint32_t(f[0]));
            out.push_back(uint32_t(f[2]));
            out.push_back(uint32_t(f[3]));
        }
    }
}

bool Mesh::anyHidden() const
{
    // The flags of runs of 4096 faces are or-ed together (a loop the compiler
    // turns into vector code). The first runs are read here, so a hidden face
    // near the start answers at once; on big meshes the rest split over a
    // team whose threads stop once any of them has found one.
    constexpr size_t kRun = 4096;
    constexpr long kHead = 16;
    const int* g = groups.data();
    const size_t n = groups.size();
    // Rounds up, so 5000 faces make two runs, the second a partial one.
    const long runs = long((n + kRun - 1) / kRun);
    auto hiddenIn = [g, n](long r) {
        const size_t a = size_t(r) * kRun;
        int flags = 0;
        if (a + kRun <= n)
            for (size_t i = 0; i < kRun; ++i)
                flags |= g[a + i];
        else
            for (size_t i = a; i < n; ++i)
                flags |= g[i];
        return (flags & kHiddenBit) != 0;
    };
    // Up to 64 runs are all read here, leaving the parallel loop empty; beyond that only the first
    // 16 are.
    const long head = runs > 4 * kHead ? kHead : runs;
    for (long r = 0; r < head; ++r)
        if (hiddenIn(r))
            return true;
    // Relaxed order is enough: the flag guards no other data, and the barrier ending the loop
    // makes a store visible to the final load.
    std::atomic<bool> found{false};
#pragma omp parallel for schedule(static) if (runs > head)
    for (long r = head; r < runs; ++r)
        if (!found.load(std::memory_order_relaxed) && hiddenIn(r))
            found.store(true, std::memory_order_relaxed);
    return found.load();
}

uint64_t Mesh::hiddenCount() const
{
    uint64_t n = 0;
    for (int g : groups)
        n += (g & kHiddenBit) ? 1 : 0;
    return n;
}

void Mesh::topologyChanged()
{
    // Comes first so that the attribute arrays match the points and faces before the rebuilds.
    // buildAdjacency then resets every overflow slot, so facesOf and neighbours read the new
    // packed tables from there on.
    ensureAttributes();
    buildAdjacency();
    computeNormals();
    buildBVH();
}
