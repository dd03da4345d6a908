// Switching the VazedEzar and live-subdivision previews of the active
// subtool, with their polygon limits, and making what they show real.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ops/subdivide.h"
#include "ops/vazedezar.h"
#include "scene/scene.h"

namespace {

// Turns the two previews of the active subtool on and off and converts what they show into real
// geometry. Both switches check the request against a polygon limit, store the settings in the
// subtool and let its sync build the meshes, returning a text that begins with "error:" on
// refusal. Both apply functions sync first, so they take a preview that matches the current base,
// then move its meshes into the subtool's levels and record an undo step. The live preview divides
// the tiled mesh while there is one, so a change of tiling also forces the live preview to
// rebuild.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...)
{
    // Text beyond 399 characters is cut; vsnprintf still ends it with a zero.
    char buf[400];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Adding one to the level, not subtracting one from the count, keeps an empty level list from
// wrapping around.
bool onHighest(const SubTool& t) { return size_t(t.level) + 1 == t.levels.size(); }

// Polygons the subtool shows after its last sync.
size_t shownPolygons(const SubTool& t)
{
    if (t.live.on && !t.live.preview.empty())
        return t.live.preview.back().faces.size();
    return t.shown().faces.size();
}

// Appends `m` as the new top level above the current top, keeping the
// detail of the level below for carrying edits up later.
void appendLevel(SubTool& t, Mesh m, bool smooth)
{
    // The lists must match the levels before levelSync is indexed with the top level.
    t.fixLevelLists();
    const size_t top = t.levels.size() - 1;
    SubTool::LevelSync& sync = t.levelSync[top];
    // These copies are the reference that later edits of this level are compared with, so they are
    // taken while it is still the top.
    sync.positions = t.levels[top].positions;
    sync.colors = t.levels[top].colors;
    sync.mask = t.levels[top].mask;
    t.levels[top].dropDerived();
    m.name = t.name;
    t.levels.push_back(std::move(m));
    t.levelSmooth.push_back(smooth ? 1 : 0);
    t.fixLevelLists();
}

}  // namespace

std::string Scene::vazedEzar(bool on, int kind, float size)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return "error: there is no active subtool";
    if (!on)
    {
        t->micro.on = 0;
        t->micro.clear();
        t->markAllChanged();
        // The stored smooth count is never negative, so -1 cannot match and the next liveSync
        // rebuilds from the untiled mesh.
        t->live.builtSmooth = -1;
        return "VazedEzar off";
    }
    if (kind < 0 || kind >= micro::kTileKinds)
        return "error: unknown tile";
    const uint64_t F = t->mesh().faces.size();
    // Each face counts its tile's polygons plus one: 1000 faces with a tile of 20 polygons give
    // 21000. The 64-bit types keep the product from overflowing.
    const uint64_t estimate = (uint64_t(micro::tilePolys(kind)) + 1) * F;
    if (estimate > kPreviewMaxPolygons)
        return format("error: %zu polygons with %s on each would show %.0f million; VazedEzar shows up to %.0f "
                      "million. Use DuriVozi or Decimate for fewer, bigger polygons first",
                      size_t(F), micro::tileName(kind), double(estimate) / 1e6, double(kPreviewMaxPolygons) / 1e6);
    t->micro.on = 1;
    t->micro.kind = kind;
    if (std::isfinite(size))  // a size that is not a number keeps the stored one
        t->micro.size = std::fmin(3.0f, std::fmax(0.2f, size));
    t->microSync();
    t->live.builtSmooth = -1;
    return format("VazedEzar: %s on each of %zu polygons, showing %zu polygons", micro::tileName(kind),
                  size_t(F), t->micro.mesh.faces.size());
}

// Estimates the polygons shown and lowers smooth and flat in place until they fit. With a grid a
// face gives G * G polygons, then four times as many per division: 1000 faces, q = 2 and one
// division give 1000 * 25 * 4 = 100000. Without one, P1 already counts the first division, so P1 =
// 4000 and three divisions give 4000 * 16 = 64000.
uint64_t Scene::liveEstimate(uint64_t F, uint64_t P1, int q, int& smooth, int& flat)
{
    int n = smooth + flat;
    uint64_t estimate = 0;
    if (F != 0)
    {
        if (q > 0)
        {
            const uint64_t G = (uint64_t(1) << std::min(q, 4)) + 1;
            estimate = F * G * G << (2 * n);
        }
        else
            estimate = P1 << (2 * std::max(0, n - 1));
    }
    // Smooth divisions go first, then flat ones, each cutting the estimate to a quarter. The last
    // division stays, so the result can still exceed the limit and the caller must test it.
    while (estimate > kPreviewMaxPolygons && n > 1)
    {
        if (smooth > 0)
            --smooth;
        else
            --flat;
        --n;
        estimate /= 4;
    }
    return estimate;
}

std::string Scene::liveSubdivision(bool on, int smooth, int flat)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return "error: there is no active subtool";
    if (!on)
    {
        t->live.on = 0;
        t->live.clear();
        t->markAllChanged();
        return "Live Subdivision off";
    }
    if (!onHighest(*t))
        return "error: Live Subdivision works on the highest level: go up, or use Delete Higher Levels first";
    smooth = std::min(4, std::max(0, smooth));
    flat = std::min(3, std::max(0, flat));
    const int q = t->live.dozod;
    // With no division and no grid liveSync would have nothing to build, so one smooth division is
    // the least.
    if (smooth + flat == 0 && q <= 0)
        smooth = 1;

    // The estimate counts the mesh the divisions start from: the tiled mesh
    // while VazedEzar shows.
    t->microSync();
    const Mesh& base = t->shown();
    const uint64_t estimate =
        liveEstimate(base.faces.size(), base.faces.empty() ? 0 : ops::subdividedFaceCount(base), q, smooth, flat);
    if (estimate > kPreviewMaxPolygons)
        return "error: this level has too many polygons for Live Subdivision (one division would show " +
               std::to_string(estimate) + ")";

    // liveSync reads these fields, so they are set only once the request has passed the limit.
    t->live.on = 1;
    t->live.smooth = smooth;
    t->live.flat = flat;
    t->liveSync();
    return format("Live Subdivision: %d flat and %d smooth, showing %zu polygons (you sculpt the %zu underneath)",
                  flat, smooth, shownPolygons(*t), t->mesh().faces.size());
}

bool Scene::applyVazedEzar(std::string& msg)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
    {
        msg = "there is no active subtool";
        return false;
    }
    if (!t->micro.on)
    {
        msg = "VazedEzar is off";
        return false;
    }
    t->microSync();
    if (t->micro.mesh.faces.empty())
    {
        msg = "nothing to apply";
        return false;
    }
    // The step keeps the settings; the previews are made again after an undo.
    Mesh tiled = std::move(t->micro.mesh);
    // The tiled mesh has been moved out first because clear empties the preview.
    t->micro.clear();
    t->live.clear();
    snapshotTool("Apply VazedEzar");

    tiled.name = t->name;
    tiled.topologyChanged();
    // Switched off only after the snapshot, so the step still records the tiling as on.
    t->micro.on = 0;
    t->setMesh(std::move(tiled));
    t->faceVersions.assign(1, 0);
    status = "VazedEzar applied: " + std::to_string(t->mesh().faces.size()) + " polygons";
    return true;
}

bool Scene::applyLiveSubdivision(std::string& msg)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
    {
        msg = "there is no active subtool";
        return false;
    }
    if (!t->live.on)
    {
        msg = "Live Subdivision is off";
        return false;
    }
    if (!onHighest(*t))
    {
        msg = "go to the highest level first";
        return false;
    }
    // Edits made since the last sync must reach the preview before its meshes become levels.
    t->liveSync();
    if (t->live.preview.empty())
    {
        msg = "nothing to apply";
        return false;
    }
    // Divisions of the tiled mesh do not stack on the untiled level, and a
    // grid of it would tile the tiles again.
    if (t->micro.on && !t->micro.mesh.faces.empty())
    {
        msg = "turn VazedEzar off or apply it first";
        return false;
    }
    // Read here because both branches below clear the live state before or while they still need
    // the split between flat and smooth.
    const int flat = t->live.flat;

    if (t->live.dozod < 1)
    {
        t->fixLevelLists();
        // The level count and current level before the append; the undo step needs both to find
        // the added levels and the way back.
        const int L0 = int(t->levels.size()), c0 = t->level;
        std::vector<Mesh> preview = std::move(t->live.preview);
        for (size_t i = 0; i < preview.size(); ++i)
            appendLevel(*t, std::move(preview[i]), int(i) >= flat);
        t->live.on = 0;
        t->live.clear();
        t->level = int(t->levels.size()) - 1;
        t->mesh().topologyChanged();
        // The added levels take over the face version of the level that was current; resize leaves
        // the existing entries alone.
        const uint32_t version = size_t(c0) < t->faceVersions.size() ? t->faceVersions[size_t(c0)] : 0;
        t->faceVersions.resize(t->levels.size(), version);
        t->markAllChanged();

        auto step = std::make_unique<UndoStep>();
        step->tool = active;
        step->label = "Apply Live Subdivision";
        step->isLevels = 1;
        step->levelsBelow = 0;
        step->firstLevel = L0;
        step->otherLevel = c0;
        pushSparse(std::move(step));
        status = "Live Subdivision applied: level " + std::to_string(t->level + 1) + ", " +
                 std::to_string(t->mesh().faces.size()) + " polygons";
        return true;
    }

    // The grid replaces the base mesh, and lower levels would no longer divide into it.
    if (t->levels.size() != 1)
    {
        msg = "Quick Grid makes new base polygons: delete the lower levels first";
        return false;
    }
    std::vector<Mesh> preview = std::move(t->live.preview);
    t->live.clear();
    snapshotTool("Apply Grid Subdivision");
    t->live.on = 0;

    // Entry 0 is the grid, so divisions start at 1 and the smooth ones after index flat. With flat
    // = 1, entry 1 is flat and entry 2 smooth.
    Mesh grid = std::move(preview[0]);
    grid.name = t->name;
    grid.topologyChanged();
    t->setMesh(std::move(grid));
    for (size_t i = 1; i < preview.size(); ++i)
        appendLevel(*t, std::move(preview[i]), int(i) > flat);
    t->level = int(t->levels.size()) - 1;
    t->mesh().topologyChanged();
    t->faceVersions.assign(t->levels.size(), 0);
    t->markAllChanged();
    status = "Grid Subdivision applied: " + std::to_string(t->levels.size()) + " levels, " +
             std::to_string(t->mesh().faces.size()) + " polygons";
    return true;
}
