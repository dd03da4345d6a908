// Texture maps on the 1M-quad closed bumpy sphere (6 x 408^2 = 998,784
// quads) with a puv map, end to end with the undo step: New From MorvPaint at
// 2048 and 8192, the same on a tile map (every polygon covers the picture),
// Fix Seam at 4096, a fill at 8192, MorvPaint from the map and from 5,000
// polygroups, PNG export and import of a 4096 map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_meshes.h"
#include "bench/bench_scene.h"
#include "scene/scene.h"

namespace
{

// Times texture-map operations on scenes that live for the whole process. This function builds a
// scene on first use, one for "tile" and one shared by any other kind, and later calls return it
// as the last benchmark left it. So each benchmark first sets the map size it needs, directly or
// through withMap, then loops over one operation, and those that change the scene call dropSteps
// after each pass.
Scene& mapped(const char* kind)
{
    static std::unique_ptr<Scene> puv, tile;
    // A reference to the static pointer, so the scene made below is stored for later calls.
    std::unique_ptr<Scene>& s = std::string(kind) == "tile" ? tile : puv;
    if (!s)
    {
        s = std::make_unique<Scene>();
        s->reset(benchmesh::closedBumpySphere(408));
        Mesh& m = s->activeTool()->mesh();
        m.colors.resize(m.positions.size());
        // Red repeats every 7 points and green every 13, both from 0 to 1: point 8 gets 1/6 and
        // 8/12. Neighbouring indices thus differ in colour.
        for (size_t i = 0; i < m.colors.size(); ++i)
            m.colors[i] = vec3(float(i % 7) / 6, float(i % 13) / 12, 0.5f);
        // Groups 0 to 4999 in turn: 998,784 quads give 199 or 200 quads to each group.
        for (size_t f = 0; f < m.groups.size(); ++f)
            m.groups[f] = int(f % 5000);
        s->uvCreate(kind);
        s->undoStack.clear();
    }
    return *s;
}

// Makes a map only when the width differs, so a map of the right size is kept whatever its
// picture. Called before the timed loop, so its cost is not measured.
void withMap(Scene& s, int size)
{
    if (s.activeTool()->texMap.width != size)
    {
        // Set before texNew, which is given no size of its own.
        s.uvMapSize = size;
        s.texNew("uvcheck");
        s.undoStack.clear();
    }
}

void BM_TexNewFromMorvPaint(benchmark::State& state)
{
    Scene& s = mapped("puv");
    s.uvMapSize = int(state.range(0));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.texNew("morvpaint"));
        benchmesh::dropSteps(state, s);
    }
}
// Wall-clock time, since CPU time would by default count the main thread alone.
BENCHMARK(BM_TexNewFromMorvPaint)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexNewFromMorvPaintTile(benchmark::State& state)
{
    Scene& s = mapped("tile");
    s.uvMapSize = 2048;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.texNew("morvpaint"));
        benchmesh::dropSteps(state, s);
    }
}
BENCHMARK(BM_TexNewFromMorvPaintTile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexFixSeam(benchmark::State& state)
{
    Scene& s = mapped("puv");
    withMap(s, 4096);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.texFixSeam());
        benchmesh::dropSteps(state, s);
    }
}
BENCHMARK(BM_TexFixSeam)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexFill(benchmark::State& state)
{
    Scene& s = mapped("puv");
    withMap(s, 8192);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.texFill("gradient", vec3(1, 0.5f, 0), vec3(0, 0, 1)));
        benchmesh::dropSteps(state, s);
    }
}
BENCHMARK(BM_TexFill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexGroupsToPaint(benchmark::State& state)
{
    Scene& s = mapped("puv");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.groupsToPaint());
        benchmesh::dropSteps(state, s);
    }
}
BENCHMARK(BM_TexGroupsToPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexToPaint(benchmark::State& state)
{
    Scene& s = mapped("puv");
    withMap(s, 2048);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.texToPaint());
        benchmesh::dropSteps(state, s);
    }
}
BENCHMARK(BM_TexToPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string pngPath() { return (std::filesystem::temp_directory_path() / "daskolin_texmap_bench.png").string(); }

void BM_TexExportPng(benchmark::State& state)
{
    Scene& s = mapped("puv");
    withMap(s, 4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.texExport(pngPath()));
}
BENCHMARK(BM_TexExportPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexImportPng(benchmark::State& state)
{
    Scene& s = mapped("puv");
    withMap(s, 4096);
    // Writes the file untimed, so this benchmark also works when a filter runs it alone.
    s.texExport(pngPath());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.texImport(pngPath()));
        benchmesh::dropSteps(state, s);
    }
    std::remove(pngPath().c_str());
}
BENCHMARK(BM_TexImportPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
