// The texmap, paint_from, uv, fibers and groom words end to end against the
// scene operations they run alone, on the 1M-quad closed bumpy sphere (a
// 20,000-strand Fibers subtool for groom). Each Word benchmark should stay
// within 5 % or 20 ms of its Ops twin; the 400-dab groom stroke on 20,000
// strands under 400 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_meshes.h"
#include "bench/bench_scene.h"
#include "features/groom.h"
#include "scene/scene.h"
#include "script/script.h"
#include "sculpt/picture_file.h"

namespace
{

// The sphere with a puv map and a texture map, no undo steps.
Scene& mapped()
{
    static std::unique_ptr<Scene> s;
    if (!s) {
        s = std::make_unique<Scene>();
        s->reset(benchmesh::closedBumpySphere(408));  // 6 x 408^2 = 998,784 quads
        s->uvCreate("puv");
        s->texNew("blank");
        s->undoStack.clear();
    }
    return *s;
}

// The sphere with its default 20,000-attempt strands as subtool 2 (active).
Scene& strands()
{
    static std::unique_ptr<Scene> s;
    if (!s) {
        s = std::make_unique<Scene>();
        s->reset(benchmesh::closedBumpySphere(408));
        s->fiberPreview(true);
        s->fiberAccept();
        s->undoStack.clear();
    }
    return *s;
}

std::string folder()
{
    static const std::string dir = [] {
        const auto d = std::filesystem::temp_directory_path() / ("daskolin_bench_words_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

// Runs `line` (or `ops` alone) per iteration; the undo steps it took are
// dropped outside the timing.
void timed(benchmark::State& state, Scene& s, const std::string& line, const std::function<void(Scene&)>& ops)
{
    ScriptEnv env;
    env.scene = &s;
    env.baseDir = folder();
    env.brush.symX = 0;  // a groom stroke lays its own dabs only
    Args a;
    tokenize(line, a.words);
    for (auto _ : state) {
        if (ops) {
            ops(s);
        } else {
            try {
                benchmark::DoNotOptimize(runLine(env, a));
            } catch (const Fail& e) {
                state.SkipWithError(e.what());
                break;
            }
        }
        benchmesh::dropSteps(state, s);
    }
}

// The stroke the groom benchmarks lay: 400 steps (a direction 100 radii
// long) across the top of the fur.
const vec3 kFrom(-0.5f, 1.05f, 0), kDir(1, 0, 0);
const float kRadius = 0.01f;

void groomOps(Scene& s)
{
    s.groomBegin();
    const int n = 400;
    for (int i = 0; i <= n; ++i)
        s.groomDabSym(0, kFrom + kDir * (float(i) / n), i ? kDir / float(n) : vec3(), vec3(0, 0, -1), kRadius, 0.5f,
                      false, vec3(0.8f, 0.25f, 0.2f), false);
    s.groomEnd(false);
}

}  // namespace

#define WORD_PAIR(name, scene, line, ops)                                                                       \
    static void BM_Word##name(benchmark::State& state) { timed(state, scene(), line, nullptr); }                \
    BENCHMARK(BM_Word##name)->Unit(benchmark::kMillisecond)->UseRealTime();                                     \
    static void BM_Ops##name(benchmark::State& state) { timed(state, scene(), line, ops); }                    \
    BENCHMARK(BM_Ops##name)->Unit(benchmark::kMillisecond)->UseRealTime();

WORD_PAIR(UvCreatePuv, mapped, "uv create puv", [](Scene& s) { s.uvCreate("puv"); })
WORD_PAIR(UvInfo, mapped, "uv info", [](Scene& s) { benchmark::DoNotOptimize(s.uvInfo()); })
WORD_PAIR(UvExport2048, mapped, "uv export layout.png", [](Scene& s) {
    std::vector<uint8_t> px;
    std::string message;
    s.uvLayoutImage(2048, px, message);
    look::savePNG(folder() + "/layout.png", 2048, 2048, 3, px);
})
WORD_PAIR(TexmapNewMorvPaint, mapped, "texmap new morvpaint", [](Scene& s) { s.texNew("morvpaint"); })
WORD_PAIR(TexmapFillColor, mapped, "texmap fill color 1 0 0",
          [](Scene& s) { s.texFill("color", vec3(1, 0, 0), vec3(1, 1, 1)); })
WORD_PAIR(PaintFromPolygroups, mapped, "paint_from polygroups", [](Scene& s) { s.groupsToPaint(); })
WORD_PAIR(PaintFromTexture, mapped, "paint_from texture", [](Scene& s) { s.texToPaint(); })
WORD_PAIR(FibersInfo, strands, "fibers info", [](Scene& s) { s.activeTool()->fiberSync(); })
WORD_PAIR(GroomInfo, strands, "groom info", [](Scene& s) { benchmark::DoNotOptimize(s.groomMeanLength()); })
// 401 dabs on 20,000 strands: under 400 ms.
WORD_PAIR(GroomStroke400, strands, "groom comb -0.5 1.05 0 1 0 0 0.01 0.5", groomOps)
