// The Subtool commands that work across subtools (Remesh All, Project All
// and their settings) and the Mask settings of the extraction with Accept
// Extract, which end buildGroup3B.
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"

// Each action holds only `this` and reads the setting fields when its button is pressed, so a
// slider moved between two presses counts for the second without any link between the two
// commands. Remesh All and Project All share one pattern: the work runs inside refusalOf, an empty
// answer means it was done, and anything else is the sentence to show.
void App::buildAcrossCommands()
{
    const char* const kSub = "Subtool";
    const char* const kMask = "Mask";
    describe(add(kSub, "Remesh All", nullptr, 0,
                 [this] {
                     // Filled from inside the callable below, which captures it by reference,
                     // because refusalOf hands back only a sentence and the count is needed for
                     // the status text.
                     int n = 0;
                     const std::string refused = scene.refusalOf(
                         [&] {
                             // The slider keeps a float while remeshAll takes a whole number, so
                             // the fraction is dropped: 128.9 asks for 128 polygons across.
                             n = scene.remeshAll(int(std::trunc(remeshResolution)), remeshPolish, remeshGroups);
                             // A count of 0 is reported as failure, which brings in the sentence
                             // given below; without this test an empty result would read as a mesh
                             // of 0 polygons.
                             return n != 0;
                         },
                         "Nothing shows to remesh");
                     // The count is quoted only when the refusal is empty. After a refusal it may
                     // still be 0 or stand for work that was not kept.
                     setStatus(refused.empty() ? "The visible subtools are skinned as one mesh of " +
                                                     std::to_string(n) +
                                                     " polygons, a new subtool at the end of the list"
                                               : refused);
                     // Runs after a refusal as well as after success.
                     updateScale();
                 },
                 nullptr),
             "morvmesh", "Skins all the visible subtools as one even mesh, added as a new subtool", true);
    describe(settingSlider(*this, kSub, "Remesh Resolution", &remeshResolution, 1, 16, 512, "%.0f", true, true),
             "divide", "Remesh All: how many polygons across the new mesh has", false);
    describe(settingSlider(*this, kSub, "Remesh Polish", &remeshPolish, 100, 0, 100, "%.0f", false, false),
             "smoothall", "Remesh All: how much the new mesh is evened out", false);
    describe(settingToggle(*this, kSub, "Remesh Polygroups", &remeshGroups), "showgroups",
             "Remesh All gives each part of the new mesh the polygroup of the subtool it came from", true);
    describe(add(kSub, "Project All", nullptr, 0,
                 [this] {
                     // Counts points here, not polygons; otherwise it plays the same part as in
                     // Remesh All.
                     int n = 0;
                     const std::string refused = scene.refusalOf(
                         [&] {
                             // All seven settings go in together as they stand at the press. The
                             // order matters, since several neighbours have the same type and a
                             // swap would still compile.
                             n = scene.projectAll(projectDistance, projectMean, projectBlur, projectShell,
                                                  projectFarthest, projectOuter, projectInner);
                             // No moved point counts as a refusal, so a subtool with nothing in
                             // reach gets the sentence below instead of "0 points".
                             return n != 0;
                         },
                         "No other visible subtool is within reach");
                     setStatus(refused.empty() ? std::to_string(n) +
                                                     " points of this subtool are brought onto the other visible "
                                                     "subtools (masked points stay)"
                                               : refused);
                     updateScale();
                 },
                 nullptr),
             "morvmesh",
             "Brings this subtool's surface onto the other visible subtools: the detail of an old mesh onto a new, "
             "cleaner one",
             true);
    describe(settingSlider(*this, kSub, "Project Distance", &projectDistance, 100, 1, 100, "%.0f", false, false),
             "sizeup", "Project All: how far a point may travel (100 = half the subtool's size)", false);
    describe(settingSlider(*this, kSub, "Project Mean", &projectMean, 100, 0, 100, "%.0f", false, false), "flat",
             "Project All: at 100 no point travels further than the average distance; 0 sets no such limit", false);
    describe(settingSlider(*this, kSub, "Project Blur", &projectBlur, 100, 0, 100, "%.0f", false, false), "maskblur",
             "Project All: evens out how far neighbouring points travel", false);
    // The one setting here whose range crosses zero: the sign picks the side of the surface and
    // the size how far from it the search starts.
    describe(settingSlider(*this, kSub, "Projection Shell", &projectShell, 100, -20, 20, "%.0f", false, false),
             "deeper",
             "Project All: looks for the other surface starting this far outside (above 0) or inside the subtool's "
             "own surface",
             false);
    describe(settingToggle(*this, kSub, "Project Farthest", &projectFarthest), "sizeup",
             "Project All goes to the farthest surface within reach. Off: the nearest", true);
    // This switch and the next have separate fields, and projectAll receives both, so it has to
    // cope with either, neither or both being on.
    describe(settingToggle(*this, kSub, "Project Outer", &projectOuter), "up", "Project All only moves points outward",
             true);
    describe(settingToggle(*this, kSub, "Project Inner", &projectInner), "down", "Project All only moves points inward",
             true);
    describe(settingSlider(*this, kMask, "Extract Smooth", &extractSmooth, 100, 0, 100, "%.0f", false, false),
             "smoothall", "Extract: how much the new piece is evened out", false);
    describe(add(kMask, "Accept Extract", nullptr, 0,
                 [this] {
                     // extractAccept answers false when no extracted piece is waiting, and the
                     // status then says what to do first.
                     setStatus(scene.extractAccept() ? "The extracted piece is kept as a subtool"
                                                     : "Extract a piece first");
                 },
                 nullptr),
             "check", "Keeps the extracted piece. Until then, extracting again with other settings replaces it", true);
    describe(settingToggle(*this, kMask, "Extract Double", &extractDouble), "mirror",
             "The piece is as thick inward as outward", true);
    describe(settingToggle(*this, kMask, "Extract TCorner", &extractTCorner), "split",
             "Triangles are allowed at the corners of the piece", true);
    describe(settingToggle(*this, kMask, "Extract TBorder", &extractTBorder), "showgroups",
             "The rim of the piece is a polygroup of its own", true);
}
