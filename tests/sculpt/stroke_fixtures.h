// Small meshes and brushes shared by the stroke tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "scene/scene.h"
#include "sculpt/brush.h"

namespace strokefix {

// One scene a test file can reuse (a new scene first builds its default
// sphere); each test resets it to its own mesh.
inline Scene& scratchScene()
{
    static Scene scene;
    return scene;
}

// The largest distance between corresponding points of a and b.
inline float maxDiff(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    float d = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max(d, length(a[i] - b[i]));
    return d;
}

// n x n quads covering [-half, half]^2 in the XY plane, facing +Z, built.
inline Mesh flatGrid(int n, float half)
{
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            m.addVertex(vec3(-half + 2 * half * float(i) / float(n), -half + 2 * half * float(j) / float(n), 0));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            int a = j * (n + 1) + i;
            m.addFace(a, a + 1, a + n + 2, a + n + 1, 0);
        }
    m.topologyChanged();
    return m;
}

// A scene of one flatGrid(n, half) subtool.
struct Grid
{
    Scene scene;
    explicit Grid(int n = 40, float half = 2) { scene.reset(flatGrid(n, half)); }
    Mesh& mesh() { return scene.tools[0]->mesh(); }
    // Undo steps with this label.
    size_t labelled(const std::string& label) const
    {
        size_t n = 0;
        for (const auto& st : scene.undoStack)
            n += st->label == label;
        return n;
    }
};

// Pushes unrelated whole-subtool steps until the undo stack is at its cap.
inline void fillToCap(Scene& scene)
{
    while (scene.undoStack.size() < Scene::kUndoMaxSteps)
        scene.snapshotTool("Other");
}

// A brush of `kind` without symmetry.
inline BrushSettings brushOf(int kind, float radius = 1, float intensity = 1)
{
    BrushSettings b;
    b.kind = kind;
    b.radius = radius;
    b.intensity = intensity;
    b.mirror = 0;
    return b;
}

// Index of the point nearest to p (the first among equals).
inline int nearestPoint(const Mesh& m, vec3 p)
{
    int best = 0;
    for (size_t i = 0; i < m.positions.size(); ++i)
        if (length2(m.positions[i] - p) < length2(m.positions[size_t(best)] - p))
            best = int(i);
    return best;
}

}  // namespace strokefix
