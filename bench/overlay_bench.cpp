// The viewport overlays of one interface frame, and the gizmo's drag
// preview on a 4M-quad subtool.
//
// DrawCursor: one App::drawCursor into the background draw list, with the
// brush circle, its hardness circle and three mirror circles over the
// default sphere, or with one 400-point curve (line and dots).
// GizmoDrag: one App::gizmoDrag frame of a running drag (Move on an axis,
// Rotate, Scale), each frame a new pointer position, on the 4M-quad sphere.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/app.h"
#include "bench/bench_meshes.h"

namespace
{
struct OverlayBench
{
    ImGuiContext* context = ImGui::CreateContext();
    std::unique_ptr<App> app = std::make_unique<App>();

    OverlayBench()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 900);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        app->viewRect = {100, 60, 1400, 800};
        app->updateScale();
        app->frameView();
    }
    ~OverlayBench() { ImGui::DestroyContext(context); }

    // drawCursor once per iteration into a background list emptied between
    // calls, as each frame starts with an empty one.
    void run(benchmark::State& state)
    {
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        size_t vertices = 0;
        for (auto _ : state) {
            app->drawCursor();
            vertices = size_t(dl->VtxBuffer.Size);
            dl->_ResetForNewFrame();
            dl->PushTextureID(ImGui::GetIO().Fonts->TexID);
            dl->PushClipRectFullScreen();
        }
        ImGui::EndFrame();
        state.counters["vertices"] = double(vertices);
    }
};

void BM_DrawCursorBrushAndThreeMirrors(benchmark::State& state)
{
    OverlayBench b;
    App& app = *b.app;
    app.brush.symX = app.brush.symY = app.brush.symZ = 1;
    app.brush.radius = 0.15f;
    app.brush.hardness = 0.4f;
    app.hoverHit = true;
    app.hover.hit = true;
    app.hover.point = normalize(vec3(0.3f, 0.4f, 0.85f));
    app.hover.normal = app.hover.point;
    b.run(state);
}
BENCHMARK(BM_DrawCursorBrushAndThreeMirrors)->Unit(benchmark::kMicrosecond);

void BM_DrawCursorCurve400(benchmark::State& state)
{
    OverlayBench b;
    App& app = *b.app;
    std::vector<vec3> points;
    for (int i = 0; i < 400; ++i) {
        const float a = -1.2f + 2.4f * float(i) / 399;
        points.push_back(vec3(std::sin(a), 0.3f * std::sin(3 * a), std::cos(a)));
    }
    app.scene.curves.push_back({points});
    b.run(state);
}
BENCHMARK(BM_DrawCursorCurve400)->Unit(benchmark::kMicrosecond);

// A running gizmo drag on the 4M-quad sphere: range(0) is the mode (1 Move,
// 2 Rotate, 3 Scale), on the X handle.
void BM_GizmoDrag4M(benchmark::State& state)
{
    static std::unique_ptr<App> shared;
    if (!shared) {
        shared = std::make_unique<App>();
        Mesh m = benchmesh::sphere4M();
        m.topologyChanged();
        shared->scene.reset(std::move(m));
        shared->viewRect = {0, 0, 1600, 900};
        shared->updateScale();
        shared->frameView();
    }
    App& app = *shared;
    app.gizmoMode = int(state.range(0));
    app.gizmoKey = -1;
    app.gizmoRefresh();
    float tx = 0, ty = 0, mx = 0, my = 0;
    app.camera.project(app.gizmoDrawn + app.gizmoAxisVec(0) * app.gizmoLen(), 1600, 900, tx, ty);
    app.camera.project(app.gizmoDrawn, 1600, 900, mx, my);
    if (!app.gizmoStart(tx, ty, false, false) || app.dragMode != 6) {
        state.SkipWithError("the gizmo did not take the press");
        return;
    }
    // Along the handle for Move and Scale, across it for Rotate.
    const float ux = (tx - mx), uy = (ty - my), ul = std::hypot(ux, uy);
    const float dx = app.gizmoMode == 2 ? -uy / ul : ux / ul, dy = app.gizmoMode == 2 ? ux / ul : uy / ul;
    int frame = 0;
    for (auto _ : state) {
        const float step = float(1 + frame++ % 40);
        app.gizmoDrag(tx + dx * step, ty + dy * step);
    }
    app.scene.gizmoCancel();
    app.dragMode = 0;
    app.gizmoKind = 0;
    app.gizmoHandle = -1;
    state.counters["points"] = double(app.scene.activeTool()->mesh().positions.size());
}
BENCHMARK(BM_GizmoDrag4M)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
}  // namespace
