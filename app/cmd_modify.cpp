// The Geometry commands that rebuild or change the whole active subtool:
// DuriVozi with its settings, MorvMesh, Decimate, and closing holes,
// flipping, mirroring, smoothing, inflating and deflating.
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// The plain rebuild while Group, Polish and Project are all off, else the
// rebuild with those options.
void runMorvMesh(App& app)
{
    // Read once into locals, so the test below and the call after it work from the same values.
    const bool group = app.morvMeshGroup;
    const bool polish = app.morvMeshPolish;
    const bool project = app.morvMeshProject;
    Scene& s = app.scene;
    // The plain path leaves here, so the status and the scale update below belong to the rebuild
    // with options only.
    if (!group && !polish && !project) {
        s.remesh(app.morvMeshResolution);
        return;
    }
    // Project comes before the blur and Polish after it, unlike the order of the locals above. The
    // switches are all bools, so swapping two of them would still compile.
    const int n = s.morvMeshOpts(app.morvMeshResolution, group, project, app.morvMeshBlur, polish, app.polishSet);
    // A count of zero or less is taken as finding no closed volume.
    app.setStatus(n > 0 ? "MorvMesh: " + std::to_string(n) + " polygons" : "MorvMesh found no closed volume");
    // Runs for either outcome, after the rebuild, so that the scale is worked out from the mesh as
    // it now stands.
    app.updateScale();
}
}  // namespace

// Adds four sections in turn, with the sliders and switches that feed an action placed in the same
// section as its button. Sliders only store a value; the mesh changes when a button is pressed,
// and the button reads the settings at that moment.
void App::buildModifyCommands()
{
    section = "DuriVozi";
    Command& polygons = addSlider(
        "Geometry", "DuriVozi Polygons", [this] { return float(duriVozi.polygons); },
        [this](float v) {
            // The finite test comes first because turning NaN into an int is undefined. The value
            // is then held to 200 to 100000 and rounded by adding 0.5 before the cast: 150 gives
            // 200, 1234.6 gives 1235 and 250000 gives 100000.
            if (std::isfinite(v)) duriVozi.polygons = int(std::fmin(std::fmax(v, 200.0f), 100000.0f) + 0.5f);
        },
        200, 100000, "%.0f", true, true);
    polygons.icon = "durivozi";
    polygons.shortLabel = "Polygons";
    Command& bends = addSlider(
        "Geometry", "DuriVozi Follow Bends", [this] { return duriVozi.bends; },
        [this](float v) {
            // Stored as given when finite. Unlike the polygon count, it is not held to the
            // slider's range here.
            if (std::isfinite(v)) duriVozi.bends = v;
        },
        0, 1, "%.2f", false, false);
    bends.icon = "durivozi";
    bends.shortLabel = "Bends";
    Command& sym = add("Geometry", "DuriVozi Symmetry X", nullptr, 0, [this] { duriVozi.symmetry = !duriVozi.symmetry; },
                       [this] { return duriVozi.symmetry; });
    sym.icon = "symmetry:X";
    sym.shortLabel = "Sym X";
    sym.keepOpen = true;
    Command& quads = add("Geometry", "DuriVozi Quads Only", nullptr, 0,
                         [this] { duriVozi.quadsOnly = !duriVozi.quadsOnly; }, [this] { return duriVozi.quadsOnly; });
    quads.icon = "divide";
    quads.shortLabel = "Quads";
    quads.keepOpen = true;
    Command& duri = add("Geometry", "DuriVozi (new quads that follow the shape)", "Alt+R", ImGuiMod_Alt | ImGuiKey_R,
                        [this] {
                            flow::Report report;
                            std::string message;
                            // On failure the action returns before report is read, so the old
                            // status and the view stay as they are.
                            if (!scene.duriVozi(duriVozi, &report, message)) {
                                // The full stop is added here, so message has to come without one.
                                showError(*this, "DuriVozi could not run: " + firstCapital(message) + ".");
                                return;
                            }
                            char buf[200];
                            // The casts make the arguments match %zu and %.1f, since snprintf does
                            // not convert them by itself. Its size argument makes overlong text
                            // end early instead of running past buf.
                            std::snprintf(buf, sizeof buf, "DuriVozi: %zu polygons (%zu quads) in %.1f s",
                                          size_t(report.polygons), size_t(report.quads), double(report.seconds));
                            // Moved into a string because the parts added below, the note above
                            // all, have no fixed length.
                            std::string status = buf;
                            // Added only when there is something to tell, for example: DuriVozi:
                            // 5000 polygons (4980 quads) in 2.3 s; 12 open edges.
                            if (report.openEdges > 0)
                                status += "; " + std::to_string(report.openEdges) + " open edges";
                            if (!report.note.empty())
                                status += "; " + report.note;
                            setStatus(status);
                            // Comes after the rebuild, so the view is framed on the new mesh.
                            frameView();
                        },
                        nullptr);
    duri.icon = "durivozi";
    duri.help = "New quads that follow the shape: rows run round limbs and along creases. For animation, games and "
                "clean subdivision";

    section = "MorvMesh";
    Command& res = addSlider(
        "Geometry", "MorvMesh Resolution", [this] { return float(morvMeshResolution); },
        [this](float v) {
            // Same steps as for the polygon count, held to 16 to 400: 10 gives 16 and 99.5 gives
            // 100.
            if (std::isfinite(v)) morvMeshResolution = int(std::fmin(std::fmax(v, 16.0f), 400.0f) + 0.5f);
        },
        16, 400, "%.0f", false, true);
    res.icon = "morvmesh";
    res.shortLabel = "Resolution";
    Command& morv = add("Geometry", "MorvMesh (rebuild as even polygons)", "Ctrl+R", ImGuiMod_Ctrl | ImGuiKey_R,
                        [this] { runMorvMesh(*this); }, nullptr);
    morv.icon = "morvmesh";
    morv.help = "Rebuilds the surface as even polygons and fuses overlapping pieces (Group, Polish and Project below "
                "change how)";

    section = "Decimate";
    Command& keep = addSlider(
        "Geometry", "Decimate Keep", [this] { return decimateKeep; },
        [this](float v) {
            if (std::isfinite(v)) decimateKeep = v;
        },
        1, 90, "%.0f%%", false, false);
    keep.icon = "decimate";
    keep.shortLabel = "Keep";
    // The setting is the percentage to keep, not to remove. A value of 20 is passed as 0.2.
    Command& dec = add("Geometry", "Decimate (reduce polygons)", nullptr, 0,
                       [this] { scene.decimate(decimateKeep / 100.0f); }, nullptr);
    dec.icon = "decimate";

    section = "Modify";
    Command& holes = add("Geometry", "Close Holes", nullptr, 0, [this] { scene.closeHoles(); }, nullptr);
    holes.icon = "holes";
    Command& flip = add("Geometry", "Flip Normals", nullptr, 0, [this] { scene.flipNormals(); }, nullptr);
    flip.icon = "flip";
    static const char* const axes[3] = {"X", "Y", "Z"};
    // The axis number goes to mirrorWeld and also picks the letter for the label and icon, so the
    // order of axes has to stay X, Y, Z.
    for (int axis = 0; axis < 3; ++axis) {
        const std::string label = std::string("Mirror and Weld ") + axes[axis];
        Command& m = add("Geometry", label.c_str(), nullptr, 0, [this, axis] { scene.mirrorWeld(axis); }, nullptr);
        m.icon = std::string("mirror:") + axes[axis];
        m.shortLabel = std::string("Mirror ") + axes[axis];
    }
    // One setting shared by the three whole-subtool buttons below. Smooth takes it as it is, while
    // Inflate and Deflate scale it by the model's size.
    Command& amount = addSlider(
        "Geometry", "Deform Amount", [this] { return deformAmount; },
        [this](float v) {
            if (std::isfinite(v)) deformAmount = v;
        },
        0.02f, 1, "%.2f", false, false);
    amount.icon = "inflateall";
    amount.shortLabel = "Amount";
    amount.help = "How much Smooth, Inflate and Deflate Whole Subtool do";
    Command& smooth = add("Geometry", "Smooth Whole Subtool", nullptr, 0, [this] { scene.smoothAll(deformAmount, 1); },
                          nullptr);
    smooth.icon = "smoothall";
    smooth.shortLabel = "Smooth";
    // The distance follows the model's size, so one setting looks alike on small and large models.
    // An amount of 0.5 on a radius of 2 gives 0.5 * 2 * 0.05 = 0.05, and the full amount of 1
    // gives a twentieth of the radius.
    Command& inflate = add("Geometry", "Inflate Whole Subtool", nullptr, 0,
                           [this] { scene.inflateAll(deformAmount * modelRadius * 0.05f); }, nullptr);
    inflate.icon = "inflateall";
    inflate.shortLabel = "Inflate";
    // The same operation with the sign turned: the example above gives -0.05. The factor has to
    // match the one in Inflate for the two to move by equal distances.
    Command& deflate = add("Geometry", "Deflate Whole Subtool", nullptr, 0,
                           [this] { scene.inflateAll(-deformAmount * modelRadius * 0.05f); }, nullptr);
    deflate.icon = "deflateall";
    deflate.shortLabel = "Deflate";
}
