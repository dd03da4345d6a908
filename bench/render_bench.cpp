// GPU upload benchmarks on a 4M-quad single-level subtool: bytes and time of
// a full upload and of the partial upload after a 20k-point stroke; a frame
// of the default sphere with its fibers preview shown while only the view
// turns, with the draw (arg 1) and without it (arg 0). Needs a
// display (run under xvfb-run); frame times on a software rasteriser mean
// little, the bytes sent do.
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <string>

#include "bench/bench_meshes.h"
#include "core/sysmem.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

// One hidden window and renderer for all upload benchmarks.
Renderer* glRenderer()
{
    static Renderer* renderer = nullptr;
    static bool tried = false;
    if (tried)
        return renderer;
    tried = true;
    if (!glfwInit())
        return nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
    if (!w)
        return nullptr;
    glfwMakeContextCurrent(w);
    renderer = new Renderer();
    std::string err;
    if (!renderer->init(err))
        renderer = nullptr;
    return renderer;
}

struct Owner
{
    uint8_t full = 1, moved = 1, topo = 1, noted = 0;
    std::vector<int32_t> points, faces;

    Renderer::Src src(const Mesh& m)
    {
        Renderer::Src s;
        s.mesh = &m;
        s.fullRefresh = &full;
        s.pointsMoved = &moved;
        s.topologyChanged = &topo;
        s.changesNoted = &noted;
        s.pendingPoints = &points;
        s.pendingFaces = &faces;
        s.growable = true;  // one level
        return s;
    }
};

const Mesh& mesh4M()
{
    static Mesh m = [] {
        Mesh s = benchmesh::sphere4M();
        s.normals = s.positions;
        return s;
    }();
    return m;
}

void BM_UploadFull4M(benchmark::State& state)
{
    Renderer* r = glRenderer();
    if (!r)
    {
        state.SkipWithError("no display for an OpenGL 3.3 context");
        return;
    }
    const Mesh& m = mesh4M();
    Renderer::Gpu gpu;
    Owner own;
    // With a software rasteriser the buffers live in this process: its
    // resident growth is the GPU copy of the mesh.
    const double before = double(residentBytes());
    for (auto _ : state)
    {
        own.full = 1;
        r->uploadBytes = 0;
        r->upload(own.src(m), gpu, false);
        glFinish();
    }
    state.counters["resident_added_MiB"] = (double(residentBytes()) - before) / 1048576.0;
    state.counters["bytes"] = double(r->uploadBytes);
    state.counters["quads"] = double(m.faces.size());
    r->drop(gpu);
}
BENCHMARK(BM_UploadFull4M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadStroke20k(benchmark::State& state)
{
    Renderer* r = glRenderer();
    if (!r)
    {
        state.SkipWithError("no display for an OpenGL 3.3 context");
        return;
    }
    const Mesh& m = mesh4M();
    Renderer::Gpu gpu;
    Owner own;
    r->uploadBytes = 0;
    r->upload(own.src(m), gpu, false);
    const uint64_t fullBytes = r->uploadBytes;
    // A stroke's 20k points: a patch of 142 rows x 142 points, with the faces
    // between them, as the stroke notes them.
    const int n = 817, row = n + 1;
    std::vector<int32_t> pts, faces;
    for (int j = 300; j < 442; ++j)
        for (int i = 300; i < 442; ++i)
        {
            pts.push_back(j * row + i);
            if (j < 441 && i < 441)
                faces.push_back(j * n + i);
        }
    for (auto _ : state)
    {
        own.points = pts;
        own.faces = faces;
        own.noted = 1;
        r->uploadBytes = 0;
        r->upload(own.src(m), gpu, false);
        glFinish();
    }
    state.counters["bytes"] = double(r->uploadBytes);
    state.counters["points"] = double(pts.size());
    state.counters["fullBytes"] = double(fullBytes);
    state.counters["percentOfFull"] = 100.0 * double(r->uploadBytes) / double(fullBytes);
    r->drop(gpu);
}
BENCHMARK(BM_UploadStroke20k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The view turns, nothing else changes: nothing regrows and nothing is sent
// again. Arg 0 is the program's own per-frame work on the subtool (the syncs
// the draw makes) without GL; arg 1 is the whole draw, finished, on a 64x64
// target (on a software rasteriser mostly its vertex work).
void BM_FiberPreviewFrame(benchmark::State& state)
{
    Renderer* r = glRenderer();
    if (!r)
    {
        state.SkipWithError("no display for an OpenGL 3.3 context");
        return;
    }
    Scene scene;
    scene.fiberPreview(true);
    SubTool& t = *scene.tools[0];
    const bool draw = state.range(0) != 0;
    Camera camera;
    RenderSettings settings;
    r->draw(scene, camera, 0, 0, 64, 64, 64, settings);
    glFinish();
    const uint64_t bytesBefore = r->uploadBytes;
    const int stamp = t.fibers.meshStamp;
    const vec3* grown = t.fibers.points.data();
    for (auto _ : state)
    {
        camera.yaw += 0.01f;
        if (draw)
        {
            r->draw(scene, camera, 0, 0, 64, 64, 64, settings);
            glFinish();
        }
        else
        {
            benchmark::DoNotOptimize(t.arraySync());
            benchmark::DoNotOptimize(t.scatterSync());
            benchmark::DoNotOptimize(t.fiberSync());
        }
    }
    state.counters["strands"] = double(t.fibers.strandCount);
    state.counters["polygons"] = double(t.fibers.mesh.faces.size());
    state.counters["bytes_sent"] = double(r->uploadBytes - bytesBefore);
    state.counters["regrown"] = t.fibers.meshStamp != stamp || t.fibers.points.data() != grown ? 1 : 0;
    r->forget(scene);
}
BENCHMARK(BM_FiberPreviewFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
