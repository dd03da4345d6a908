// Small meshes and scenes for the cloth run's tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "core/mesh.h"
#include "core/prim.h"
#include "scene/scene.h"

namespace dynfix {

// A mesh of the given points and faces (triangles end in -1), built.
inline Mesh mesh(std::initializer_list<vec3> points, std::initializer_list<Face> faces)
{
    Mesh m;
    for (vec3 p : points) m.addVertex(p);
    for (const Face& f : faces) m.addFace(f[0], f[1], f[2], f[3], 0);
    m.topologyChanged();
    return m;
}

// A lone triangle with sides 3, 4 and 5 at height y.
inline Mesh triangle(float y)
{
    return mesh({{0, y, 0}, {0.3f, y, 0}, {0, y, 0.4f}}, {{0, 1, 2, -1}});
}

// A flat square of side s, n x n quads, centred over the origin at height y.
inline Mesh sheet(float s, int n, float y)
{
    Mesh m = prim::plane(s, n);
    for (vec3& p : m.positions) p.y += y;
    m.topologyChanged();
    return m;
}

// The scene holding these meshes in order, the first one active, with no
// undo steps.
inline void fill(Scene& s, std::vector<Mesh> meshes)
{
    s.reset(std::move(meshes[0]));
    for (size_t i = 1; i < meshes.size(); ++i) s.add(std::move(meshes[i]));
    s.active = 0;
    s.undoStack.clear();
    s.redoStack.clear();
}

}  // namespace dynfix
