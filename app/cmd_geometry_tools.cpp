// The Geometry commands of buildGroup3C that are not solid builders: the
// Cage switch, freezing and reconstructing levels, the topology fixes, the
// position and size sliders with the box behind them, Check and Fix Mesh.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// One sentence for a count: `some` after the count when it is not 0, else
// `none`.
std::string counted(int n, const char* some, const char* none)
{
    // The text in some starts with its own space, so 3 and " points added" join into "3 points
    // added". A count of 0 leaves the number out and returns the other sentence whole.
    return n ? std::to_string(n) + some : std::string(none);
}

// Turns the counts into one sentence. A single count above 0 among the five faults brings out the
// full list, zeros included. Open edges are no fault here and are mentioned only when the five are
// all 0: 2 doubled polygons with 8 open edges give the list without a word on the open edges.
std::string checkSentence(const MeshCheck& c)
{
    if (c.edgesOver2 || c.pointTwice || c.doubledPolys || c.unusedPoints || c.badPoints)
        return "Check Mesh: " + std::to_string(c.edgesOver2) + " edges with more than two polygons, " +
               std::to_string(c.pointTwice) + " polygons with a point twice, " + std::to_string(c.doubledPolys) +
               " doubled polygons, " + std::to_string(c.unusedPoints) + " unused points, " +
               std::to_string(c.badPoints) + " bad points. Fix Mesh mends them";
    std::string s = "Check Mesh: nothing wrong";
    if (c.openEdges) s += " (" + std::to_string(c.openEdges) + " open edges: the mesh is not closed)";
    return s;
}

// There is no separate flag: a subtool counts as frozen while its set-aside mesh has polygons. The
// Freeze command uses this both for its tick and to decide which way a press goes.
bool frozen(const Scene& s)
{
    const SubTool* t = s.activeTool();
    return t && !t->frozen.faces.empty();
}
}  // namespace

// Registers the level, topology, box and checking commands. The box sliders do not change the
// subtool themselves: they fill boxCenter and boxSize and set boxPending, and boxTick hands the
// box to the scene later.
void App::buildGroup3C()
{
    // Drops the section name left by whichever group was built before, so these commands do not
    // take it over.
    section.clear();
    const char* const kGeo = "Geometry";
    // A button whose action words its own sentence.
    auto button = [this, kGeo](const char* label, const char* icon, const char* help,
                               std::function<std::string()> run) {
        // run is copied into the action because button has returned long before anyone clicks. The
        // sentence it returns is the whole feedback, so each run must word both success and
        // nothing to do.
        describe(add(kGeo, label, nullptr, 0, [this, run] { setStatus(run()); }, nullptr), icon, help, true);
    };

    describe(add(kGeo, "Cage", nullptr, 0, [this] { scene.cage = !scene.cage; }, [this] { return scene.cage != 0; }),
             "cube",
             "A smooth Divide leaves the points of the level below exactly where they were and puts the new points "
             "on a smooth surface through them, so the model does not shrink inside its old shape. Sharp folds, like "
             "a box's edges, stay sharp",
             true);
    describe(add(
                 kGeo, "Freeze Subdivision Levels", nullptr, 0,
                 [this] {
                     if (!scene.activeTool()) return;
                     // The state is read before anything is changed, and the branch ends in a
                     // return; without that, a successful unfreeze would be followed by a new
                     // freeze in the same press.
                     if (frozen(scene)) {
                         // A refused unfreeze leaves its reason in the status.
                         if (scene.freezeLevels(false))
                             setStatus("The levels are back, and the detail of the finest one is brought onto them");
                         else
                             setStatus("The levels could not be brought back: " + scene.status);
                         return;
                     }
                     // Freezing is refused when there is nothing to put aside, and the false
                     // answer is worded as a single level.
                     setStatus(scene.freezeLevels(true)
                                   ? "The finest level is put aside. Change the lowest level (MorvMesh, DuriVozi...), "
                                     "then press again to get the levels and the detail back"
                                   : "This subtool has only one level");
                 },
                 [this] { return frozen(scene); }),
             "check",
             "Puts the finest level aside and leaves only the lowest, so its polygons can be rebuilt; pressing again "
             "divides as often as before and brings the detail back",
             true);
    button("Reconstruct Subdiv", "lower",
           "Works out the level below the lowest one, when the mesh has the regular pattern a Divide leaves", [this] {
               return std::string(scene.reconstructSubdiv()
                                      ? "A lower level is made: the level you had is now one higher"
                                      : "This mesh was not made by dividing a lower one (it must be all four-sided "
                                        "and regular)");
           });

    // Called in the middle so that the solid commands are registered between Reconstruct Subdiv
    // and Optimize Points Order. Moving the call changes the order of registration.
    buildSolidCommands();

    button("Optimize Points Order", "list",
           "Renumbers the points in the order the polygons use them and drops points nobody uses: the mesh draws and "
           "saves a little faster",
           [this] {
               return counted(scene.topoOptimizeOrder(), " points renumbered in the order the polygons use them",
                              "The points are in order already");
           });
    button("Merge Tris", "merge",
           "Two triangles that share an edge and lie nearly flat together become one four-sided polygon", [this] {
               return counted(scene.topoMergeTris(), " pairs of triangles became four-sided polygons",
                              "No two triangles lie flat enough together");
           });
    button("Weld Points", "merge", "Points that lie in the same place become one point", [this] {
        return counted(scene.topoWeld(0.00001f), " points that lay on top of others are joined to them",
                       "No two points lie in the same place");
    });
    button("Unweld Group Border", "split",
           "Gives every polygroup points of its own along its border, so the groups come apart as separate surfaces",
           [this] {
               // The count is kept in n because it both chooses the sentence and appears inside
               // it; 0 added points is read as there being no border between groups.
               const int n = scene.topoUnweldGroups();
               return n ? "The polygroups are separate surfaces now (" + std::to_string(n) +
                              " points added along their borders)"
                        : std::string("There is only one polygroup");
           });
    button("Delete By Symmetry", "delete",
           "Deletes everything on the far side of the mirror plane (X, or the symmetry axis that is on)", [this] {
               // Axis 0 is X, 1 is Y and 2 is Z. Y wins when both Y and Z symmetry are on, and X
               // is used when neither is, even with symmetry off altogether.
               const int axis = brush.symY ? 1 : brush.symZ ? 2 : 0;
               return counted(scene.topoDeleteSide(axis), " polygons on the far side of the mirror plane deleted",
                              "Nothing lies on the far side");
           });
    button("Equalize Surface Area", "divide",
           "Cuts stretched polygons up until none has an edge much longer than the usual one. For subtools without "
           "subdivision levels",
           [this] {
               return counted(scene.topoEqualize(), " points added where the polygons were stretched",
                              "No polygon is stretched (or the subtool has subdivision levels)");
           });

    // The sliders edit a pending box, seeded once from the exact bounds;
    // boxTick applies it when the button is let go.
    auto seed = [this] {
        // Only the first change of a drag reads the bounds. Reading them again would throw away
        // the values already dragged, as the subtool itself has not moved yet.
        if (boxPending) return;
        // Fills centre and size together, since setToolBox later takes both: dragging X Position
        // must leave the other five numbers exactly as they are.
        scene.toolCenterAndSize(boxCenter, boxSize);
    };
    static const std::array<const char*, 3> kPosition = {"X Position", "Y Position", "Z Position"};
    static const std::array<const char*, 3> kSize = {"X Size", "Y Size", "Z Size"};
    for (int a = 0; a < 3; ++a)
        describe(addSlider(
                     kGeo, kPosition[size_t(a)],
                     [this, a] { return boxPending ? boxCenter[a] : toolBox(true)[a]; },
                     [this, a, seed](float v) {
                         // seed has to come before boxPending is set, because it does nothing once
                         // a box is pending. In the other order the first drag would start from
                         // whatever an earlier one left behind.
                         seed();
                         boxCenter[a] = v;
                         boxPending = true;
                     },
                     -10, 10, "%.3f", false, false),
                 "move", "Where the middle of the subtool is along this axis. Drag and let go to move it there",
                 false);
    describe(addSlider(
                 kGeo, "XYZ Size",
                 [this] {
                     // While a box is pending the slider shows the dragged size; otherwise it
                     // would jump back to the subtool's present size at each draw until the button
                     // is let go.
                     const vec3 s = boxPending ? boxSize : toolBox(false);
                     return std::max(s.x, std::max(s.y, s.z));
                 },
                 [this, seed](float v) {
                     seed();
                     const float m = std::max(boxSize.x, std::max(boxSize.y, boxSize.z));
                     // Scales all three sides by one factor so that the longest becomes v: a size
                     // of 2, 1, 4 with v = 6 has m = 4 and a factor of 1.5, giving 3, 1.5, 6. The
                     // test on m avoids dividing by zero for a subtool without extent, and the
                     // floor of 0.001 keeps the factor above zero.
                     if (m > 1e-9f) boxSize = boxSize * (std::max(0.001f, v) / m);
                     boxPending = true;
                 },
                 0.01f, 20, "%.3f", true, false),
             "scale", "The subtool's longest side. Drag and let go to make the whole subtool that big", false);
    for (int a = 0; a < 3; ++a)
        describe(addSlider(
                     kGeo, kSize[size_t(a)], [this, a] { return boxPending ? boxSize[a] : toolBox(false)[a]; },
                     [this, a, seed](float v) {
                         seed();
                         // Changes this side alone, so the shape is stretched, unlike XYZ Size.
                         // The floor keeps the side from becoming zero or negative, which would
                         // flatten or mirror the subtool.
                         boxSize[a] = std::max(0.001f, v);
                         boxPending = true;
                     },
                     0.01f, 20, "%.3f", true, false),
                 "scale", "The subtool's size along this axis. Drag and let go to stretch it to that", false);

    // Only reports: the counts go through checkSentence into the status, and mending is left to
    // the next command.
    button("Check Mesh", "check",
           "Looks for faults other programs trip over: edges with more than two polygons, polygons with a point "
           "twice, doubled polygons, unused points",
           [this] { return checkSentence(scene.checkMesh()); });
    button("Fix Mesh", "apply", "Mends what Check Mesh finds", [this] {
        const int n = scene.fixMesh();
        return n ? "Fix Mesh mended " + std::to_string(n) + " faults (one undo step)"
                 : std::string("There is nothing to mend");
    });
}

// Gives the centre or the size of the active level's bounds from a cache, because several sliders
// ask for it in one draw. The cache is keyed on the point array, its length and the top of the
// undo stack. Both results are filled together, so asking for the other one costs nothing more.
vec3 App::toolBox(bool center)
{
    const SubTool* t = scene.activeTool();
    const Mesh* level = t && t->hasLevel() ? &t->mesh() : nullptr;
    ToolBoxCache& c = toolBoxCache;
    // Without a level the key becomes null and 0, so having nothing to measure is cached like any
    // other answer.
    const void* points = level ? level->positions.data() : nullptr;
    const uint64_t count = level ? level->positions.size() : 0;
    const int64_t frame = frameNo;
    // The age test catches points that moved in place with no new undo step: a box measured at
    // frame 100 serves through frame 130 and is measured again at 131. A frame number below the
    // stored one also forces this, as the age test would otherwise wait for the counter to catch
    // up.
    if (!c.valid || c.points != points || c.count != count || c.undoSteps != scene.undoStack.size() ||
        c.undoTop != scene.topSerial() || frame > c.frame + 30 || frame < c.frame) {
        c.valid = true;
        c.points = points;
        c.count = count;
        c.undoSteps = scene.undoStack.size();
        c.undoTop = scene.topSerial();
        c.frame = frame;
        // Cleared first so that a missing or empty level answers with zeros and not with the box
        // of the previous subtool.
        c.center = c.size = vec3();
        if (level && !level->positions.empty()) {
            vec3 lo, hi;
            level->bounds(lo, hi);
            // Corners -1, 0, 2 and 3, 2, 4 give the centre 1, 1, 3 and the size 4, 2, 2.
            c.center = (lo + hi) * 0.5f;
            c.size = hi - lo;
        }
    }
    return center ? c.center : c.size;
}

// heldLeft overrides the mouse when it is 0 or more: 0 means up, anything higher means down. A
// negative value leaves the answer to ImGui, and without an ImGui context the button counts as up.
bool App::leftHeld() const
{
    if (heldLeft >= 0) return heldLeft != 0;
    return ImGui::GetCurrentContext() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
}

// Applies the pending box once the left button is up, so a whole drag becomes one change to the
// subtool instead of one for each value passed on the way.
void App::boxTick()
{
    if (!boxPending || leftHeld()) return;
    // Cleared before the call and whatever its result, so a box is tried once only; the sliders
    // then show the real bounds again and the next drag seeds itself afresh.
    boxPending = false;
    if (scene.setToolBox(boxCenter, boxSize)) setStatus("The subtool is moved or resized (one undo step)");
    updateScale();
}
