// The Visibility and polygroup commands of the tool palette: the show-only
// tools and their finish, hiding and showing, grouping, the group under the
// cursor and splitting by group.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/shape_drags.h"
#include "app/viewport_tools.h"
#include "core/screen_view.h"

namespace
{
// Sets the parts that add does not take. An empty shortLabel keeps the one the command has, but
// the pointer must not be null, as its first character is read. help is overwritten even when it
// is empty.
void decorate(Command& c, const char* icon, const char* shortLabel, bool keepOpen, const char* help)
{
    c.icon = icon;
    if (*shortLabel) c.shortLabel = shortLabel;
    c.keepOpen = keepOpen;
    c.help = help;
}
}  // namespace

std::string App::shownSentence() const
{
    const SubTool* t = scene.activeTool();
    // Callers join the result to their own words, so with no subtool, or one without a level, the
    // count is simply missing from the end of their sentence.
    if (!t || !t->hasLevel()) return "";
    const Mesh& m = t->mesh();
    const uint64_t all = m.faces.size();
    char buf[96];
    // With 1000 faces and 250 hidden this gives "750 of 1000 polygons show". PRIu64 is needed
    // because uint64_t is a different type from one platform to another, and 96 characters hold
    // two numbers of 20 digits with the words between them.
    std::snprintf(buf, sizeof buf, "%" PRIu64 " of %" PRIu64 " polygons show", all - m.hiddenCount(), all);
    return buf;
}

// Many actions below put a scene call in the condition of ?: and shownSentence() in a branch. The
// condition is finished first, so the count is the one after the change; keep that order when
// editing a message.
void App::buildVisCommands()
{
    const char* const kVis = "Visibility";
    const char* const kGroups = "Polygroups";
    section.clear();

    // The two show-only tools: pressing the one in hand puts it down.
    auto showOnly = [this](int mode, const char* sentence) {
        // Read before setTool(), so the test below does not depend on what that call does to
        // showTool. Pressing Box (2) while 2 is in hand gives 0 and puts it down; pressing it
        // while Lasso (1) is in hand gives 2.
        const int was = showTool;
        setTool(-1, -1, 0, 0);
        showTool = was == mode ? 0 : mode;
        setStatus(showTool ? sentence : "Show Only off");
    };
    // showTool is 0 for none, 1 for the lasso and 2 for the box. The number passed to showOnly and
    // the one tested for the light must agree. showOnly is captured by copy, since the local is
    // gone when the command runs.
    decorate(add(kVis, "Show Only: Box (drag a rectangle)", nullptr, 0,
                 [showOnly] {
                     showOnly(2, "Show Only: drag a rectangle; only what is inside stays showing. Hold Alt to hide "
                                 "what is inside instead. Q draws again");
                 },
                 [this] { return showTool == 2; }),
             "hidebox", "Show Box", false,
             "Drag a rectangle over the part to keep. Without this tool: hold Ctrl+Shift and drag");
    decorate(add(kVis, "Show Only: Lasso (drag an outline)", nullptr, 0,
                 [showOnly] {
                     showOnly(1, "Show Only: drag an outline; only what is inside stays showing. Hold Alt to hide "
                                 "what is inside instead. Q draws again");
                 },
                 [this] { return showTool == 1; }),
             "hidelasso", "Show Lasso", false, "Drag an outline round the part to keep");
    decorate(add(kVis, "Ctrl+Shift Draws a Lasso", nullptr, 0,
                 [this] {
                     ctrlShiftLasso = !ctrlShiftLasso;
                     // Here the flag is flipped first, so the text is chosen from the new state.
                     setStatus(ctrlShiftLasso ? "Ctrl+Shift+drag draws a lasso" : "Ctrl+Shift+drag draws a box");
                 },
                 [this] { return ctrlShiftLasso; }),
             "lasso", "Lasso Key", true, "Off: holding Ctrl+Shift and dragging draws a box");
    decorate(add(kVis, "Show All", "Ctrl+Shift+H", ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_H,
                 [this] {
                     // The result is above zero when something was hidden, which is what separates
                     // the two messages.
                     setStatus(scene.showAll() > 0 ? "Everything shows again" : "Everything was showing already");
                 },
                 nullptr),
             "showall", "", false, "Also: Ctrl+Shift+click on the background");
    decorate(add(kVis, "Invert Visibility", nullptr, 0,
                 [this] {
                     // Zero means that nothing was hidden. The scene then has nothing to swap, and
                     // the user is told why no change is seen.
                     setStatus(scene.invertVisible() > 0
                                   ? "What showed is hidden, what was hidden shows: " + shownSentence()
                                   : std::string("Everything is showing, so there is nothing to turn round"));
                 },
                 nullptr),
             "visinvert", "Invert", false, "Also: Ctrl+Shift+drag a box over nothing");
    decorate(add(kVis, "Hide Masked", nullptr, 0,
                 [this] {
                     // The argument picks the side: true hides what is masked, and the next
                     // command passes false to hide the rest. Zero means that no polygon
                     // qualified.
                     setStatus(scene.hideMasked(true) > 0 ? "The masked part is hidden: " + shownSentence()
                                                          : std::string("No polygon is fully masked"));
                 },
                 nullptr),
             "hidemasked", "Hide Masked", false, "");
    decorate(add(kVis, "Hide Unmasked", nullptr, 0,
                 [this] {
                     setStatus(scene.hideMasked(false) > 0 ? "Only the masked part shows: " + shownSentence()
                                                           : std::string("No polygon is free of mask"));
                 },
                 nullptr),
             "hidemasked", "Hide Unm.", false, "");
    decorate(add(kVis, "Delete Hidden", nullptr, 0,
                 [this] {
                     const int n = scene.deleteHidden();
                     setStatus(n > 0 ? std::to_string(n) +
                                           " hidden polygons deleted (Undo brings them back). Close Holes closes the cut"
                                     : std::string("Nothing is hidden"));
                 },
                 nullptr),
             "delete", "Del Hidden", false, "The hidden polygons go for good. Subdivision levels are dropped");

    section.clear();
    decorate(add(kGroups, "Show Polygroups", "Shift+P", ImGuiMod_Shift | ImGuiKey_P,
                 [this] {
                     const bool was = view.groups != 0;
                     // Stored as 0 or 1, while the tests compare with 0. The commands that make
                     // groups set it to 1 as well, so a new grouping can be seen at once.
                     view.groups = was ? 0 : 1;
                     setStatus(was ? "Polygroup colors off" : "Every polygroup has its own color");
                 },
                 [this] { return view.groups != 0; }),
             "showgroups", "Groups", false, "Tints every polygon with the color of its group");
    decorate(add(kGroups, "Auto Groups (one for each separate piece)", nullptr, 0,
                 [this] {
                     const int n = scene.groupsAuto();
                     view.groups = 1;
                     setStatus(std::to_string(n) + " polygroup(s): one for each separate piece");
                 },
                 nullptr),
             "groupsauto", "Auto", false, "");
    // Moving the slider just stores the angle. The groups change when Groups by Normals is
    // pressed, which reads it then.
    decorate(addSlider(kGroups, "Normals Angle", [this] { return normalsAngle; },
                       [this](float v) { normalsAngle = v; }, 5, 120, "%.0f", false, false),
             "groupsnormals", "Angle", false,
             "Groups by Normals: neighbours that face within this many degrees of each other share a group");
    decorate(add(kGroups, "Groups by Normals (flat sides)", nullptr, 0,
                 [this] {
                     const int n = scene.groupsByNormals(normalsAngle);
                     view.groups = 1;
                     setStatus(std::to_string(n) + " polygroup(s) by the way the polygons face");
                 },
                 nullptr),
             "groupsnormals", "Normals", false, "");
    decorate(add(kGroups, "Group Masked", "Ctrl+W", ImGuiMod_Ctrl | ImGuiKey_W,
                 [this] {
                     const int n = scene.groupMasked();
                     // With nothing masked the function leaves before view.groups is touched, so a
                     // failed press does not switch the colours on.
                     if (n == 0) {
                         setStatus("Nothing is masked. Mask a part first (Ctrl+drag), then group it");
                         return;
                     }
                     view.groups = 1;
                     setStatus("The masked part (" + std::to_string(n) + " polygons) is a new polygroup");
                 },
                 nullptr),
             "groupmasked", "Masked", false, "");
    decorate(add(kGroups, "Group Visible", nullptr, 0,
                 [this] {
                     // Coverage is a fraction, and from 0.995 up it counts as full, so a slider
                     // that stops a hair below 1 still makes one group. At 0.9 what shows is split
                     // by coverage; at 1 it becomes a single new polygroup.
                     if (groupCoverage < 0.995f) {
                         scene.groupVisibleCover(groupCoverage, groupCluster);
                         view.groups = 1;
                         // The count is taken after the split and comes from groupCount(), not
                         // from the split itself, so it tells how many groups there are now.
                         setStatus("What shows is split into polygroups by Group Coverage: " +
                                   std::to_string(scene.groupCount()) + " groups now");
                         return;
                     }
                     const int n = scene.groupVisible();
                     view.groups = 1;
                     setStatus("What shows (" + std::to_string(n) + " polygons) is a new polygroup");
                 },
                 nullptr),
             "groupvisible", "Visible", false, "");

    // Heads the three commands that act on hoverGroup. It is cleared again below so that the last
    // two do not fall under it.
    section = "The Group Under the Cursor";
    decorate(add(kGroups, "Isolate Group", nullptr, 0,
                 [this] {
                     // Read when the command runs, not when it is built, so it is the group the
                     // cursor was last on. The copy keeps the number in the message the same as
                     // the one that was isolated.
                     const int g = hoverGroup;
                     setStatus(scene.isolateGroup(g) != 0 ? "Polygroup " + std::to_string(g) + ": " + shownSentence()
                                                          : std::string("Point at a polygroup first"));
                 },
                 nullptr),
             "isolate", "Isolate", false,
             "Only the polygroup the cursor was last on shows. Also: Ctrl+Shift+click it. Again: it hides and the "
             "rest shows");
    // Shared by the two mask commands: others false masks the group itself, true masks everything
    // else. Zero from the scene leaves the view as it was and asks for a group.
    auto maskGroup = [this](bool others) {
        const int g = hoverGroup;
        if (scene.maskGroup(g, others) == 0) {
            setStatus("Point at a polygroup first");
            return;
        }
        // Switches the mask display on, so that a mask made while Show Mask was off does not hold
        // back the brushes unseen.
        view.mask = 1;
        setStatus(others ? "Everything but polygroup " + std::to_string(g) + " is masked: brushes work on it alone"
                         : "Polygroup " + std::to_string(g) + " is masked");
    };
    decorate(add(kGroups, "Mask Group", nullptr, 0, [maskGroup] { maskGroup(false); }, nullptr), "maskgroup",
             "Mask", false, "");
    decorate(add(kGroups, "Mask All but Group", nullptr, 0, [maskGroup] { maskGroup(true); }, nullptr), "maskgroup",
             "Mask Rest", false, "");

    section.clear();
    // Changes the brush setting and no mask, so turning it off leaves nothing to clear.
    decorate(add(kGroups, "Brush Stays in One Group", nullptr, 0,
                 [this] {
                     const bool was = brush.oneGroup != 0;
                     brush.oneGroup = was ? 0 : 1;
                     setStatus(was ? "Strokes cross polygroups" : "A stroke stays in the polygroup it starts on");
                 },
                 [this] { return brush.oneGroup != 0; }),
             "isolate", "Stay", true, "A stroke only moves the polygroup it starts on, as if the rest were masked");
    decorate(add(kGroups, "Split Groups into Subtools", nullptr, 0,
                 [this] {
                     const int n = scene.splitGroups();
                     // Fewer than two covers both a single group and no result at all, so the
                     // success message speaks of at least two subtools.
                     setStatus(n < 2 ? std::string("The subtool has one polygroup, so there is nothing to split")
                                     : "Split into " + std::to_string(n) + " subtools, one for each polygroup");
                 },
                 nullptr),
             "splitgroups", "Split", false, "");
}

// Ends a show-only drag. A click isolates the polygroup under it, or shows everything when it
// misses the model; a longer drag keeps or hides what its shape encloses. alt matters to the drag
// alone: a click ignores it.
void App::visFinish(bool alt)
{
    showDrag = false;
    std::vector<vec2> pts;
    // The points are moved out and the flag is cleared before the first return, so a drag that
    // comes to nothing cannot leave its outline behind for the next one.
    pts.swap(shapePoints);
    SubTool* t = scene.activeTool();
    // Past this line there is a level to work on, at least two points, and a view rectangle that
    // passed shapes::usable before its width is divided by its height below.
    if (!t || !t->hasLevel() || pts.size() < 2 || !shapes::usable(viewRect)) return;
    const float left = viewRect[0], top = viewRect[1], width = viewRect[2], height = viewRect[3];

    if (shapes::isClick(pts)) {
        const vec2 p0 = pts.front();
        // The points are in window coordinates and the ray wants them from the corner of the view.
        // With left = 300, a click at x = 450 is passed on as 150.
        const MeshHit hit = activeHit(scene, camera.ray(p0.x - left, p0.y - top, width, height));
        if (hit.hit) {
            const int g = scene.groupAt(hit.face);
            // Zero means that isolating changed nothing, so the message explains how to make
            // groups instead of reporting a count.
            setStatus(scene.isolateGroup(g) != 0
                          ? "Polygroup " + std::to_string(g) + ": " + shownSentence()
                          : std::string("That polygroup is all there is. Make groups first: Polygroups > Auto "
                                        "Groups, or mask a part and press Ctrl+W"));
        } else {
            setStatus(scene.showAll() > 0 ? "Everything shows again" : "Everything was showing already");
        }
    } else {
        // Built with the shape of the view, width over height: 1600 by 800 gives 2. It must
        // describe the view the outline was drawn in, or the shape would enclose other polygons
        // than the user saw.
        const ScreenView sv = screenView(camera, width / height);
        const int r = scene.hideScreen(sv, shapes::outline(pts, viewRect, showLasso), alt);
        // A negative result means that the shape held nothing, and the drag then serves as Invert
        // Visibility. If that changes nothing either, the message says that the shape missed the
        // subtool.
        if (r < 0) {
            setStatus(scene.invertVisible() != 0
                          ? "Nothing was inside, so what showed is hidden and what was hidden shows: " +
                                shownSentence()
                          : std::string("Nothing of the active subtool was inside that shape"));
        } else {
            setStatus(std::string(alt ? "Hidden: " : "Only that part shows: ") + shownSentence() +
                      ". Ctrl+Shift+click the background to show all");
        }
    }
    // Reached by the click and the drag alike, after the visible part may have changed; the early
    // return above skips it because nothing was touched.
    updateScale();
}
