// Split Groups: every polygroup of the active level becomes a subtool of its
// own, the largest staying in the active subtool, as one list step.
#include <algorithm>
#include <cstdint>
#include <string>

#include "scene/mask_common.h"
#include "scene/scene.h"

using namespace masks;

int Scene::splitGroups()
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    const Mesh& src = t->mesh();
    const size_t F = src.faceCount();
    if (F == 0)
        return 0;

    std::vector<int> ids(F);
    for (size_t f = 0; f < F; ++f)
        ids[f] = idOf(src.groups[f]);
    std::vector<uint64_t> keys;
    std::vector<FaceRun> groups = faceRuns(ids, keys);
    std::vector<int>().swap(ids);
    const int found = int(groups.size());
    if (found < 2)
        return found;
    std::stable_sort(groups.begin(), groups.end(), [](const FaceRun& a, const FaceRun& b) { return a.count > b.count; });
    std::vector<Mesh> pieces = buildRuns(src, keys, groups, [&](int, size_t g) { return groups[g].value; });
    std::vector<uint64_t>().swap(keys);

    // The list step: copies of the other subtools; the split one's levels
    // are taken over rather than copied, as they leave it now anyway.
    pushListTaking(*this, *t, "Split Groups");
    const std::string base = t->name;
    std::vector<std::unique_ptr<SubTool>> added;
    added.reserve(groups.size() - 1);
    for (size_t i = 1; i < groups.size(); ++i)
    {
        auto n = std::make_unique<SubTool>();
        const std::string name = base + " group " + std::to_string(groups[i].value);
        pieces[i].name = name;
        n->setMesh(std::move(pieces[i]));
        n->name = name;
        added.push_back(std::move(n));
    }
    pieces[0].name = base;
    t->setMesh(std::move(pieces[0]));
    t->name = base;
    tools.insert(tools.begin() + active + 1, std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    return found;
}
