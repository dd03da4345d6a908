// The clip brushes and their options, Unclip, the Frame Creased Edges and
// boolean switches, Group as MorvMesh Sub, and the finish of a clip drag.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/shape_drags.h"
#include "core/screen_view.h"

namespace
{
// The texts of one clip brush, as pointers to string literals. The tool's number is not stored,
// because it follows from the row's place in the table.
struct ClipToolRow
{
    const char* name;
    const char* icon;
    const char* help;
};

// The order is fixed: row k stands for clipTool k + 1, and clipFinish takes 1 as the line, 2 as
// the box and 3 as the circle. Moving a row would put the wrong name on a shape.
const ClipToolRow kClipTools[3] = {
    {"Clip Curve", "clipcurve",
     "Drag a line: what lies on the shaded side is pressed flat onto it, as you see it. Alt: the other side"},
    {"Clip Rect", "cliprect", "Drag a box: what lies outside it is pressed onto its sides. Alt: what lies inside"},
    {"Clip Circle", "clipcircle",
     "Drag from the middle out: what lies outside the circle is pressed onto it. Alt: what lies inside"},
};

// Takes the command by reference so that the result of add can go straight in, which lets the
// callers below add and describe a command in one expression.
void decorate(Command& c, const char* icon, bool keepOpen, const char* help)
{
    c.icon = icon;
    c.keepOpen = keepOpen;
    c.help = help;
}
}  // namespace

// The three brushes come from the table and the plain bool switches from the flag helper. The rest
// are written out, because their state lies in the scene or their action reports a result.
void App::buildGroup3G()
{
    // Empties the section left by whatever was built before, so that it does not carry over to the
    // commands added here.
    section.clear();
    for (int k = 0; k < 3; ++k) {
        const ClipToolRow& row = kClipTools[k];
        decorate(add("Brush", row.name, nullptr, 0,
                     [this, k] {
                         // The old tool is read before setTool runs, so that a second press can be
                         // told from a first. With clipTool at 2, pressing Clip Rect (k = 1) finds
                         // was equal to 2 and returns without arming the clip again.
                         const int was = clipTool;
                         setTool(-1, -1, 0, 0);
                         if (was == k + 1) {
                             setStatus("Back to the brush");
                             return;
                         }
                         // Set after setTool, so that the reset to the brush cannot undo the
                         // choice.
                         clipTool = k + 1;
                         setStatus(std::string(kClipTools[k].name) + ": " + kClipTools[k].help);
                     },
                     [this, k] { return clipTool == k + 1; }),
                 row.icon, false, row.help);
    }
    // Adds a switch for one bool of the App. The two inner lambdas copy the pointer and not the
    // helper's own variables, so they stay good after this method returns, as long as the App
    // stays where it is.
    auto flag = [this](const char* category, const char* label, bool* value, const char* icon, const char* help) {
        decorate(add(category, label, nullptr, 0, [value] { *value = !*value; }, [value] { return *value; }), icon,
                 true, help);
    };
    flag("Brush", "Clip Brush Radius", &clipBrushRadius, "sizeup",
         "Clip Curve presses only what lies within the brush's radius of the line");
    flag("Brush", "Clip PolyGroup", &clipPolygroup, "showgroups",
         "Every clip puts the polygons it pressed flat in a polygroup of their own");
    decorate(add("Brush", "Unclip", nullptr, 0,
                 [this] {
                     // The count of points moved back also serves as the answer: 0 means there was
                     // no clip to undo.
                     const int n = scene.unclip();
                     setStatus(n != 0 ? std::to_string(n) +
                                            " points taken back to where the last clip found them; sculpting since "
                                            "then stays"
                                      : std::string("There is no clip to take back"));
                     updateScale();
                 },
                 nullptr),
             "undo", true,
             "Takes back the last clip, but keeps what you sculpted since: the details follow the surface back to its "
             "old shape");
    flag("Stroke", "Frame Creased Edges", &frameCreasedEdges, "crease",
         "Frame Mesh also lays curves along the creased edges of what shows");
    decorate(add("Preferences", "Boolean Cuts Polygons", nullptr, 0,
                 [this] {
                     // The state before the press picks the message, so the text describes the new
                     // setting. If cutting was on, 0 is stored and the message tells of the solid
                     // rebuilt from cells.
                     const bool was = scene.boolCutPolygons != 0;
                     scene.boolCutPolygons = was ? 0 : 1;
                     setStatus(was ? "MorvMesh Add, Sub and And rebuild the solid from cells: even polygons, rounded "
                                     "edges"
                                   : "MorvMesh Add, Sub and And cut the polygons: sharp edges stay sharp");
                 },
                 [this] { return scene.boolCutPolygons != 0; }),
             "subtract", true,
             "On: MorvMesh Add, Sub and And cut the polygons where the two solids meet, so sharp edges stay sharp (for "
             "hard-surface parts). Off: the solid is rebuilt from cells, even polygons with rounded edges");
    decorate(add("Preferences", "Boolean Keeps Other Solid", nullptr, 0,
                 [this] { scene.boolKeepSolid = scene.boolKeepSolid ? 0 : 1; },
                 [this] { return scene.boolKeepSolid != 0; }),
             "eye", true,
             "MorvMesh Add, Sub and And hide the subtool below instead of using it up, so it can be used again");
    decorate(add("Polygroups", "Group as MorvMesh Sub", nullptr, 0,
                 [this] {
                     // The sign of the result tells what happened: above 0 the shown polygons
                     // became a cutting group, below 0 they went back to plain groups, and 0 means
                     // nothing shows.
                     const int n = scene.groupAsMorvSub();
                     setStatus(n > 0   ? "What shows is a cutting polygroup now: MorvMesh cuts it out of the rest"
                               : n < 0 ? "The shown polygroups are plain groups again"
                                       : "Nothing shows");
                 },
                 [this] {
                     // Ticked as soon as the active subtool has any cutting polygroup, whether or
                     // not that group is the one showing. Without an active subtool it is
                     // unticked.
                     const SubTool* t = scene.activeTool();
                     return t && !t->morvSubIds.empty();
                 }),
             "subtract", true,
             "The polygons that show become a polygroup MorvMesh cuts out of the rest of the subtool (press again "
             "with only that group showing to make it a plain group again)");
}

// Turns the finished drag into one clip of the active subtool. Only the first and last points
// count, so the path between them has no effect on the shape.
void App::clipFinish(bool alt)
{
    // The drag is ended and shapePoints emptied by the swap before any test, so each early return
    // below leaves nothing behind for the next drag.
    clipDrag = false;
    std::vector<vec2> pts;
    pts.swap(shapePoints);
    // The size test has to come before front and back, which are undefined on an empty vector.
    if (!scene.activeTool() || pts.size() < 2 || !shapes::usable(viewRect)) return;
    const vec2 p0 = pts.front(), pn = pts.back();
    // Less than 3 both across and down counts as a click, not a drag. A move of 2 by 2 is refused,
    // while 2 by 40 makes a clip.
    if (std::abs(pn.x - p0.x) < 3 && std::abs(pn.y - p0.y) < 3) {
        setStatus("Drag to draw the clip shape");
        return;
    }
    const shapes::Clip c = shapes::clipOf(p0, pn, viewRect, clipTool);
    // With the radius switch off the band is 0. With it on, the brush radius is converted using
    // the camera's distance and field of view, so the band follows the current zoom.
    const float band = clipBrushRadius ? shapes::viewHeights(brush.radius, camera.distance, camera.fov) : 0.0f;
    // The view and the clip get the same c.aspect. With different values the shape would not land
    // where it was drawn.
    const int n = scene.clipScreen(screenView(camera, c.aspect), c.aspect, c.shape, c.a, c.b, c.radius, alt, band,
                                   clipPolygroup);
    if (n != 0) {
        const char* word = clipTool == 1 ? "line" : clipTool == 2 ? "box" : "circle";
        setStatus(std::to_string(n) + " points clipped onto the " + word + ". Unclip takes them back later");
    } else {
        setStatus("Nothing lay on the side that is clipped");
    }
    updateScale();
}
