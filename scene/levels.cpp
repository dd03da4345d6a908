// Subdivision levels of a subtool: divide, step down and up carrying detail,
// delete lower or higher levels, and lazy face-word sync between levels.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/sysmem.h"
#include "ops/carry_up.h"
#include "ops/subdivide.h"
#include "scene/scene.h"

namespace {

// Keeps a subtool's levels in one vector, coarse to fine, and moves the current level through it.
// divide() appends a level once divideCheck() allows it, lower() copies the leading points down,
// and higher() carries coarse edits up. They are tied together by levelSync: a level's points are
// stored there when it is divided or reached from above, and higher() compares against that copy.
// Group and hidden words travel separately, by version number, through syncFaces().
constexpr double kBytesPerPolygon = 150.0;
// Share of the free memory a divide may use. With 150 bytes a polygon, 4 million polygons need 600
// MB, so at least about 706 MB must be free.
constexpr double kMemoryShare = 0.85;

// Remembers the state in which a level agrees with the next finer one. It must be taken before the
// coarse level is edited again, or carryUp would miss those edits.
void storeSync(SubTool::LevelSync& sync, const Mesh& m)
{
    sync.positions = m.positions;
    sync.colors = m.colors;
    sync.mask = m.mask;
}

void stopLive(SubTool& t)
{
    if (!t.live.on)
        return;
    t.live.on = 0;
    t.live.clear();
}

void markStepped(SubTool& t, int newLevel)
{
    ++t.changeCount;
    t.attrsChanged = 1;
    t.level = newLevel;
    t.refreshAll = 1;
    t.pointsMoved = 1;
}

}  // namespace

// An empty result means the divide may go ahead. The sentences start in lower case; divide()
// capitalises the first letter for the status line.
std::string Scene::divideCheck(uint64_t* count) const
{
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return "there is no active subtool";
    // divide() appends to the end of the list, so only the last level can be the source.
    if (size_t(t->level) + 1 != t->levels.size())
        return "go to the highest level before dividing";
    const uint64_t P = ops::subdividedFaceCount(t->mesh());
    if (count)
        *count = P;
    return P == 0 ? "" : divideLimit(P);
}

std::string Scene::divideLimit(uint64_t P) const
{
    if (P > divideMaxPolygons)
    {
        char buf[200];
        std::snprintf(buf, sizeof buf, "dividing would make %.1f million polygons; one subtool can have up to %.0f million",
                      double(P) / 1e6, double(divideMaxPolygons) / 1e6);
        return buf;
    }
    const uint64_t F = freeMemoryBytes();
    // A reading of 0 free bytes skips the memory test instead of refusing every divide.
    if (F != 0 && kBytesPerPolygon * double(P) > kMemoryShare * double(F))
    {
        char buf[240];
        std::snprintf(buf, sizeof buf,
                      "dividing would make %.1f million polygons, which needs about %.1f GB of memory; this computer "
                      "has %.1f GB free",
                      double(P) / 1e6, kBytesPerPolygon * double(P) / 1e9, double(F) / 1e9);
        return buf;
    }
    return "";
}

void Scene::divide(bool smooth)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t)
        return;
    std::string refusal = divideCheck(nullptr);
    if (!refusal.empty())
    {
        refusal[0] = char(std::toupper(static_cast<unsigned char>(refusal[0])));
        status = refusal;
        return;
    }
    const int old = t->level;
    t->fixLevelLists();
    // This reference ends its life at the push_back below, which may reallocate the levels; later
    // lines index the vector again.
    Mesh& cur = t->levels[size_t(old)];
    storeSync(t->levelSync[size_t(old)], cur);

    // Subdivide while the level still has its derived data, then let it go:
    // from now on it is a lower level.
    Mesh next = ops::subdivide(cur, smooth, cage != 0);
    cur.dropDerived();
    // Creases are kept only on levels below creaseLevel; the swap also releases their memory,
    // which clear() would not.
    if (old + 1 >= t->creaseLevel)
        std::vector<uint8_t>().swap(next.creases);
    t->levels.push_back(std::move(next));
    // Entry k tells how level k was made from level k - 1, and higher() passes it to carryUp so
    // that the carried shape follows the same rule.
    t->levelSmooth.push_back(smooth ? 1 : 0);
    t->fixLevelLists();

    stopLive(*t);
    t->faceVersions.resize(t->levels.size(), 0);
    // The new level got its words from the old one, so it takes the same version and syncFaces has
    // nothing to copy between them.
    t->faceVersions[size_t(old) + 1] = t->faceVersions[size_t(old)];

    // The level already exists at this point, so the step is only described and pushed, without
    // the swapStep call that the two delete operations make.
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = "Divide";
    step->isLevels = 1;
    step->levelsBelow = 0;
    step->firstLevel = old + 1;
    step->otherLevel = old;
    t->level = old + 1;
    t->markAllChanged();
    pushSparse(std::move(step));

    status = "Divided: level " + std::to_string(t->levels.size()) + ", " +
             std::to_string(t->levels.back().faceCount()) + " polygons";
}

bool Scene::lower()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->level == 0)
        return false;
    stopLive(*t);
    t->fixLevelLists();
    const int cur = t->level;
    Mesh& fine = t->levels[size_t(cur)];
    Mesh& coarse = t->levels[size_t(cur) - 1];

    // Copy down: the coarse points are the first points of the finer level.
    const long P = long(std::min(coarse.positions.size(), fine.positions.size()));
    // Colours and mask go down only when both levels hold them for all P points; the positions are
    // copied in any case.
    const bool colors = coarse.colors.size() >= size_t(P) && fine.colors.size() >= size_t(P);
    const bool masks = coarse.mask.size() >= size_t(P) && fine.mask.size() >= size_t(P);
#pragma omp parallel for schedule(static) if (P >= 4096)
    for (long i = 0; i < P; ++i)
    {
        coarse.positions[size_t(i)] = fine.positions[size_t(i)];
        if (colors)
            coarse.colors[size_t(i)] = fine.colors[size_t(i)];
        if (masks)
            coarse.mask[size_t(i)] = fine.mask[size_t(i)];
    }

    // A coarse level that was divided or left upward has dropped its derived data and needs the
    // full rebuild. Otherwise its faces are unchanged and new normals with a refit are enough.
    if (!coarse.adjacencyCurrent() || coarse.positions.empty())
        coarse.topologyChanged();
    else
    {
        coarse.computeNormals();
        if (coarse.hasBVH())
            coarse.refitBVH();
        else
            coarse.buildBVH();
    }
    // Stored after the copy down, so that a later higher() sees only what was edited on the coarse
    // level from here on.
    storeSync(t->levelSync[size_t(cur) - 1], coarse);
    // The top level keeps its derived data, which lets higher() update just the moved points on
    // return; levels in between give theirs up to save memory.
    if (size_t(cur) + 1 != t->levels.size())
        fine.dropDerived();
    t->syncFaces(cur, cur - 1);
    markStepped(*t, cur - 1);
    // The status counts levels from 1: stepping down from index 2 lands on index 1 and shows
    // "Level 2".
    status = "Level " + std::to_string(cur);
    return true;
}

bool Scene::higher()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || size_t(t->level) + 1 >= t->levels.size())
        return false;
    t->fixLevelLists();
    const int cur = t->level;
    Mesh& coarse = t->levels[size_t(cur)];
    Mesh& fine = t->levels[size_t(cur) + 1];
    const SubTool::LevelSync& sync = t->levelSync[size_t(cur)];

    // The stored copy is the reference for what changed on the coarse level; the result lists the
    // fine points that have to be refreshed.
    std::vector<int> changed =
        ops::carryUp(coarse, sync.positions, sync.colors, sync.mask, fine, t->levelSmooth[size_t(cur) + 1] != 0);
    coarse.dropDerived();

    // Without adjacency or a BVH there is nothing to update in part, so everything is rebuilt.
    // When both exist and no point changed, no work is done.
    if (!fine.adjacencyCurrent() || fine.positions.empty() || !fine.hasBVH())
        fine.topologyChanged();
    else if (!changed.empty())
        fine.pointsMoved(changed);
    t->syncFaces(cur, cur + 1);
    markStepped(*t, cur + 1);
    status = "Level " + std::to_string(cur + 2);
    return true;
}

void Scene::deleteLower()
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->level == 0)
        return;
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = "Delete Lower";
    step->isLevels = 1;
    step->levelsBelow = 1;
    step->firstLevel = t->level;
    step->otherLevel = 0;
    // The step names the range of levels to go, and swapStep carries it out; it therefore has to
    // be completely filled in first.
    swapStep(*step);
    pushSparse(std::move(step));
}

void Scene::deleteHigher()
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || size_t(t->level) + 1 >= t->levels.size())
        return;
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = "Delete Higher";
    step->isLevels = 1;
    step->levelsBelow = 0;
    step->firstLevel = t->level + 1;
    step->otherLevel = t->level;
    swapStep(*step);
    pushSparse(std::move(step));
}

// Copies face words between two neighbouring levels if the source has the newer version. The
// direction follows from which index is larger.
void SubTool::syncFaces(int from, int to)
{
    faceVersions.resize(levels.size(), 0);
    const int count = int(levels.size());
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    if (faceVersions[size_t(to)] >= faceVersions[size_t(from)])
        return;
    Mesh& coarseMesh = levels[size_t(std::min(from, to))];
    Mesh& fineMesh = levels[size_t(std::max(from, to))];
    const bool fits = fineMesh.faceCount() == ops::subdividedFaceCount(coarseMesh) &&
                      coarseMesh.groups.size() == coarseMesh.faceCount() &&
                      fineMesh.groups.size() == fineMesh.faceCount();
    if (fits)
    {
        // Children lie in the order of their parents, one per corner. A triangle followed by a
        // quad owns children 0 to 2 and 3 to 6.
        size_t child = 0;
        for (size_t f = 0; f < coarseMesh.faceCount(); ++f)
        {
            const size_t n = size_t(Mesh::cornerCount(coarseMesh.faces[f]));
            if (from < to)
            {
                for (size_t k = 0; k < n; ++k)
                    fineMesh.groups[child + k] = coarseMesh.groups[f];
            }
            else
            {
                // Going down, the group comes from the first child, and the parent is hidden only
                // if all its children are. A quad with three of four children hidden stays
                // visible.
                bool allHidden = true;
                for (size_t k = 0; k < n; ++k)
                    allHidden = allHidden && (fineMesh.groups[child + k] & kHiddenBit) != 0;
                int word = fineMesh.groups[child] & ~kHiddenBit;
                coarseMesh.groups[f] = allHidden ? (word | kHiddenBit) : word;
            }
            child += n;
        }
    }
    faceVersions[size_t(to)] = faceVersions[size_t(from)];
}

// Call after editing face words on the current level. The raised serial puts this level ahead of
// its neighbours, so the next step up or down copies its words across; the -1 marks make the live
// and micro results count as out of date.
uint32_t SubTool::facesChanged()
{
    ++changeCount;
    refreshAll = 1;
    pointsMoved = 1;
    attrsChanged = 1;
    live.builtSmooth = -1;
    micro.builtKind = -1;
    fixLevelLists();
    faceVersions.resize(levels.size(), 0);
    ++faceSerial;
    if (hasLevel())
        faceVersions[size_t(level)] = faceSerial;
    return faceSerial;
}
