// The Geometry commands that rebuild the active subtool as a solid: Morv
// Polish and its settings, the MorvMesh options, the booleans with the
// subtool below, Create Shell and Silhouette Box.
#include <array>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// The place of a row in the table below is also the operation number: the loop in
// buildSolidCommands hands it to runBooleanCommand, which passes it on to the Scene calls.
struct BooleanRow
{
    const char* label;
    const char* icon;
    const char* help;
};

// A macro and not a constant, because only neighbouring string literals are joined by the
// compiler. It starts with a full stop, so the help texts in the table leave theirs out.
#define BOOLEAN_HELP_END                                                                                           \
    ". The polygons are cut where the two meet, so sharp edges stay sharp (Preferences > Boolean > Boolean Cuts "  \
    "Polygons; off: rebuilt as even polygons at the MorvMesh resolution, edges rounded)"

// Index 0 adds, 1 subtracts and 2 intersects. Moving a row would give a label and its icon to
// another operation, and adding one needs both the array size and the loop bound in
// buildSolidCommands raised.
const std::array<BooleanRow, 3> kBooleans = {{
    {"MorvMesh Add", "add", "Joins this subtool and the one below it in the list into one solid" BOOLEAN_HELP_END},
    {"MorvMesh Sub", "subtract", "Cuts the subtool below this one out of it" BOOLEAN_HELP_END},
    {"MorvMesh And", "merge", "Keeps only what this subtool and the one below it share" BOOLEAN_HELP_END},
}};
#undef BOOLEAN_HELP_END
}  // namespace

// Tries the exact cut first when the preference asks for it, falls back to the rebuild from cells,
// and returns the sentence for the status line; the caller shows it.
static std::string runBooleanCommand(App& app, int op)
{
    Scene& s = app.scene;
    std::string error;
    // With the preference off h stays 0 and the next line goes straight to morvBoolean. If
    // exactBoolean returns 1200, n is 1200 and morvBoolean is not called; any result below 1 sends
    // the work to the cells.
    const int h = s.boolCutPolygons ? s.exactBoolean(op, error) : 0;
    const int n = h >= 1 ? h : s.morvBoolean(op, app.morvMeshResolution);
    // Only the fallback can lead here, since an exact result of 1 or more is taken as it is. A
    // reason left in error is not shown in this case.
    if (n == 0)
        return "Put the other solid right below this subtool in the list first (and make sure they overlap for Sub "
               "and And)";
    // The command's label opens the sentence, so op 1 with an exact result of 5000 reads "MorvMesh
    // Sub: cut exactly, sharp edges kept, one solid of 5000 polygons".
    std::string sentence = std::string(kBooleans[size_t(op)].label) +
                           (h >= 1 ? ": cut exactly, sharp edges kept, " : ": rebuilt from cells, ") + "one solid of " +
                           std::to_string(n) + " polygons";
    // The reason is added only when the exact cut was tried, gave no solid and said why.
    if (s.boolCutPolygons && h < 1 && !error.empty()) sentence += " (" + error + ", so it was rebuilt from cells)";
    // With Boolean Keeps Other Solid the subtool below stays, hidden.
    sentence += s.boolKeepSolid ? ". The subtool below is hidden; undo brings both back"
                                : ". The subtool below is used up; undo brings both back";
    return sentence;
}

// The callbacks hold this, and the setting rows are given the addresses of App members, so the App
// must stay where it is for as long as its commands are in use.
void App::buildSolidCommands()
{
    const char* const kGeo = "Geometry";
    // A reference to the member, not a copy: the addresses taken from p below point into the same
    // polishSet that the Morv Polish button reads when it is pressed.
    MorvPolishSet& p = polishSet;
    describe(add(kGeo, "Morv Polish", nullptr, 0,
                 [this] {
                     setStatus(scene.morvPolish(polishSet)
                                   ? "Morv Polish done: flat parts evened out, edges kept (one undo step)"
                                   : "There is no subtool");
                 },
                 nullptr),
             "smoothall",
             "Evens out the flat parts and keeps (or sharpens) the edges: the planes of a hard surface come out clean",
             true);
    // Fixes the panel and the whole-number format for the rows below. The scale is 1 for values in
    // their own unit, such as degrees, and 100 for those shown as percentages. Mind the order of
    // the two flags: logScale comes before whole.
    auto slider = [this, kGeo](const char* label, float* value, float scale, float lo, float hi, bool logScale,
                               bool whole, const char* icon, const char* help) {
        describe(settingSlider(*this, kGeo, label, value, scale, lo, hi, "%.0f", logScale, whole), icon, help, false);
    };
    auto toggle = [this, kGeo](const char* label, bool* flag, const char* icon, const char* help) {
        describe(settingToggle(*this, kGeo, label, flag), icon, help, true);
    };
    slider("Polish Max Angle", &p.maxAngle, 1, 1, 90, false, false, "focal",
           "Morv Polish: a turn of the surface sharper than this many degrees counts as an edge");
    slider("Polish Sharp", &p.sharp, 100, 0, 100, false, false, "intensityup",
           "Morv Polish: how much the edges are sharpened");
    slider("Polish Soft", &p.soft, 100, 0, 100, false, false, "smoothall",
           "Morv Polish: how much the surfaces between the edges are evened out");
    slider("Polish RSharp", &p.rsharp, 1, 1, 8, false, true, "sizeup",
           "Morv Polish: how wide a stretch of edge the sharpening looks at");
    slider("Polish RSoft", &p.rsoft, 1, 1, 8, false, true, "sizeup",
           "Morv Polish: how far the evening-out of the surfaces reaches");
    slider("Polish Edge", &p.edge, 100, -100, 100, false, false, "inflateall",
           "Morv Polish: above 0 the edges are puffed out, below 0 drawn in");
    slider("Polish Surface", &p.surface, 100, -100, 100, false, false, "inflateall",
           "Morv Polish: above 0 the surfaces between the edges are puffed out, below 0 drawn in");
    toggle("MorvMesh Group", &morvMeshGroup, "showgroups",
           "MorvMesh rebuilds every polygroup as a piece of its own (they stay one subtool)");
    toggle("MorvMesh Polish", &morvMeshPolish, "smoothall",
           "MorvMesh runs Morv Polish on the new mesh, with the settings above");
    toggle("MorvMesh Project", &morvMeshProject, "morvmesh",
           "MorvMesh brings the detail of the old mesh back onto the new one");
    slider("MorvMesh Blur", &morvMeshBlur, 100, 0, 100, false, false, "maskblur",
           "MorvMesh Project: how much the detail brought back is evened out");
    // op is captured by value, so each button keeps its own number after the loop variable has
    // moved on.
    for (int op = 0; op < 3; ++op)
        describe(add(kGeo, kBooleans[size_t(op)].label, nullptr, 0,
                     [this, op] { setStatus(runBooleanCommand(*this, op)); }, nullptr),
                 kBooleans[size_t(op)].icon, kBooleans[size_t(op)].help, true);
    describe(add(kGeo, "Create Shell", nullptr, 0,
                 [this] {
                     // Both settings are read at the click, not when the command is built. The
                     // resolution is the one the booleans use for their rebuild from cells. A
                     // result of 0 is reported as a wall that does not fit.
                     const int n = scene.morvShell(shellThickness, morvMeshResolution);
                     setStatus(n ? "The subtool is hollow now, with a wall inside (" + std::to_string(n) +
                                       " polygons)"
                                 : std::string("The wall would be thicker than the model: lower Shell Thickness"));
                 },
                 nullptr),
             "sphere", "Makes the subtool hollow, with a wall as thick as Shell Thickness says: for printing", true);
    slider("Shell Thickness", &shellThickness, 100, 1, 40, false, false, "deeper",
           "Create Shell: the wall's thickness, as a part of the model's size");
    describe(add(kGeo, "Silhouette Box", nullptr, 0,
                 [this] {
                     // The setting is a float because its slider works on floats; the fraction is
                     // dropped here, so 64.9 asks for 64.
                     const int n = scene.silhouetteBox(int(std::trunc(silhouetteRes)), silhouettePolish);
                     setStatus(n ? "The subtool is rebuilt from its three outlines (" + std::to_string(n) +
                                       " polygons)"
                                 : std::string("There is nothing to rebuild"));
                 },
                 nullptr),
             "cube",
             "Rebuilds the subtool as the solid that has its three outlines, seen from the front, the side and the "
             "top: a quick blocky base from three views",
             true);
    // The one slider here that asks for a logarithmic scale: on such a scale the way from 16 to 64
    // is as long as the way from 64 to 256.
    slider("Silhouette Res", &silhouetteRes, 1, 16, 256, true, true, "divide",
           "Silhouette Box: how many polygons across");
    slider("Silhouette Polish", &silhouettePolish, 100, 0, 100, false, false, "smoothall",
           "Silhouette Box: how round the edges are (0 keeps them sharp)");
}
