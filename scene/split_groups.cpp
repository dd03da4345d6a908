// Split Groups: every polygroup of the active level becomes a subtool of its
// own, the largest staying in the active subtool, as one list step.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/parallel_sort.h"
#include "scene/mask_common.h"
#include "scene/scene.h"

using namespace masks;

namespace {

// Pieces with at least this many faces are built one at a time, each with
// every thread; smaller ones side by side, one thread each.
constexpr size_t kWidePiece = 200000;

struct Group
{
    int id = 0;
    size_t first = 0, count = 0;  // run of faces in the sorted key list
};

// The piece of one group, its derived data built.
Mesh buildPiece(const Mesh& src, const std::vector<uint64_t>& keys, const Group& g, std::vector<int>& map)
{
    Mesh piece = subMesh(
        src, g.count, [&](size_t j) { return int(uint32_t(keys[g.first + j])); }, [&](int) { return g.id; }, map);
    piece.topologyChanged();
    return piece;
}

}  // namespace

int Scene::splitGroups()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    const Mesh& src = t->mesh();
    const size_t F = src.faceCount();
    if (F == 0)
        return 0;

    // Faces sorted by (id as signed, face index): each group one run.
    std::vector<uint64_t> keys(F);
    for (size_t f = 0; f < F; ++f)
        keys[f] = (uint64_t(uint32_t(idOf(src.groups[f])) ^ 0x80000000u) << 32) | uint64_t(f);
    parallelSort(keys.begin(), keys.end());
    std::vector<Group> groups;
    for (size_t j = 0; j < F; ++j)
    {
        const int id = int(uint32_t(keys[j] >> 32) ^ 0x80000000u);
        if (groups.empty() || groups.back().id != id)
            groups.push_back({id, j, 0});
        ++groups.back().count;
    }
    const int found = int(groups.size());
    if (found < 2)
        return found;
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.count > b.count; });

    std::vector<Mesh> pieces(groups.size());
    std::vector<int> map(src.vertexCount(), -1);
    std::vector<int> narrow;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        if (groups[i].count >= kWidePiece)
            pieces[i] = buildPiece(src, keys, groups[i], map);
        else
            narrow.push_back(int(i));
    }
    const int64_t N = int64_t(narrow.size());
#pragma omp parallel if (N > 1)
    {
        // Each thread's own point map, cleared piece by piece as it is used.
        std::vector<int> own;
#pragma omp for schedule(dynamic, 1)
        for (int64_t j = 0; j < N; ++j)
        {
            if (own.empty())
                own.assign(src.vertexCount(), -1);
            const size_t i = size_t(narrow[size_t(j)]);
            pieces[i] = buildPiece(src, keys, groups[i], own);
        }
    }
    std::vector<int>().swap(map);
    std::vector<uint64_t>().swap(keys);

    // The list step: copies of the other subtools; the split one's levels
    // are taken over rather than copied, as they leave it now anyway.
    {
        auto step = std::make_unique<UndoStep>();
        step->tool = -1;
        step->isList = 1;
        step->label = "Split Groups";
        step->listActive = active;
        step->toolList.reserve(tools.size());
        for (const auto& other : tools)
            step->toolList.push_back(other.get() == t ? takeLevels(*t)
                                     : other        ? std::make_unique<SubTool>(*other)
                                                    : nullptr);
        pushSparse(std::move(step));
    }
    const std::string base = t->name;
    std::vector<std::unique_ptr<SubTool>> added;
    added.reserve(groups.size() - 1);
    for (size_t i = 1; i < groups.size(); ++i)
    {
        auto n = std::make_unique<SubTool>();
        const std::string name = base + " group " + std::to_string(groups[i].id);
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
