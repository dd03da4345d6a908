// The Geometry commands that tag and untag creases, bevel creased edges and
// set the Quick Grid of the subtool in hand.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "app/app.h"

namespace
{
constexpr const char* kGeometry = "Geometry";

// Sets the three presentation fields on a command that add or addSlider has just returned, so each
// registration in this file reads as one expression. The fields overwrite whatever the command
// held before, and nothing else on it is touched.
void decorate(Command& c, const char* icon, bool keepOpen, const char* help)
{
    c.icon = icon;
    c.keepOpen = keepOpen;
    c.help = help;
}

// n followed by `done`, or `none` when n is 0.
std::string counted(int n, const char* done, const char* none)
{
    // The number is joined straight to `done`, so `done` has to begin with its own space: 3 with "
    // crease tags taken off" reads "3 crease tags taken off". Both branches build a std::string
    // because the two sides of the choice must share one type.
    return n ? std::to_string(n) + done : std::string(none);
}

// A slider value to a whole number: plus 0.5, cut toward zero, kept in lo..hi.
int wholeIn(float v, int lo, int hi)
{
    // NaN and the infinities go to the lowest allowed value before any arithmetic, since
    // converting them to int is undefined.
    if (!std::isfinite(v)) return lo;
    const float r = std::trunc(v + 0.5f);
    // The limits are compared while the value is still a float, so int(r) runs only on a number
    // strictly between lo and hi and can't overflow. For 0..4, 4.6 becomes 5.1, is cut to 5 and
    // returns 4; for 1..12, 2.5 becomes 3.0 and returns 3.
    return r <= float(lo) ? lo : r >= float(hi) ? hi : int(r);
}

// A shown percentage to a fraction kept in 0..1.
float fractionOf(float shown)
{
    // Sliders in this group show 0..100 while the setting holds a fraction: 35 is stored as 0.35
    // and 250 as 1. A value that is not finite turns into 0 here instead of passing through clamp.
    return std::isfinite(shown) ? std::clamp(shown / 100.0f, 0.0f, 1.0f) : 0.0f;
}

// Polygons the live preview shows: the finest preview mesh, else the tiles,
// else the current level.
size_t shownPolygons(const SubTool& t)
{
    // The order decides which count is reported: a preview level wins over the tiles, and the
    // tiles count only when they are switched on and have faces. hasLevel is asked before mesh(),
    // so a subtool without a level gives 0.
    if (!t.live.preview.empty()) return t.live.preview.back().faces.size();
    if (t.micro.on && !t.micro.mesh.faces.empty()) return t.micro.mesh.faces.size();
    return t.hasLevel() ? t.mesh().faces.size() : 0;
}

}  // namespace

// Fills the section with the crease and bevel commands. The lambdas run later, when a control is
// used, and read the scene and settings through `this` at that moment. The crease, uncrease and
// bevel actions share one shape: call the scene, turn the returned count into a status line, then
// call updateScale.
void App::buildGroup3D()
{
    section.clear();
    decorate(add(kGeometry, "Crease", nullptr, 0,
                 [this] {
                     // Shift is read when the button is pressed, and it picks the first argument
                     // of creaseEdges: 1 tags every shown edge, 0 only the border of what shows.
                     // Each branch has its own wording for a count of 0, because the reason
                     // nothing was tagged differs.
                     if (shiftHeld()) {
                         const int n = scene.creaseEdges(1, 0);
                         setStatus(counted(n, " polygon edges creased: every edge of the shown polygons",
                                           "Every shown edge is creased already"));
                     } else {
                         const int n = scene.creaseEdges(0, 0);
                         setStatus(counted(n, " polygon edges creased along the border of what shows (on the shown side)",
                                           "Hide part of the model first: Crease tags the edges along the border of "
                                           "what shows (Shift+click: every shown edge)"));
                     }
                     updateScale();
                 },
                 nullptr),
             "crease", true,
             "Tags the edges along the border of what shows, so Divide keeps them sharp. A tag on one side of an edge "
             "makes it half sharp. Shift+click tags every edge of the shown polygons");
    decorate(add(kGeometry, "Crease All", nullptr, 0,
                 [this] {
                     const int n = scene.creaseEdges(2, creaseTolerance);
                     // Only the status text uses this number; creaseEdges gets the float itself.
                     // The finite check comes before the cast because converting NaN or infinity
                     // to long is undefined. The cast drops the fraction, so 45.7 is reported as
                     // 45.
                     const long degrees = std::isfinite(creaseTolerance) ? long(creaseTolerance) : 0;
                     setStatus(n ? std::to_string(n) + " polygon edges that turn by " + std::to_string(degrees) +
                                       " degrees or more are creased"
                                 : "No edge turns that sharply: lower Crease Tolerance");
                     updateScale();
                 },
                 nullptr),
             "crease", true, "Creases every edge where the surface turns by Crease Tolerance or more");
    decorate(addSlider(kGeometry, "Crease Tolerance", [this] { return creaseTolerance; },
                       [this](float v) { creaseTolerance = v; }, 0, 180, "%.0f", false, false),
             "focal", false, "Crease All: how many degrees the surface must turn at an edge for it to be creased");
    decorate(addSlider(
                 kGeometry, "Crease Level",
                 [this] {
                     // The level belongs to the subtool, not to App, so the slider follows
                     // whichever subtool is active. With none it shows 15, the top of its range,
                     // and the setter below does nothing.
                     const SubTool* t = scene.activeTool();
                     return t ? float(t->creaseLevel) : 15.0f;
                 },
                 [this](float v) {
                     SubTool* t = scene.activeTool();
                     if (!t) return;
                     // Rounding comes before the comparison, so a drag from 6.6 to 7.4 gives 7
                     // both times and doesn't mark the project changed again. The comparison also
                     // has to stand before the assignment, or old and new would always match.
                     const int level = wholeIn(v, 1, 15);
                     // Saved with the project: a change marks the scene modified.
                     if (t->creaseLevel != level) scene.modified = 1;
                     t->creaseLevel = level;
                 },
                 1, 15, "%.0f", false, true),
             "divide", false,
             "For how many divides creases stay sharp: above that, the levels round the creased edges off a little");

    // One row for each uncrease button built by the loop below. `mode` is handed to uncreaseEdges
    // and also selects the status text in `untag`, so a new mode needs a branch there too.
    struct Untag
    {
        const char* label;
        const char* icon;
        int mode;
        const char* help;
    };
    static const Untag untags[] = {
        {"Uncrease", "uncrease", 0, "Takes the crease tags off the shown polygons"},
        {"Uncrease All", "uncrease", 1, "Takes every crease tag off this subtool"},
    };
    // Shared by the two table buttons and Uncrease PG: 0 is for the shown polygons, 1 for the
    // whole subtool, and other values fall to the polygroup wording, which Uncrease PG reaches
    // with 2. The buttons keep their own copy of this lambda, since the local one ends with
    // buildGroup3D.
    auto untag = [this](int mode) {
        const int n = scene.uncreaseEdges(mode);
        if (mode == 0)
            setStatus(counted(n, " crease tags taken off the shown polygons", "No shown polygon has a crease"));
        else if (mode == 1)
            setStatus(n ? "All " + std::to_string(n) + " crease tags taken off" : "There are no creases");
        else
            setStatus(counted(n, " crease tags taken off the polygroup borders", "No polygroup border is creased"));
        updateScale();
    };
    // `mode = u.mode` copies the number into the button's action, so the action doesn't depend on
    // the loop variable.
    for (const Untag& u : untags)
        decorate(add(kGeometry, u.label, nullptr, 0, [untag, mode = u.mode] { untag(mode); }, nullptr), u.icon, true,
                 u.help);
    decorate(add(kGeometry, "Crease PG", nullptr, 0,
                 [this] {
                     const int n = scene.creaseEdges(3, 0);
                     setStatus(counted(n, " polygon edges creased along the polygroup borders",
                                       "There is only one polygroup, or its borders are creased already"));
                     updateScale();
                 },
                 nullptr),
             "showgroups", true, "Creases the borders between polygroups");
    decorate(add(kGeometry, "Uncrease PG", nullptr, 0, [untag] { untag(2); }, nullptr), "uncrease", true,
             "Takes the creases off the borders between polygroups; creases inside a polygroup stay");
    decorate(add(kGeometry, "Bevel Creases", nullptr, 0,
                 [this] {
                     // bevelWidth is kept as the slider shows it, 1 to 100, and becomes a fraction
                     // only here: 25 is passed as 0.25. Resolution and the constant width switch
                     // are read at the press, so changing them alone alters no mesh.
                     const int n = scene.bevelCreases(bevelWidth / 100.0f, bevelResolution, bevelConstant);
                     setStatus(n ? "Creased edges bevelled: " + std::to_string(n) + " new polygons (one undo step)"
                                 : "Crease some edges first: Bevel cuts creased edges off");
                     updateScale();
                 },
                 nullptr),
             "bevel", true,
             "Cuts every creased edge off with a strip of polygons: flat with Bevel Resolution 1, rounded above that");
    decorate(add(kGeometry, "Bevel Constant Width", nullptr, 0, [this] { bevelConstant = !bevelConstant; },
                 [this] { return bevelConstant; }),
             "check", true,
             "On: the bevel is the same width everywhere. Off: it is a part of the length of each polygon it cuts "
             "into");
    // The setting is a whole number while sliders work in floats. The getter widens it, and
    // wholeIn rounds and limits what comes back, so this slider can't store a resolution outside
    // 1..12.
    decorate(addSlider(kGeometry, "Bevel Resolution", [this] { return float(bevelResolution); },
                       [this](float v) { bevelResolution = wholeIn(v, 1, 12); }, 1, 12, "%.0f", false, true),
             "divide", false, "How many polygons go across the bevel: 1 is a flat cut, more make it round");
    decorate(addSlider(kGeometry, "Bevel Width", [this] { return bevelWidth; }, [this](float v) { bevelWidth = v; }, 1,
                       100, "%.0f", false, false),
             "sizeup", false, "How wide the bevel is");
}

// Fills the section with the Quick Grid controls. Each setter goes through `apply` and each getter
// through `live`; the controls hold copies of those two lambdas, so they stay usable after this
// method returns.
void App::buildGroup3F()
{
    section.clear();
    // Makes the change on the subtool in hand, rebuilds its preview and, while
    // Live Subdivision shows, reports what it shows. The settings are saved
    // with the project, so a change marks the scene modified (no undo step).
    auto apply = [this](const std::function<void(SubTool::LiveSub&)>& change) {
        // Without an active subtool the change is dropped quietly. Otherwise the order matters:
        // the setting changes first, liveSync then works from the new value, and the polygon count
        // in the status is read last so that it describes the result.
        SubTool* t = scene.activeTool();
        if (!t) return;
        change(t->live);
        t->liveSync();
        t->markAllChanged();
        scene.modified = 1;
        if (t->live.on)
            setStatus("Quick Grid " + std::to_string(t->live.dozod) + ": showing " +
                      std::to_string(shownPolygons(*t)) + " polygons");
    };
    // Looks the active subtool up on every call rather than once, so the controls follow a change
    // of subtool. It gives null when there is none, which is why each getter tests live() before
    // reading a field and has a fallback value to show.
    auto live = [this]() -> const SubTool::LiveSub* {
        const SubTool* t = scene.activeTool();
        return t ? &t->live : nullptr;
    };
    decorate(addSlider(
                 kGeometry, "Quick Grid", [live] { return live() ? float(live()->dozod) : 0.0f; },
                 [apply](float v) { apply([v](SubTool::LiveSub& l) { l.dozod = wholeIn(v, 0, 4); }); }, 0, 4, "%.0f",
                 false, true),
             "livesub", false,
             "Live Subdivision first lays a grid on every polygon (each step more lines), then does its flat and "
             "smooth divisions. With Coverage below 100 the grid lines hug the polygons' edges, so they stay crisp");
    // The getter multiplies by 100 and fractionOf divides by it, so a stored 0.35 shows as 35 and
    // comes back as 0.35. With no subtool the slider shows 100, the even spacing, while Bevel and
    // Chamfer below show 0.
    decorate(addSlider(
                 kGeometry, "DOzod Coverage", [live] { return live() ? 100 * live()->dozodCoverage : 100.0f; },
                 [apply](float v) { apply([v](SubTool::LiveSub& l) { l.dozodCoverage = fractionOf(v); }); }, 0, 100,
                 "%.0f", false, false),
             "focal", false,
             "Quick Grid: 100 spaces the grid lines evenly; lower moves the lines next to each edge closer to it, for "
             "sharper edges and flatter sides");
    // The field holds a number rather than a bool, so the toggle writes 0 or 1 explicitly and the
    // state test compares with 0; any other nonzero value reads as on and toggles to 0.
    decorate(add(kGeometry, "DOzod Constant", nullptr, 0,
                 [apply] { apply([](SubTool::LiveSub& l) { l.dozodConstant = l.dozodConstant ? 0 : 1; }); },
                 [live] { return live() && live()->dozodConstant != 0; }),
             "check", true,
             "Quick Grid: the first line is the same distance from every edge, whatever the size of the polygon, so "
             "bevels keep one width");
    decorate(addSlider(
                 kGeometry, "DOzod Bevel", [live] { return live() ? 100 * live()->dozodBevel : 0.0f; },
                 [apply](float v) { apply([v](SubTool::LiveSub& l) { l.dozodBevel = fractionOf(v); }); }, 0, 100,
                 "%.0f", false, false),
             "bevel", false, "Quick Grid: cuts each edge off flat, between the first grid lines on either side");
    decorate(addSlider(
                 kGeometry, "DOzod Chamfer", [live] { return live() ? 100 * live()->dozodChamfer : 0.0f; },
                 [apply](float v) { apply([v](SubTool::LiveSub& l) { l.dozodChamfer = fractionOf(v); }); }, 0, 100,
                 "%.0f", false, false),
             "bevel", false, "Quick Grid: cuts each corner off flat");
}
