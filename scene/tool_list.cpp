// The subtool list as a whole: merging subtools of equal size or every
// visible one, sorting by size, deleting all or all others, renaming, and
// stepping every subtool to its lowest or highest level.
#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "core/prim.h"
#include "ops/weld.h"
#include "scene/mask_common.h"
#include "scene/scene.h"

namespace {

// The polygons of a subtool's current level; -1 for an empty slot or a
// subtool without a level.
int64_t polygons(const std::unique_ptr<SubTool>& t)
{
    return t && t->hasLevel() ? int64_t(t->mesh().faceCount()) : -1;
}

// The merge's cell: 1e-5 of the diagonal of the merged points' bounds.
constexpr double kMergeWeld = 0.00001;

// Makes `kept` the list; the subtools that are not in it are destroyed
// after the states naming them are ended, so none names a freed subtool.
void keepTools(Scene& s, std::vector<std::unique_ptr<SubTool>> kept)
{
    std::vector<std::unique_ptr<SubTool>> gone;
    gone.swap(s.tools);
    s.tools = std::move(kept);
    s.dropLostTools();
    gone.clear();
}

}  // namespace

int Scene::mergeSimilar()
{
    // Members of each polygon count in list order.
    std::map<int64_t, std::vector<size_t>> byCount;
    for (size_t i = 0; i < tools.size(); ++i)
        if (polygons(tools[i]) >= 0)
            byCount[polygons(tools[i])].push_back(i);
    bool any = false;
    for (const auto& entry : byCount)
        any = any || entry.second.size() >= 2;
    if (!any)
        return 0;

    snapshotList("Merge Similar");
    std::vector<uint8_t> merged(tools.size(), 0);
    int count = 0;
    for (const auto& entry : byCount)
    {
        const std::vector<size_t>& members = entry.second;
        if (members.size() < 2)
            continue;
        Mesh m;
        for (size_t i : members)
            appendMesh(m, tools[i]->mesh());
        m.topologyChanged();
        masks::installRebuilt(*tools[members[0]], std::move(m));
        for (size_t k = 1; k < members.size(); ++k)
            merged[members[k]] = 1;
        count += int(members.size()) - 1;
    }
    std::vector<std::unique_ptr<SubTool>> kept;
    for (size_t i = 0; i < tools.size(); ++i)
        if (!merged[i])
            kept.push_back(std::move(tools[i]));
    keepTools(*this, std::move(kept));
    active = std::max(0, std::min(active, int32_t(tools.size()) - 1));
    return count;
}

int Scene::mergeVisible(bool weld)
{
    Mesh m;
    int visible = 0;
    std::string first;
    for (const auto& t : tools)
    {
        if (!t || !t->visible || !t->hasLevel())
            continue;
        if (visible++ == 0)
            first = t->name;
        appendMesh(m, t->mesh());
    }
    if (visible < 2)
        return visible;
    if (weld && !m.positions.empty())
    {
        std::vector<int> newIndex, kept;
        if (ops::weldMap(m.positions, ops::weldScale(m, kMergeWeld), newIndex, kept) > 0)
            m = ops::weldApply(m, newIndex, kept);
    }
    m.name = "Merged_" + first;
    m.topologyChanged();
    addAtEnd(std::move(m));
    return visible;
}

int Scene::autoReorder()
{
    if (tools.size() < 2)
        return 0;
    const SubTool* held = activeTool();
    std::vector<size_t> order(tools.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return polygons(tools[a]) > polygons(tools[b]); });
    bool changed = false;
    for (size_t i = 0; i < order.size(); ++i)
        changed = changed || order[i] != i;
    if (!changed)
        return 0;
    snapshotList("Auto Reorder");
    std::vector<std::unique_ptr<SubTool>> sorted;
    sorted.reserve(tools.size());
    for (size_t i : order)
        sorted.push_back(std::move(tools[i]));
    tools = std::move(sorted);
    if (held)
        active = indexOfTool(held);
    return int(tools.size());
}

void Scene::delAll()
{
    snapshotList("Delete All");
    auto t = std::make_unique<SubTool>();
    t->name = "Sphere";
    t->setMesh(prim::sphere(1.0f, 32));
    std::vector<std::unique_ptr<SubTool>> kept;
    kept.push_back(std::move(t));
    keepTools(*this, std::move(kept));
    active = 0;
}

int Scene::delOther()
{
    if (tools.size() < 2 || !activeTool())
        return 0;
    const int gone = int(tools.size()) - 1;
    snapshotList("Delete Other");
    std::vector<std::unique_ptr<SubTool>> kept;
    kept.push_back(std::move(tools[size_t(active)]));
    keepTools(*this, std::move(kept));
    active = 0;
    return gone;
}

bool Scene::renameTool(const std::string& name)
{
    SubTool* t = activeTool();
    if (!t || name.empty())
        return false;
    t->name = name;
    modified = 1;
    return true;
}

int Scene::allLevels(bool highest)
{
    const int32_t held = active;
    int steps = 0;
    for (size_t i = 0; i < tools.size(); ++i)
    {
        if (!tools[i])
            continue;
        active = int32_t(i);
        while (highest ? higher() : lower())
            ++steps;
    }
    active = held;
    return steps;
}
