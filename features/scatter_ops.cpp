// The scatter operations on the active subtool: adding and replacing part
// kinds, the word commands (selection, settings clipboard, deleting, what
// shows, colours) and To Mesh, which makes the copies real polygons.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/prim.h"
#include "features/layers.h"
#include "features/scatter.h"
#include "ops/prim_name.h"
#include "scene/rebuild.h"
#include "scene/scene.h"

namespace
{

const char kNothing[] = "error: nothing is scattered on this subtool";

// A new subtool's scatter state; the display is dropped for a full upload.
void resetScatter(SubTool& t)
{
    t.scatterItems.clear();
    t.scatterShown = 1;
    t.scatterSolo = 0;
    t.scatterHold = 0;
    t.scatterItem = 0;
    t.scatterMesh = Mesh();
    // scatterSync compares these three with the level's change count, faces and points to decide
    // whether the display is still current.
    t.scatterBuiltCount = 0;
    t.scatterBuiltFaces = 0;
    t.scatterBuiltPoints = 0;
    t.scatterShownTotal = 0;
    t.scatterOverLimit = 0;
    t.scatterRefreshAll = 1;
    t.scatterPointsMoved = 0;
    t.scatterAttrsChanged = 0;
    t.scatterHasChanges = 0;
    t.scatterChangedPoints.clear();
    t.scatterChangedFaces.clear();
    t.scatterLayout.clear();
}

// Every setting from the size mode to the colour mode.
void copySettings(ScatterItem& to, const ScatterItem& from)
{
    // The part's mesh, name, placement and shown count are left out, so pasting settings changes
    // how a part stands but not what it is or which polygons it uses. A new ScatterItem setting
    // must be added here to travel with copy and paste.
    to.mode = from.mode;
    to.constant = from.constant;
    to.size = from.size;
    to.width = from.width;
    to.length = from.length;
    to.height = from.height;
    to.offset = from.offset;
    to.rotation = from.rotation;
    to.variation = from.variation;
    to.flipH = from.flipH;
    to.flipV = from.flipV;
    to.tileH = from.tileH;
    to.tileV = from.tileV;
    to.pattern = from.pattern;
    to.random = from.random;
    to.seed = from.seed;
    to.align = from.align;
    to.colorMode = from.colorMode;
}

// The five shapes made at scatter sizes; any other name as the shape list
// makes it. False for a name neither knows.
bool namedPart(const std::string& name, Mesh& out)
{
    // These names are tested before the shape list, so a shape of the same name there is not
    // reached from here.
    if (name == "sphere")
        out = prim::sphere(1, 6);
    else if (name == "cube")
        out = prim::cube(1, 2);
    else if (name == "cone")
        out = prim::cone(0.8f, 2, 16, 3);
    else if (name == "cylinder")
        out = prim::cylinder(0.6f, 2, 16, 2);
    else if (name == "torus")
        out = prim::torus(1, 0.35f, 20, 10);
    else
        return primByName(name, out);
    return true;
}

// Brings the stored selection back into range and returns it. An empty list gives 0, which is no
// valid index, so callers check for an empty list before indexing.
int clampSelected(SubTool& t)
{
    const int n = int(t.scatterItems.size());
    t.scatterItem = n ? std::clamp(t.scatterItem, 0, n - 1) : 0;
    return t.scatterItem;
}

}  // namespace

// The pointer goes into the item vector, so adding or deleting an item can leave it dangling.
ScatterItem* Scene::scatterItem()
{
    SubTool* t = activeTool();
    if (!t || t->scatterItems.empty()) return nullptr;
    return &t->scatterItems[size_t(clampSelected(*t))];
}

// Nothing is rebuilt here: the zeroed count stops matching the change count, and the next
// scatterSync does the work.
void Scene::scatterChanged()
{
    SubTool* t = activeTool();
    if (!t) return;
    t->scatterBuiltCount = 0;
    modified = 1;
}

// An index of 0 or more takes the part from that subtool's current level, and a negative one looks
// up the name. The part is built and checked in a local mesh first, so an error return leaves the
// item list as it was.
std::string Scene::scatterAdd(const std::string& name, int index, bool replace)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    Mesh part;
    std::string partName = name;
    if (index >= 0) {
        if (size_t(index) >= tools.size() || !tools[size_t(index)] || index == active)
            return "error: give another subtool's number";
        const SubTool& src = *tools[size_t(index)];
        if (src.hasLevel()) {
            const Mesh& m = src.mesh();
            // Only these lists are copied; the source's mask and normals stay behind.
            part.positions = m.positions;
            part.colors = m.colors;
            part.faces = m.faces;
            part.groups = m.groups;
            part.uvs = m.uvs;
        }
        partName = src.name;
    } else if (!namedPart(name, part)) {
        return "error: unknown part '" + name + "' (sphere, cube, cylinder, cone, torus, gear, arrow, ... or: subtool n)";
    }
    if (part.faces.empty()) return "error: that part has no polygons";
    if (part.faces.size() > scatter::kMaxPartPolygons) return "error: a part to scatter may have 200,000 polygons at most";
    part.ensureAttributes();
    part.light.clear();
    part.creases.clear();
    part.topologyChanged();  // normals included

    // Replacing keeps the item's settings and placement. It comes before the item limit, so it
    // also works on a full list.
    if (replace) {
        if (t->scatterItems.empty()) return "error: there is no scattered part to replace";
        ScatterItem& it = t->scatterItems[size_t(clampSelected(*t))];
        it.part = std::move(part);
        it.name = partName;
        scatterChanged();
        return "the selected part is now " + partName;
    }
    if (t->scatterItems.size() >= scatter::kMaxItems) return "error: a subtool holds 16 scattered parts at most";

    // Placement: with any point masked, the polygons none of whose corners is.
    const char* masked = "error: every polygon is masked: unmask the polygons the part should stand on";
    if (!t->hasLevel() || t->mesh().faces.empty()) return masked;
    const Mesh& m = t->mesh();
    // A point without a mask entry counts as unmasked, and a mask of exactly 0.5 does too.
    auto isMasked = [&m](int v) { return size_t(v) < m.mask.size() && m.mask[size_t(v)] > 0.5f; };
    bool byMask = false;
    for (size_t v = 0; v < m.positions.size() && !byMask; ++v) byMask = isMasked(int(v));
    std::vector<uint8_t> flags(m.faces.size(), 1);
    size_t standing = flags.size();
    if (byMask) {
        standing = 0;
        for (size_t j = 0; j < m.faces.size(); ++j) {
            const Face& f = m.faces[j];
            bool free = true;
            // One masked corner is enough to keep a polygon out.
            for (int c = 0; c < Mesh::cornerCount(f) && free; ++c) free = !isMasked(f[size_t(c)]);
            flags[j] = free;
            standing += free;
        }
        if (standing == 0) return masked;
    }
    ScatterItem it;
    it.part = std::move(part);
    it.name = partName;
    it.placement = std::move(flags);
    t->scatterItems.push_back(std::move(it));
    t->scatterShown = 1;
    t->scatterItem = int(t->scatterItems.size()) - 1;
    scatterChanged();
    // The display is built now because the message below reads the shown count that scatterSync
    // fills in.
    t->scatterSync();
    char text[512];
    std::snprintf(text, sizeof text, "Scatter %d: %s on %zu polygon(s)%s, %zu parts showing",
                  int(t->scatterItems.size()), partName.c_str(), standing, byMask ? " (the unmasked ones)" : "",
                  size_t(t->scatterItems.back().shown));
    return text;
}

// delete_all is handled before the reference to the selected item is taken, since it empties the
// list. Words that alter the display go through scatterChanged.
std::string Scene::scatterOp(const std::string& word)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    if (word == "delete_all") {
        if (t->scatterItems.empty()) return kNothing;
        resetScatter(*t);
        scatterChanged();
        return "every scattered part is deleted";
    }
    if (t->scatterItems.empty()) return std::string(kNothing) + " (scatter add first)";
    const int selected = clampSelected(*t), count = int(t->scatterItems.size());
    ScatterItem& it = t->scatterItems[size_t(selected)];
    char text[96];
    if (word == "next" || word == "prev") {
        // Adding count before the remainder keeps it from going negative: with 3 parts and the
        // first selected, prev gives (0 + 3 - 1) % 3 = 2, the last one.
        t->scatterItem = word == "next" ? (selected + 1) % count : (selected + count - 1) % count;
        // The selection affects the display only while the other parts are hidden.
        if (t->scatterSolo) scatterChanged();
        std::snprintf(text, sizeof text, "scatter %d of %d selected", t->scatterItem + 1, count);
        return text;
    }
    if (word == "copy") {
        // A fresh item drops the previous clipboard, and the clipboard holds no part mesh or
        // placement.
        scatterClip = ScatterItem();
        copySettings(scatterClip, it);
        scatterClip.name = it.name;
        scatterClipSet = 1;
        return "the part's settings are copied";
    }
    if (word == "paste") {
        if (!scatterClipSet) return "error: no settings have been copied";
        copySettings(it, scatterClip);
        scatterChanged();
        return "the copied settings are pasted";
    }
    if (word == "delete") {
        t->scatterItems.erase(t->scatterItems.begin() + selected);
        // The selection moves to the part that followed, or to the new last one: deleting index 2
        // of 3 gives min(2, 1) = 1. With none left, -1 is raised to 0. The reference `it` must not
        // be used after the erase.
        t->scatterItem = std::max(0, std::min(selected, int(t->scatterItems.size()) - 1));
        scatterChanged();
        return t->scatterItems.empty() ? "the last scattered part is deleted" : "the scattered part is deleted";
    }
    if (word == "hide_others") {
        t->scatterSolo = !t->scatterSolo;
        scatterChanged();
        return t->scatterSolo ? "only the selected part shows" : "every part shows";
    }
    if (word == "edit_placement") {
        t->scatterHold = !t->scatterHold;
        scatterChanged();
        return t->scatterHold ? "the parts are hidden while you work on the polygons they stand on"
                              : "the parts show again, on the polygons as they are now";
    }
    if (word == "mesh_color" || word == "restore_color") {
        it.colorMode = word == "mesh_color";
        scatterChanged();
        return it.colorMode ? "each part takes the colour of the polygon it stands on"
                            : "the parts have their own colour";
    }
    return "error: unknown scatter command";
}

// scatterSync builds the wanted copies as a display mesh under temporary switches, and that mesh
// is then appended to a copy of the level. The undo snapshot is taken between the two, while the
// level and its items are still unchanged.
std::string Scene::scatterMakeMesh(bool all)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    if (t->scatterItems.empty()) return kNothing;
    if (t->levels.size() != 1 || !t->hasLevel())
        return "error: To Mesh needs a subtool with one subdivision level (delete the lower levels first)";
    const uint8_t shown = t->scatterShown, solo = t->scatterSolo, hold = t->scatterHold;
    // Each way out after the forced sync must call this. Besides the user's switches it resets the
    // built count, so a display made under the temporary switches is not taken as current.
    auto restore = [&] {
        t->scatterShown = shown;
        t->scatterSolo = solo;
        t->scatterHold = hold;
        t->scatterBuiltCount = 0;
    };
    t->scatterBuiltCount = 0;
    t->scatterShown = 1;
    t->scatterHold = 0;
    // For a single part, solo limits the sync to the selected item.
    t->scatterSolo = !all;
    t->scatterSync();
    // Tested before the empty check because items that fitted before the limit was passed can
    // still be in the display, and a partial set must not be converted.
    if (t->scatterOverLimit) {
        restore();
        return "error: the parts would be more than 20 million polygons";
    }
    if (t->scatterMesh.faces.empty()) {
        restore();
        return "error: no parts are showing";
    }
    // Read here because resetScatter zeroes the total before the message is written.
    const uint64_t placed = t->scatterShownTotal;

    // The undo copy holds the switches as the user had them and leaves the
    // display (a cache, rebuilt after an undo) behind.
    Mesh display = std::move(t->scatterMesh);
    t->scatterMesh = Mesh();
    t->scatterLayout.clear();
    restore();
    snapshotTool(all ? "Scatter: All to Mesh" : "Scatter: One to Mesh");

    // This refers to the subtool's own mesh, so it is used only until setMesh replaces that mesh
    // below.
    const Mesh& level = t->mesh();
    const size_t F = level.faces.size();
    // The copies join as one new polygroup when the level has a word per
    // polygon; without one the words are left empty.
    const bool words = level.groups.size() == F;
    int top = -1;
    // The hidden bit is masked off so that a hidden polygon counts by its group id alone.
    if (words)
        for (int g : level.groups) top = std::max(top, g & ~kHiddenBit);
    // With ids 0, 2 and 5 the copies get 6; with no words top stays -1 and the result is 1.
    display.groups.assign(display.faces.size(), std::max(top, 0) + 1);
    Mesh w = level;
    // Derived data and normals describe the old polygons alone, so they are dropped here, and
    // topologyChanged renews the normals once the copies are in.
    w.dropDerived();
    w.normals.clear();
    w.light.clear();
    w.creases.clear();
    appendMesh(w, display);
    if (!words) w.groups.clear();
    // Keeps one UV entry per polygon, with default entries for the copies.
    if (level.uvs.size() == F) w.uvs.resize(w.faces.size(), FaceUV{});
    // The display can hold millions of polygons, so it is released before the derived data is
    // rebuilt.
    display = Mesh();
    w.name = t->name;
    w.topologyChanged();

    const size_t oldFaces = F;
    if (all) {
        resetScatter(*t);
    } else {
        // Only the selected part was converted, so the other items stay scattered.
        t->scatterItems.erase(t->scatterItems.begin() + clampSelected(*t));
        t->scatterItem = 0;
        for (ScatterItem& it : t->scatterItems) {
            // The flags are first made to fit the old polygons, then extended with 0 so the
            // remaining parts do not stand on the new ones. With 100 old polygons and 40 new,
            // entries 0 to 99 keep their flags and 100 to 139 are 0. Left at the old length, they
            // would be reset by scatterSync to 1 for every polygon.
            if (it.placement.size() != oldFaces) it.placement.assign(oldFaces, 1);
            it.placement.resize(w.faces.size(), 0);
        }
        t->scatterBuiltCount = 0;
    }
    t->setMesh(std::move(w));
    // The morph target and the layers were made for the level before the copies joined it, so both
    // are dropped.
    t->morphTarget.clear();
    t->morphLevel = -1;
    layer::dropAll(*t);
    modified = 1;
    char text[160];
    std::snprintf(text, sizeof text, "%zu scattered parts are real polygons now: the subtool has %zu polygons",
                  size_t(placed), t->mesh().faces.size());
    return text;
}
