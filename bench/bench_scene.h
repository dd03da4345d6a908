// The scene the stroke benchmarks share: one subtool, the 4M-quad bumpy
// sphere, built once per run.
#pragma once

#include "bench/bench_meshes.h"
#include "scene/scene.h"
#include "sculpt/brush.h"

namespace benchmesh {

inline Scene& sphereScene()
{
    static Scene* scene = [] {
        auto* s = new Scene();
        Mesh m = sphere4M();
        m.topologyChanged();
        s->reset(std::move(m));
        return s;
    }();
    return *scene;
}

// Takes the stroke just laid back, outside the timing, so the next
// iteration starts from the same sphere.
template <class State>
inline void undoStroke(Scene& scene, State& state)
{
    state.PauseTiming();
    if (!scene.undoStack.empty())
        scene.undo();
    scene.redoStack.clear();
    state.ResumeTiming();
}

// The stroke benchmarks' brush: about 20000 points of the sphere under it,
// half intensity, X symmetry.
inline BrushSettings sphereBrush(int kind)
{
    BrushSettings b;
    b.kind = kind;
    b.radius = 0.141f;
    b.intensity = 0.5f;
    b.mirror = 1;
    b.symX = 1;
    return b;
}

}  // namespace benchmesh
