// Whole-mesh operators on the active subtool's current level: MorvMesh,
// Decimate, Close Holes, Mirror and Weld (each installs its result as the
// subtool's only level) and Flip (in place), one whole-subtool undo step each.
//
// Every operation does its work before it records anything, so a refusal or
// a failure leaves the subtool and both undo stacks as they were. The step of
// an installing operation takes the old levels over instead of copying them:
// the subtool gives them up anyway.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "core/sysmem.h"
#include "ops/ops.h"
#include "scene/mask_common.h"
#include "scene/scene.h"
#include "scene/whole_ops.h"

namespace wholeops {

std::string notEnoughMemory(const char* label)
{
    return std::string(label) + " failed: not enough memory";
}

std::string memoryShort(const char* label, int res, uint64_t need, uint64_t free)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s failed: resolution %d needs %.1f GB of memory; this computer has %.1f GB free",
                  label, res, double(need) / 1e9, double(free) / 1e9);
    return buf;
}

std::string tooManyPolygons(const char* label, uint64_t n)
{
    return std::string(label) + " refused: the result would have " + std::to_string(n) +
           " polygons, and one subtool can have up to 20 million";
}

UndoPtr takeOverStep(int32_t index, SubTool& t, const char* label)
{
    auto step = std::make_unique<UndoStep>();
    step->tool = index;
    step->label = label;
    step->toolCopy = masks::takeLevels(t);
    return step;
}

}  // namespace wholeops

namespace {

constexpr double kMemoryShare = 0.85;
// A kept face has no corner further below the mirror plane; a point this
// near the plane lies on it (as the mirror operator decides).
constexpr float kMirrorTol = 1e-5f;
constexpr long kSerialMin = 32768;

// Mirror's result polygon count over `axis`: each kept face and its image,
// a face lying in the plane once; 0 when no face is kept.
uint64_t mirroredCount(const Mesh& m, int axis)
{
    const long F = long(m.faces.size());
    const size_t V = m.positions.size();
    const vec3* P = m.positions.data();
    uint64_t n = 0;
#pragma omp parallel for schedule(static) reduction(+ : n) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        bool keep = true, inPlane = true;
        for (int k = 0; k < Mesh::cornerCount(c) && keep; ++k)
        {
            const size_t v = size_t(c[size_t(k)]);
            keep = v < V && P[v][axis] >= -kMirrorTol;
            inPlane = inPlane && keep && P[v][axis] <= kMirrorTol;
        }
        if (keep)
            n += inPlane ? 1 : 2;
    }
    return n;
}

const char* axisName(int axis)
{
    return axis == 0 ? "x" : axis == 1 ? "y" : "z";
}

}  // namespace

void Scene::installOwned(UndoPtr step, Mesh m)
{
    SubTool& t = *tools[size_t(step->tool)];
    t.setMesh(std::move(m));
    pushSparse(std::move(step));
}

void Scene::remesh(int res)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return;
    if (!t->morvSubIds.empty())
    {
        const int n = morvMeshSub(res);
        status = n > 0 ? "MorvMesh: " + std::to_string(n) + " polygons, with the cutting groups cut out"
                       : "MorvMesh failed: the cutting groups and the rest must both be closed solids";
        return;
    }
    const Mesh& cur = t->mesh();
    const uint64_t need = ops::voxelBytes(cur, res);
    const uint64_t free = freeMemoryBytes();
    if (free != 0 && double(need) > kMemoryShare * double(free))
    {
        status = wholeops::memoryShort("MorvMesh", ops::voxelGrid(cur, res).res, need, free);
        return;
    }
    try
    {
        Mesh m = ops::voxelRemesh(cur, res, true);
        if (m.faces.empty())
        {
            status = "MorvMesh failed: the mesh has no closed volume";
            return;
        }
        m.name = t->name;
        const size_t n = m.faces.size();
        installOwned(wholeops::takeOverStep(active, *t, "MorvMesh"), std::move(m));
        status = "MorvMesh: " + std::to_string(n) + " polygons";
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("MorvMesh");
    }
}

void Scene::decimate(float ratio)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return;
    if (!std::isfinite(ratio))
    {
        status = "Decimate: the share to keep must be a finite number";
        return;
    }
    const Mesh& cur = t->mesh();
    if (cur.faces.empty())
    {
        status = "Decimate: the level has no polygons";
        return;
    }
    try
    {
        const size_t before = cur.triCount();
        Mesh m = ops::decimate(cur, ratio);
        // Only faces without area are dropped without a collapse.
        if (m.faces.empty())
        {
            status = "Decimate failed: nothing left to keep (no polygon has any area)";
            return;
        }
        m.name = t->name;
        const size_t after = m.triCount(), target = ops::decimateTarget(before, ratio);
        installOwned(wholeops::takeOverStep(active, *t, "Decimate"), std::move(m));
        status = "Decimated " + std::to_string(before) + " -> " + std::to_string(after) + " triangles";
        // Every further collapse would have broken the surface.
        if (after > target)
            status += ": could only reach " + std::to_string(after) + " triangles, not " + std::to_string(target);
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Decimate");
    }
}

void Scene::closeHoles()
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return;
    try
    {
        Mesh m = t->mesh();
        const int n = ops::closeHoles(m);
        if (n <= 0)
        {
            status = "No holes found";
            return;
        }
        installOwned(wholeops::takeOverStep(active, *t, "Close Holes"), std::move(m));
        status = "Closed " + std::to_string(n) + " hole(s)";
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Close Holes");
    }
}

void Scene::mirrorWeld(int axis)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || axis < 0 || axis > 2)
        return;
    const Mesh& cur = t->mesh();
    const uint64_t n = mirroredCount(cur, axis);
    if (n == 0)
    {
        status = std::string("Nothing mirrored: no polygon lies on the positive side of ") + axisName(axis);
        return;
    }
    if (n > wholeops::kMaxResultPolygons)
    {
        status = wholeops::tooManyPolygons("Mirror and Weld", n);
        return;
    }
    try
    {
        Mesh m = cur;
        ops::mirror(m, axis);
        installOwned(wholeops::takeOverStep(active, *t, "Mirror and Weld"), std::move(m));
        status = "Mirrored and welded";
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Mirror and Weld");
    }
}

void Scene::flipNormals()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->mesh().faces.empty())
        return;
    try
    {
        snapshotTool("Flip");
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Flip");
        return;
    }
    const uint64_t mine = topSerial();
    try
    {
        ops::flip(t->mesh());
    }
    catch (const std::bad_alloc&)
    {
        takeBack(mine);
        status = wholeops::notEnoughMemory("Flip");
        return;
    }
    ++t->changeCount;
    t->refreshAll = 1;
    t->pointsMoved = 1;
    t->attrsChanged = 1;
}

void Scene::takeBack(uint64_t serial)
{
    if (serial == 0 || undoStack.empty() || undoStack.back()->serial != serial)
        return;
    UndoPtr step = std::move(undoStack.back());
    undoStack.pop_back();
    swapStep(*step);
}
