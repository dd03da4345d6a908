// The scene the stroke benchmarks share: one subtool, the 4M-quad bumpy
// sphere, built once per run.
#pragma once

#include "bench/bench_meshes.h"
#include "scene/scene.h"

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

}  // namespace benchmesh
