// Operations that reshape the subtool list one subtool at a time. Each takes
// one subtool-list undo step before it changes anything; refusals take none.
#include <algorithm>
#include <utility>

#include "scene/scene.h"

int32_t Scene::add(Mesh m)
{
    // The new subtool lands just below the active one, or at 0 in an empty list.
    return insertTool(std::move(m), tools.empty() ? 0 : active + 1);
}

int32_t Scene::insertTool(Mesh m, int32_t at)
{
    groomUnlight();  // highlight colours never reach a step
    auto t = std::make_unique<SubTool>();
    // Set before the move empties `m`; an empty name stays empty, since setMesh replaces only
    // "Mesh".
    t->name = m.name;
    t->setMesh(std::move(m));
    at = std::max(0, std::min(at, int32_t(tools.size())));
    // The step holds no copy of the list: undoing takes the new subtool out.
    auto step = std::make_unique<UndoStep>();
    step->tool = -1;
    step->isList = 1;
    step->label = "Append";
    // The selection from before the insert, so it must be stored before `active` changes.
    step->listActive = active;
    step->listAt = at;
    tools.insert(tools.begin() + at, std::move(t));
    active = at;
    pushStep(std::move(step));
    return at;
}

void Scene::remove()
{
    if (tools.size() < 2)
    {
        status = "Can't delete the last subtool";
        return;
    }
    if (!activeTool())
        return;
    snapshotList("Delete Subtool");
    // Taking ownership first lets the subtool outlive its slot in the list.
    std::unique_ptr<SubTool> gone = std::move(tools[size_t(active)]);
    tools.erase(tools.begin() + active);
    dropLostTools();  // while `gone` is still alive
    gone.reset();
    // Deleting index 2 of 3 selects 1; deleting index 0 keeps 0, now the following subtool.
    active = std::min(active, int32_t(tools.size()) - 1);
}

int32_t Scene::moveTool(int offset)
{
    int32_t target = active + offset;
    if (activeTool() && target >= 0 && size_t(target) < tools.size())
    {
        snapshotList("Reorder");
        // Exchanges the two ends: an offset of 2 leaves the subtool between them in place.
        std::swap(tools[size_t(active)], tools[size_t(target)]);
        active = target;
    }
    // Returned even when nothing moved, e.g. -1 for offset -1 at the top of the list.
    return target;
}

void Scene::mergeDown()
{
    if (!activeTool() || size_t(active) + 1 >= tools.size() || !tools[size_t(active) + 1])
    {
        status = "Nothing below to merge into";
        return;
    }
    snapshotList("Merge Down");
    SubTool& top = *tools[size_t(active)];
    const Mesh& b = tools[size_t(active) + 1]->mesh();

    Mesh m = top.mesh();
    // Fills the top's own attributes first, so that the appended ones line up with their points.
    m.ensureAttributes();
    // Taken before the points are appended: with 100 points on top, the lower triangle {0, 1, 2,
    // -1} becomes {100, 101, 102, -1}.
    const int base = int(m.vertexCount());
    const size_t bv = b.vertexCount();
    const size_t bf = b.faceCount();
    m.positions.insert(m.positions.end(), b.positions.begin(), b.positions.end());
    if (b.colors.size() == bv)
        m.colors.insert(m.colors.end(), b.colors.begin(), b.colors.end());
    else
        m.colors.resize(m.positions.size(), vec3(1, 1, 1));
    if (b.mask.size() == bv)
        m.mask.insert(m.mask.end(), b.mask.begin(), b.mask.end());
    else
        m.mask.resize(m.positions.size(), 0.0f);
    m.faces.reserve(m.faces.size() + bf);
    m.groups.reserve(m.groups.size() + bf);
    for (size_t f = 0; f < bf; ++f)
    {
        Face c = b.faces[f];
        c[0] += base;
        c[1] += base;
        c[2] += base;
        // A negative fourth corner marks a triangle and must stay negative.
        if (c[3] >= 0)
            c[3] += base;
        m.faces.push_back(c);
        // The polygroup id moves up by one; the hidden bit stays.
        int w = f < b.groups.size() ? b.groups[f] : 0;
        // A missing word counts as 0 and so becomes group 1.
        m.groups.push_back((w & ~kGroupMask) | ((w + 1) & kGroupMask));
    }
    m.topologyChanged();
    // `b` lives in the other subtool, so it is untouched here; the top is left with the merged
    // mesh as its only level.
    top.setMesh(std::move(m));

    // Kept alive past the erase, as in remove(), until dropLostTools has run.
    std::unique_ptr<SubTool> gone = std::move(tools[size_t(active) + 1]);
    tools.erase(tools.begin() + active + 1);
    dropLostTools();
    gone.reset();
    status = "Merged. Run MorvMesh to fuse the pieces into one skin.";
}

void Scene::duplicate()
{
    SubTool* t = activeTool();
    if (!t)
        return;
    snapshotList("Duplicate");
    auto copy = std::make_unique<SubTool>(*t);
    copy->name += " copy";
    // The copy inherits the original's change flags, which may already be cleared, so everything
    // is marked for upload again.
    copy->markAllChanged();
    // markAllChanged leaves the previews' own flags alone, so both are set here.
    copy->live.refreshAll = 1;
    copy->micro.refreshAll = 1;
    tools.insert(tools.begin() + active + 1, std::move(copy));
    ++active;
}
