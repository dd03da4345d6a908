// The edge-loop commands of the Geometry palette: cutting along the mask
// border, the ring along the border of what shows, loops along polygroup
// borders, panels with their settings and profile, and deleting or lining
// up the loops the shape does not need.
#include <cmath>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// A sentence for a count: `some` when it is not 0, else `none`.
std::string either(int n, const std::string& some, const char* none)
{
    // Any count other than 0 picks `some`. Callers build that sentence before the call, so it is
    // put together even for 0 and then dropped; keep those arguments free of side effects.
    return n ? some : std::string(none);
}

// Counts all the levels of the active subtool, not just those above the current one: two levels
// give true whichever is in use. Without an active subtool it is false, so the callers go on to
// the scene and report through the count it returns.
bool hasLevelsAbove(const Scene& s)
{
    const SubTool* t = s.activeTool();
    return t && t->levels.size() > 1;
}
}  // namespace

// The last argument is a straight line falling from 0.5 at the left to 0 at the right, so halfway
// along it gives 0.25.
void panelProfileBox(App& app, float w)
{
    app.curveBox("panelprofile", app.panelSet.profile, w, "surface", "panel edge",
                 "The cross-section of the strip round each panel: left is where it meets the surface, right its "
                 "outer edge. Above the middle line the strip reaches past the panel's border, so neighbouring "
                 "panels meet.",
                 [](float x) { return 0.5f - 0.5f * x; });
}

// Each command keeps `this` and reads the settings when it is run, so a button works with the
// values its sliders and switches hold at that moment. The App must therefore stay at one address
// for as long as its commands exist.
void App::buildGroup3E()
{
    // `section` is a member shared by the builders; emptying it keeps a heading set by an earlier
    // builder from carrying over to these commands.
    section.clear();
    const char* const kGeo = "Geometry";
    // `run` does the work and returns the sentence for the status line, so each button reports
    // both success and "nothing to do" by what it returns. The lambda copies `run`, because the
    // parameter is gone by the time the button is pressed.
    auto button = [this, kGeo](const char* label, const char* icon, const char* help, std::function<std::string()> run) {
        describe(add(kGeo, label, nullptr, 0, [this, run] { setStatus(run()); }, nullptr), icon, help, true);
    };
    auto toggle = [this, kGeo](const char* label, bool* flag, const char* icon, const char* help) {
        describe(settingToggle(*this, kGeo, label, flag), icon, help, true);
    };
    // Works on a float in place and gives no conversion of its own to shown units: percent
    // settings are kept as 0 to 100 and divided by 100 where they are handed to the scene.
    auto slider = [this, kGeo](const char* label, float* value, float lo, float hi, const char* format, bool whole,
                               const char* icon, const char* help) {
        describe(settingSlider(*this, kGeo, label, value, 1, lo, hi, format, false, whole), icon, help, false);
    };
    // A reference to the member, not a copy: the switches and sliders below take addresses through
    // it, and those must point into the App rather than at a local that ends with this function.
    PanelSet& p = panelSet;

    button("Edgeloop Masked Border", "split",
           "Cuts the polygons along the edge of the mask, so it becomes a line of edges, and makes the masked side a "
           "polygroup",
           [this] {
               // The scene does the cut and returns how many points it added. A result of 0 is
               // read as "no mask to follow" and gives the hint instead.
               const int n = scene.edgeloopMaskedBorder();
               return either(n,
                             "The polygons are cut along the edge of the mask (" + std::to_string(n) +
                                 " new points) and the masked side is a polygroup of its own",
                             "Mask part of the model first: the cut follows the edge of the mask");
           });
    button("Edge Loop", "divide",
           "Adds a ring of polygons along the border of what shows, on the shown side. With Edge Loop Displace the "
           "shown part is pushed out too, so the ring becomes a wall",
           [this] {
               // The slider's -100 to 100 becomes -1 to 1 here: 25 is passed as 0.25, and -100 as
               // -1, which pushes the shown part in.
               const int n = scene.edgeLoopBorder(edgeLoopCrisp, edgeLoopDisplace / 100);
               return either(n, "A ring of " + std::to_string(n) + " polygons runs along the border of what shows",
                             "Hide part of the model first: the ring goes along the border of what shows");
           });
    toggle("Edge Loop Crisp", &edgeLoopCrisp, "check",
           "Edge Loop puts its ring close to the rim, so the edge stays crisp when the model is divided");
    slider("Edge Loop Displace", &edgeLoopDisplace, -100, 100, "%.0f", false, "inflateall",
           "Edge Loop: how far the shown part is pushed out (below 0: pushed in)");
    button("Groups Loops", "showgroups",
           "Adds loops of polygons on both sides of every polygroup border (on a subtool without subdivision levels)",
           [this] {
               // Tested before the scene is called, so a refusal changes nothing. The text is
               // wrapped in std::string because both returns of a lambda without a declared return
               // type must have the same type, and `either` returns a std::string.
               if (hasLevelsAbove(scene))
                   return std::string("Groups Loops works on a subtool without subdivision levels: delete the lower "
                                      "or higher levels first");
               // The count is kept as a float for the slider's sake. Truncating drops any
               // fraction, so 3.7 makes 3 loops, and the sentence below quotes this same whole
               // number rather than the raw setting.
               const int c = int(std::trunc(groupsLoopsCount));
               // Polish goes in as a share: 50 on the slider is 0.5. The value returned is the
               // number of polygons, not of loops, and 0 is reported as there being no border
               // between polygroups.
               const int n = scene.groupsLoops(c, groupsLoopsPolish / 100, groupsLoopsTriangles);
               return either(n,
                             std::to_string(c) + " loop(s) on each side of every polygroup border (" +
                                 std::to_string(n) + " polygons)",
                             "There is only one polygroup");
           });
    slider("Groups Loops Count", &groupsLoopsCount, 1, 8, "%.0f", true, "divide",
           "Groups Loops: how many loops go on each side of a polygroup border");
    slider("Groups Loops Polish", &groupsLoopsPolish, 0, 100, "%.0f", false, "smoothall",
           "Groups Loops: how much the polygroup borders are evened out along their length first");
    toggle("Groups Loops Triangles", &groupsLoopsTriangles, "check",
           "Groups Loops may fill the corners where three or more polygroups meet with triangles; off: with "
           "four-sided polygons where it can");
    button("Panel Loops", "cube", "Turns every polygroup that shows into a panel with thickness, with a bevelled "
                                  "strip round its edge",
           [this] {
               // The whole set is handed over at once, so a field added to PanelSet reaches the
               // scene without a change to this call.
               const int n = scene.panelLoops(panelSet);
               return either(n,
                             "Every polygroup that shows is a panel now (" + std::to_string(n) +
                                 " polygons on their faces)",
                             "Nothing shows to make panels of");
           });
    // Has its own getter and setter because the loop count is a whole number, while the `slider`
    // helper above needs the address of a float.
    describe(addSlider(
                 kGeo, "Panel Loop Count", [this] { return float(panelSet.loops); },
                 [this](float v) {
                     // NaN and infinity leave the old count alone. The value is held to 1 to 12
                     // first, which keeps the conversion to an integer in range, and then adding
                     // 0.5 and cutting off the fraction rounds it: 3.4 becomes 3, 3.6 becomes 4, 0
                     // becomes 1 and 50 becomes 12.
                     if (std::isfinite(v)) panelSet.loops = int32_t(std::fmin(std::fmax(v, 1.0f), 12.0f) + 0.5f);
                 },
                 1, 12, "%.0f", false, true),
             "divide", "Panel Loops: how many loops of polygons run round the strip between a panel's front and back",
             false);
    toggle("Panel Double", &p.doubleSided, "check",
           "Panels get a back as well as a front, so each is a closed piece. Off: they stay one surface, bevelled "
           "where they meet");
    toggle("Panel Append", &p.append, "add", "Keeps the model as it is and adds the panels on top of it");
    toggle("Panel Inner", &p.inner, "deeper", "The panels go inside the surface instead of outside");
    slider("Panel Thickness", &p.thickness, 0, 100, "%.0f", false, "deeper",
           "How thick each panel is; it also sets the gap between panels");
    slider("Panel Polish", &p.polish, 0, 100, "%.0f", false, "smoothall", "How much the panels' edges are evened out");
    toggle("Panel Ignore Groups", &p.ignoreGroups, "showgroups",
           "All that shows becomes one panel, whatever its polygroups");
    toggle("Regroup Panels", &p.regroup, "showgroups", "Each new panel gets a polygroup of its own");
    toggle("Regroup Loops", &p.regroupLoops, "showgroups", "All the strips round the panels share one new polygroup");
    slider("Panel Bevel", &p.bevel, 0, 100, "%.0f", false, "bevel",
           "How wide the bevel on the strip round each panel is");
    slider("Panel Elevation", &p.elevation, -100, 100, "%.0f", false, "inflateall",
           "How far above the surface the panels sit (below 0: sunk into it)");
    describe(addWidget(kGeo, "Panel Bevel Profile", [this](float w) { panelProfileBox(*this, w); }), "freehand",
             "The shape of the strip round each panel, from the surface (left) to its outer edge (right)", false);
    button("Delete Loops", "delete",
           "Takes out loops of edges the shape does not need: where the surface hardly turns across a loop, the two "
           "rows beside it become one. Masked parts stay",
           [this] {
               // Only taking loops out is refused when there are several levels; Align Loops,
               // which keeps the polygons, goes to the scene without this test.
               if (hasLevelsAbove(scene))
                   return std::string("Delete Loops works on a subtool without subdivision levels: delete the lower "
                                      "or higher levels first");
               // The last argument chooses between the two commands that share this call: false
               // takes the loops out, true only lines them up. The value returned is the number of
               // loops, so 0 means none passed the angle and aspect limits.
               const int n = scene.deleteLoops(loopsAngle, loopsAspect, loopsPartial, loopsGroups, false);
               return either(n, std::to_string(n) + " loops taken out",
                             "No loop is flat enough to take out (raise Loops Angle or Loops Aspect Ratio)");
           });
    slider("Loops Angle", &loopsAngle, 1, 90, "%.0f", false, "focal",
           "Delete Loops: how much the surface may turn across a loop (in degrees) for it to go. Low keeps the shape "
           "closest");
    slider("Loops Aspect Ratio", &loopsAspect, 1, 20, "%.1f", false, "scale",
           "Delete Loops: a loop stays if taking it out would leave polygons longer than this many times their width");
    button("Align Loops", "smoothall",
           "Lines up the loops Delete Loops would take out, without taking anything out: the shape is as if they "
           "were gone, the polygons stay",
           [this] {
               // Passes the same four settings as Delete Loops, so both commands choose their
               // loops by the same limits. If a setting is added to one call, add it to the other,
               // or this button stops showing what Delete Loops would do.
               const int n = scene.deleteLoops(loopsAngle, loopsAspect, loopsPartial, loopsGroups, true);
               return either(n, std::to_string(n) + " loops lined up as if they had been taken out",
                             "No loop needs lining up");
           });
    toggle("Loops Partial", &loopsPartial, "check",
           "Delete Loops also looks at loops that end at an open border instead of going all the way round");
    toggle("Loops Groups", &loopsGroups, "showgroups", "Delete Loops keeps the loops that run along polygroup borders");
}
