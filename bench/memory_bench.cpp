// Memory of the stroke benchmarks' scene (one subtool, the 4M-quad sphere)
// part by part, and of one whole-subtool undo step. Part sizes come from the
// arrays' capacities; the resident growth is the process's own count of
// touched pages before and after each stage.
#include <benchmark/benchmark.h>

#include "bench/bench_meshes.h"
#include "core/sysmem.h"
#include "scene/scene.h"
#include "scene/undo.h"

namespace {

// Measures a scene's memory in two ways: by adding up the capacities of the mesh's arrays, grouped
// by purpose, and by reading the process's resident size around each stage. The byte counters feed
// a per-group record, which is then published as MiB counters, first for the live mesh and then
// for the copy held by the undo step. Capacity is used rather than size because reserved room is
// allocated too.
template <class V>
double bytesOf(const V& v)
{
    return double(v.capacity()) * double(sizeof(typename V::value_type));
}

// Chosen over the template for nested vectors, which would count only the outer array. An outer
// capacity of 4 and one inner vector with room for 10 four-byte ints give four vector headers plus
// 40 bytes.
double bytesOf(const std::vector<std::vector<int>>& v)
{
    double n = double(v.capacity()) * double(sizeof(std::vector<int>));
    for (const std::vector<int>& x : v)
        n += bytesOf(x);
    return n;
}

struct MeshBytes
{
    double own = 0, normals = 0, adjacency = 0, bvh = 0, pack = 0, ray = 0, scratch = 0;
    double total() const { return own + normals + adjacency + bvh + pack + ray + scratch; }
};

MeshBytes meshBytes(const Mesh& m)
{
    MeshBytes b;
    b.own = bytesOf(m.positions) + bytesOf(m.colors) + bytesOf(m.mask) + bytesOf(m.light) + bytesOf(m.faces) +
            bytesOf(m.groups) + bytesOf(m.creases) + bytesOf(m.uvs);
    b.normals = bytesOf(m.normals);
    b.adjacency = bytesOf(m.vertFaceStart) + bytesOf(m.vertFaces) + bytesOf(m.vertNbrStart) + bytesOf(m.vertNbrs) +
                  bytesOf(m.overflowSlot) + bytesOf(m.overflowFaces) + bytesOf(m.overflowNbrs);
    b.bvh = bytesOf(m.bvhNodes) + bytesOf(m.faceLeaf) + bytesOf(m.nodeParent) + bytesOf(m.leafExtra) +
            bytesOf(m.leafFaces);
    b.pack = bytesOf(m.bvhPack.pairs) + bytesOf(m.bvhPack.words) + bytesOf(m.bvhPack.slot);
    b.ray = bytesOf(m.rayTree.nodes) + bytesOf(m.rayTree.laneStart) + bytesOf(m.rayTree.lanes) +
            bytesOf(m.rayTree.laneChunk) + bytesOf(m.rayTree.chunks);
    b.scratch = bytesOf(m.visitStamp) + bytesOf(m.walkStack);
    return b;
}

// The prefix keeps the two calls apart: without it the undo figures would overwrite the live
// mesh's counters of the same name.
void report(benchmark::State& state, const char* prefix, const MeshBytes& b)
{
    const std::string p(prefix);
    const double mb = 1.0 / 1048576.0;
    state.counters[p + "own_MiB"] = b.own * mb;
    state.counters[p + "normals_MiB"] = b.normals * mb;
    state.counters[p + "adjacency_MiB"] = b.adjacency * mb;
    state.counters[p + "bvh_MiB"] = b.bvh * mb;
    state.counters[p + "pack_MiB"] = b.pack * mb;
    state.counters[p + "raytree_MiB"] = b.ray * mb;
    state.counters[p + "scratch_MiB"] = b.scratch * mb;
    state.counters[p + "total_MiB"] = b.total() * mb;
}

void BM_MemoryScene4M(benchmark::State& state)
{
    const Mesh& base = benchmesh::sphere4M();
    const double mb = 1.0 / 1048576.0;
    for (auto _ : state)
    {
        const double r0 = double(residentBytes());
        auto* scene = new Scene();
        {
            // The working copy is moved into the scene and its scope ends before the next resident
            // reading, so that leftover local is not held while the scene is measured.
            Mesh m = base;
            m.topologyChanged();
            scene->reset(std::move(m));
        }
        const double r1 = double(residentBytes());
        scene->snapshotTool("Memory");
        const double r2 = double(residentBytes());
        const Mesh& live = scene->activeTool()->mesh();
        const MeshBytes b = meshBytes(live);
        report(state, "", b);
        state.counters["raytree_share_of_own"] = b.own > 0 ? b.ray / b.own : 0;
        state.counters["scene_resident_MiB"] = (r1 - r0) * mb;
        const UndoStep& step = *scene->undoStack.back();
        // A step may carry no tool copy or one without levels, and back() on an empty vector is
        // undefined; only the last level is itemised here.
        if (step.toolCopy && !step.toolCopy->levels.empty())
            report(state, "undo_", meshBytes(step.toolCopy->levels.back()));
        state.counters["undo_resident_MiB"] = (r2 - r1) * mb;
        state.counters["undo_counted_MiB"] = double(step.bytes()) * mb;
        state.counters["quads"] = double(live.faceCount());
        delete scene;
    }
}
// One iteration only, since pages the allocator keeps after the delete would make a second pass
// show too little growth.
BENCHMARK(BM_MemoryScene4M)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
