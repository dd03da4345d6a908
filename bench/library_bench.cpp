// Start-up costs of the Library: the 24 brush sample patches at resolution
// 120, the rendered brush and material thumbnails (needs a display: run
// under xvfb-run) and listing 16 alphas and 16 textures of 1024 x 1024 PNG.
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "sculpt/png_write.h"
#include "sculpt/brush.h"
#include "sculpt/brush_sample.h"

namespace
{
// Times three pieces of start-up work, each through the same App or Scene calls the program would
// make. The thumbnail run is the one that needs an OpenGL context; it gets it from glWindow, which
// opens a hidden window once per process. The picture run writes its own input to a temporary
// folder, loads it repeatedly into a single App and removes the folder at the end.
void BM_BrushSamples(benchmark::State& state)
{
    for (auto _ : state) {
        for (int k = 0; k < kBrushKindCount; ++k) {
            Scene s;
            brushSample(s, k, 120, false);
            benchmark::DoNotOptimize(s.tools[0]->mesh().positions.data());
        }
    }
}
BENCHMARK(BM_BrushSamples)->Unit(benchmark::kMillisecond);

// Tries once per process: `tried` is set before the first call that can fail, so after a failure
// later calls return null without starting GLFW again. The context is made current only on
// creation, for the thread that made the first call.
GLFWwindow* glWindow()
{
    static GLFWwindow* w = nullptr;
    static bool tried = false;
    if (tried) return w;
    tried = true;
    if (!glfwInit()) return nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    w = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
    if (w) glfwMakeContextCurrent(w);
    return w;
}

void BM_MakeThumbs(benchmark::State& state)
{
    GLFWwindow* w = glWindow();
    if (!w) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        App app;
        app.window = w;
        app.makeThumbs();
        // GL commands may still be queued when makeThumbs returns; waiting here puts the drawing
        // itself inside the timing.
        glFinish();
        state.PauseTiming();
        if (app.thumbs.size() != 30) state.SkipWithError("thumbnails missing");
        // The textures are deleted by hand, with the context still current, so they don't pile up
        // over the passes.
        for (auto& [key, tex] : app.thumbs) glDeleteTextures(1, &tex);
        app.thumbRenderer.shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeThumbs)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadLibrary(benchmark::State& state)
{
    namespace fs = std::filesystem;
    // The process id keeps two runs at once from writing to, or removing, each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("daskolin-library-bench-" + std::to_string(getpid()));
    std::vector<uint8_t> px(size_t(1024) * 1024 * 3);
    // Bits 24 to 31 of the product give bytes that jump about: i = 1 gives 158, i = 2 gives 60. A
    // flat picture would compress to almost nothing and make decoding too cheap.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24);
    for (const char* sub : {"Alphas", "Textures"}) {
        fs::create_directories(dir / "Library" / sub);
        for (int i = 0; i < 16; ++i) {
            const std::string path = (dir / "Library" / sub / ("pic" + std::to_string(i) + ".png")).string();
            render::writePngPixels(path, 1024, 1024, 3, px.data(), false);
        }
    }
    App app;
    app.configDir = dir.string();
    for (auto _ : state) {
        app.loadLibrary();
        benchmark::DoNotOptimize(app.libTextures.data());
    }
    // 16 files were written per folder, so these totals also count 20 more alphas and 8 more
    // textures that loadLibrary has to supply. A load that appended to the lists would miss them
    // from the second pass on.
    if (app.libAlphas.size() != 36 || app.libTextures.size() != 24) state.SkipWithError("pictures missing");
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond);
}  // namespace
