// The scene the stroke benchmarks share: one subtool, the 4M-quad bumpy
// sphere, built once per run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/bench_meshes.h"
#include "scene/scene.h"
#include "sculpt/brush.h"
#include "sculpt/stroke.h"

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

// Drops the undo and redo steps the timed part took, outside the timing.
template <class State>
inline void dropSteps(State& state, Scene& scene)
{
    state.PauseTiming();
    scene.undoStack.clear();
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

// A 200-dab arc of brush `b` on the shared sphere, per iteration; sets the
// counters dab_median_ms (time of one dab step: copies, kernel, smoothing
// solve and finishing) and points_under_brush.
template <class State>
inline void strokeDabs(State& state, const BrushSettings& b)
{
    Scene& scene = sphereScene();
    const float spacing = b.spacing * b.radius;
    std::vector<double> times;
    size_t gathered = 0;
    for (auto _ : state)
    {
        times.clear();
        Stroke s;
        // An arc on the +Z side, clear of the mirror plane.
        auto at = [&](int i) {
            float a = float(i) * 1.1f * spacing / 0.3f;
            return normalize(vec3(0.35f + 0.3f * std::cos(a), 0.3f * std::sin(a), 1));
        };
        s.beginAt(scene, b, at(0), 1);
        gathered = s.near.size();
        // Input steps until 200 dabs are laid; each step's time is shared
        // by the dabs it laid.
        int dabs = 0;
        for (int i = 1; dabs < 200 && i < 1000; ++i)
        {
            const float before = s.pathLength;
            auto t0 = std::chrono::steady_clock::now();
            s.moveTo(at(i), 1);
            auto t1 = std::chrono::steady_clock::now();
            int laid = int(std::lround((s.pathLength - before) / spacing));
            if (laid <= 0)
                continue;
            double per = std::chrono::duration<double, std::milli>(t1 - t0).count() / laid;
            for (int k = 0; k < laid; ++k)
                times.push_back(per);
            dabs += laid;
        }
        s.end();
        undoStroke(scene, state);
    }
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    state.counters["dab_median_ms"] = times[times.size() / 2];
    state.counters["points_under_brush"] = double(gathered);
}

}  // namespace benchmesh
