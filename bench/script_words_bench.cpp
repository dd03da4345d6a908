// The script words a print export and every step's report run: export_stl of
// two visible 1M-quad subtools and info on a 4M-quad subtool.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench_meshes.h"
#include "script/script.h"

namespace {

// Splits the text into words and runs them as one script line. A Fail marks the benchmark as
// failed with its message and gives an empty reply.
std::string replyOf(ScriptEnv& env, const std::string& text, benchmark::State& state)
{
    Args a;
    tokenize(text, a.words);
    try {
        return runLine(env, a);
    } catch (const Fail& e) {
        state.SkipWithError(e.what());
        return std::string();
    }
}

void BM_ExportStlTwoSubtools(benchmark::State& state)
{
    Scene scene;
    scene.reset(benchmesh::closedBumpySphere(408));  // 6 * 408^2 = 1.0M quads each
    Mesh second = benchmesh::closedBumpySphere(408);
    for (vec3& p : second.positions)
        p.x += 3;
    // The points above were moved by writing straight into the mesh, so this comes after the loop
    // and before the scene takes the mesh over.
    second.topologyChanged();
    scene.add(std::move(second));
    ScriptEnv env;
    env.scene = &scene;
    // The process id keeps benchmark runs going on at the same time out of each other's folder,
    // which is deleted after the loop.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("daskolin_bench_stl_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    env.baseDir = dir.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(replyOf(env, "export_stl both.stl", state));
    std::filesystem::remove_all(dir);
    // Two triangles per quad: 2 x 998,784 quads give 3,995,136 items per export.
    state.SetItemsProcessed(state.iterations() * int64_t(scene.totalFaces()) * 2);
}
BENCHMARK(BM_ExportStlTwoSubtools)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfoFourMillionQuads(benchmark::State& state)
{
    Scene scene;
    scene.reset(benchmesh::closedBumpySphere(817));  // 6 * 817^2 = 4.0M quads
    ScriptEnv env;
    env.scene = &scene;
    for (auto _ : state)
        benchmark::DoNotOptimize(replyOf(env, "info", state));
}
BENCHMARK(BM_InfoFourMillionQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
