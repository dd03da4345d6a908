// Installing a rebuilt mesh in place of the active subtool's levels, adding a
// subtool at the end of the list, and concatenating meshes.
#include <algorithm>
#include <utility>

#include "scene/mask_common.h"
#include "scene/scene.h"

namespace {

constexpr int64_t kParallelMin = 32768;

}  // namespace

bool Scene::replaceMesh(Mesh mesh, const std::string& label)
{
    SubTool* t = activeTool();
    if (!t || mesh.faces.empty())
        return false;
    groomUnlight();  // the old levels go into the step as they were
    mesh.ensureAttributes();
    // The old levels move into the step, never copied: the step's size is
    // known only once they are in, so the trim runs after.
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = label;
    step->toolCopy = masks::takeLevels(*t);
    masks::installRebuilt(*t, std::move(mesh));
    pushSparse(std::move(step));
    return true;
}

int32_t Scene::addAtEnd(Mesh mesh)
{
    return insertTool(std::move(mesh), int32_t(tools.size()));
}

void appendMesh(Mesh& into, const Mesh& from)
{
    const size_t n = into.positions.size();
    const size_t fv = from.positions.size();
    const size_t V = n + fv;
    into.colors.resize(n, vec3(1, 1, 1));
    into.mask.resize(n, 0.0f);
    into.positions.insert(into.positions.end(), from.positions.begin(), from.positions.end());
    into.colors.insert(into.colors.end(), from.colors.begin(), from.colors.begin() + std::ptrdiff_t(std::min(fv, from.colors.size())));
    into.colors.resize(V, vec3(0.8f, 0.8f, 0.8f));
    into.mask.insert(into.mask.end(), from.mask.begin(), from.mask.begin() + std::ptrdiff_t(std::min(fv, from.mask.size())));
    into.mask.resize(V, 0.0f);
    if (!into.light.empty())
        into.light.resize(V, 1.0f);

    const size_t F0 = into.faces.size();
    const int64_t F = int64_t(from.faces.size());
    const bool words = from.groups.size() == from.faces.size();
    const int shift = int(n);
    into.groups.resize(F0, 1);
    into.faces.resize(F0 + size_t(F));
    into.groups.resize(F0 + size_t(F));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        Face c = from.faces[size_t(f)];
        c[0] += shift;
        c[1] += shift;
        c[2] += shift;
        if (c[3] >= 0)
            c[3] += shift;
        into.faces[F0 + size_t(f)] = c;
        into.groups[F0 + size_t(f)] = words ? from.groups[size_t(f)] & ~kHiddenBit : 1;
    }
}
