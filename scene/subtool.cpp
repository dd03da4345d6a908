/*
 * Resets a subtool's cached previews, replaces its level stack and records what the display must
 * upload again. Installing a mesh ends in a full refresh, while smaller edits pile up in the
 * change lists. When those lists outgrow a share of the mesh, they give way to the same full
 * refresh.
 */
#include "scene/subtool.h"

#include <algorithm>
#include <utility>

void SubTool::LiveSub::clear()
{
    // Swapping with an empty temporary gives the storage back, which clear() alone would not do.
    std::vector<Mesh>().swap(preview);
    std::vector<uint8_t>().swap(edgeFlags);
    std::vector<vec3>().swap(basePositions);
    std::vector<vec3>().swap(baseColors);
    std::vector<float>().swap(baseMask);
    std::vector<Face>().swap(baseFaces);
    changedPoints.clear();
    changedFaces.clear();
    refreshAll = 1;
    builtSmooth = -1;
    builtFlat = -1;
}

void SubTool::MicroSub::clear()
{
    mesh = Mesh();
    std::vector<uint8_t>().swap(edgeFlags);
    std::vector<vec3>().swap(basePositions);
    std::vector<vec3>().swap(baseColors);
    std::vector<float>().swap(baseMask);
    std::vector<Face>().swap(baseFaces);
    std::vector<uint8_t>().swap(basePlain);
    changedPoints.clear();
    changedFaces.clear();
    // -1 lies outside the range of both settings, so neither can match it.
    builtKind = -1;
    builtSize = -1;
    refreshAll = 1;
}

void SubTool::setMesh(Mesh m)
{
    // Must read the name before `m` is moved from below.
    if (!m.name.empty() && name == "Mesh")
        name = m.name;
    levels.clear();
    levelSync.clear();
    levelSmooth.clear();
    levels.push_back(std::move(m));
    level = 0;
    fixLevelLists();
    markAllChanged();
}

void SubTool::fixLevelLists()
{
    levelSync.resize(levels.size());
    levelSmooth.resize(levels.size(), 1);
}

void SubTool::markAllChanged()
{
    ++changeCount;
    refreshAll = 1;
    pointsMoved = 1;
    attrsChanged = 1;
}

namespace {

// Sorts and removes repeats once a change list grows past its limit.
void squeeze(std::vector<int32_t>& list, size_t limit)
{
    if (list.size() <= limit)
        return;
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

void SubTool::noteChanged(const std::vector<int32_t>& points, const std::vector<int32_t>& faces)
{
    ++changeCount;
    // The pending full upload already covers these elements; only the count needs to rise.
    if (refreshAll)
        return;
    changedPoints.insert(changedPoints.end(), points.begin(), points.end());
    changedFaces.insert(changedFaces.end(), faces.begin(), faces.end());
    hasChanges = 1;

    size_t V = hasLevel() ? mesh().vertexCount() : 0;
    size_t F = hasLevel() ? mesh().faceCount() : 0;
    // With 30000 points the limit is 10000 + 4096 = 14096 entries, repeats included until squeeze
    // runs.
    size_t pointLimit = V / 3 + 4096;
    size_t faceLimit = F / 3 + 4096;
    squeeze(changedPoints, pointLimit);
    squeeze(changedFaces, faceLimit);
    if (changedPoints.size() > pointLimit || changedFaces.size() > faceLimit)
    {
        refreshAll = 1;
        changedPoints.clear();
        changedFaces.clear();
    }
}
