// MDD playback and import, and posable symmetry: one shown frame (blend,
// normals, refit) on the 1M-quad closed bumpy sphere, importing a 100-frame
// cache of the 98,304-quad sphere, and pairing the 1M-quad sphere made
// mirror-symmetric, with its BVH build (0) and on a built BVH (1), the
// closest-point rate reported.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_meshes.h"
#include "features/layers.h"
#include "scene/scene.h"

namespace {

// Times three scene operations: stepping a shown MDD layer through its frames, importing an MDD
// file, and pairing the points of a symmetric mesh. Each benchmark passes its mesh through this
// helper, which fills attributes and rebuilds derived arrays before a scene takes it. Playback
// keeps one lazily made scene for the whole process, while the import resets its scene on every
// run and reads a file written on first use.
Mesh built(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

void counters(benchmark::State& state, const Scene& s)
{
    state.counters["points"] = double(s.activeTool()->mesh().positions.size());
    state.counters["threads"] = double(omp_get_max_threads());
}

// The 1M-quad sphere with a shown 8-frame MDD layer, the mesh on frame 0.
Scene& playScene()
{
    // Kept for the life of the process, so repeated runs of the benchmark skip the setup and
    // continue on the same scene.
    static Scene* s = nullptr;
    if (!s)
    {
        s = new Scene();
        s->reset(built(benchmesh::warpedSphere(408, false)));
        SubTool& t = *s->activeTool();
        s->layerNew("MDD");
        s->layerRecord(0);
        s->undoStack.clear();
        SculptLayer& L = t.layers[0];
        const std::vector<vec3>& p = t.mesh().positions;
        const size_t P = p.size();
        L.mddFrameCount = 8;
        L.mddFrames.resize(8 * P);
        // Frame f fills entries f * P to f * P + P - 1, each at most 0.01 of the point's position;
        // point 10 in frame 2 gets 0.01 * sin(2.5), about 0.006 of it.
        for (size_t f = 0; f < 8; ++f)
            for (size_t i = 0; i < P; ++i)
                L.mddFrames[f * P + i] = p[i] * (0.01f * std::sin(float(f) + float(i % 101) * 0.05f));
    }
    return *s;
}

void BM_MDDFrame1M(benchmark::State& state)
{
    Scene& s = playScene();
    float time = 0;
    for (auto _ : state)
    {
        time += 0.4f;  // 24 frames a second at 60 frames drawn
        if (!s.layerMDDFrame(0, time))
        {
            state.SkipWithError("the frame was refused");
            break;
        }
    }
    counters(state, s);
}
BENCHMARK(BM_MDDFrame1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// A 100-frame cache file of the 98,304-quad sphere, written once.
const std::string& cacheFile(const Mesh& m)
{
    // Doubles as the written flag: once set, later calls return it without looking at m, so
    // callers must keep passing the same mesh.
    static std::string path;
    if (!path.empty())
        return path;
    path = "/tmp/daskolin_bench_" + std::to_string(getpid()) + ".mdd";
    // Registered after path is constructed, so at exit it runs before path's destructor and can
    // still read the name.
    std::atexit([] { std::remove(path.c_str()); });
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const size_t P = m.positions.size();
    auto be = [](uint32_t v) { return __builtin_bswap32(v); };
    auto bits = [](float x) {
        uint32_t v;
        std::memcpy(&v, &x, 4);
        return __builtin_bswap32(v);
    };
    // The header is the frame count, the point count and one time in seconds per frame, all
    // big-endian: 102 words, or 408 bytes, ahead of the point data.
    std::vector<uint32_t> buf = {be(100), be(uint32_t(P))};
    for (int k = 0; k < 100; ++k)
        buf.push_back(bits(float(k) / 24));
    std::fwrite(buf.data(), 4, buf.size(), f);
    std::vector<uint32_t> frame(3 * P);
    for (int k = 0; k < 100; ++k)
    {
        for (size_t i = 0; i < P; ++i)
        {
            const vec3 p = m.positions[i] * (1 + 0.002f * float(k));
            frame[3 * i] = bits(p.x);
            frame[3 * i + 1] = bits(p.y);
            frame[3 * i + 2] = bits(p.z);
        }
        std::fwrite(frame.data(), 4, frame.size(), f);
    }
    std::fclose(f);
    return path;
}

void BM_MDDImport100Frames98K(benchmark::State& state)
{
    static Scene s;
    s.reset(built(benchmesh::warpedSphere(128, false)));
    const std::string& path = cacheFile(s.activeTool()->mesh());
    for (auto _ : state)
    {
        std::string message;
        if (s.layerImportMDD(path, message) != 100)
        {
            state.SkipWithError(message.c_str());
            break;
        }
        state.PauseTiming();
        s.undo();
        s.undo();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    counters(state, s);
}
BENCHMARK(BM_MDDImport100Frames98K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_PosableSymmetry1M(benchmark::State& state)
{
    static const Mesh symmetric = [] {
        Mesh m = built(benchmesh::warpedSphere(408, false, true));
        // Swapping with an empty vector releases the node storage too, where clear() would keep
        // its capacity.
        std::vector<BVHNode>().swap(m.bvhNodes);
        return m;
    }();
    const bool withBVH = state.range(0) != 0;
    Scene s;
    int32_t paired = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.reset(symmetric);
        if (withBVH)
            s.activeTool()->mesh().buildBVH();
        state.ResumeTiming();
        paired = s.posableSymmetry(0, 0.5f);
    }
    const double P = double(s.activeTool()->mesh().positions.size());
    if (paired != int32_t(P))
        state.SkipWithError("not every point found its partner");
    state.counters["paired"] = double(paired);
    // The library multiplies P by the iteration count and divides by elapsed time, so a million
    // points paired in half a second report two million per second.
    state.counters["closest_per_s"] = benchmark::Counter(P, benchmark::Counter::kIsIterationInvariantRate);
    counters(state, s);
}
BENCHMARK(BM_PosableSymmetry1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
