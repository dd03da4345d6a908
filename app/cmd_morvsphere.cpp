// The ball-figure commands: the two buttons that start a figure, the skin
// and display sliders bound to the figure's record, the display colour, the
// sketch, drawn topology and rig rows, and the preference for the size of
// clicked balls.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/catalogue.h"

namespace
{
// Registers the buttons, toggles and sliders that edit the active figure's record. Callbacks that
// touch the record share one lookup, `figure`, which asks the scene again on each call and gives
// null when no figure is active. A setter writes its field first and then, where the display
// depends on it, has the scene rebuild the active subtool. Sketch editing, topology editing and
// the skin preview share one display, so turning on either edit mode clears the other mode and the
// preview. The rig commands work on state kept in the scene instead.
const char kHowTo[] =
    "Drag on a ball to grow a new one from it (how far you drag is its size). W: drag a ball to move it and what "
    "hangs from it. E: drag to change its size. Alt+click deletes a ball. With X symmetry the other side follows";

// A slider bound to an int field of the active figure's record, showing the
// field divided by `scale`.
struct BoundSlider
{
    const char* label;
    // A pointer to member names the field without naming a figure, so one table row serves
    // whichever figure is active when the slider is used.
    int32_t MorvSub::*field;
    int low, high;  // the field's range
    // Field units for each unit shown. With 1000, a stored 12500 is shown as 12.5.
    float scale;
    float min, max;  // the slider's range
    const char* format;
    const char* help;
};

// The two ranges of a row must agree: min times scale is low and max times scale is high. For the
// adaptive density, 0.2 * 1000 = 200 and 200 * 1000 = 200000.
const BoundSlider kBound[] = {
    {"MorvSphere Unified Resolution", &MorvSub::unifiedResolution, 16, 400, 1, 16, 400, "%.0f",
     "How fine the unified skin is: cells along the figure's longest side"},
    {"MorvSphere Unified Smooth", &MorvSub::unifiedSmooth, 0, 40, 1, 0, 40, "%.0f",
     "How much the unified skin is smoothed where balls meet"},
    {"MorvSphere Adaptive Density", &MorvSub::adaptivePolygons, 200, 200000, 1000, 0.2f, 200, "%.1f",
     "About how many polygons the adaptive skin has, in thousands"},
    {"MorvSphere Display Density", &MorvSub::displayDensity, 6, 32, 1, 6, 32, "%.0f", "How round the balls are drawn"},
};

// Takes the help as a std::string so that callers can join a sentence with kHowTo. The returned
// reference lets them set further fields, such as keepOpen.
Command& button(App& app, const char* category, const char* label, const char* icon, const std::string& help,
                std::function<void()> action)
{
    Command& c = app.add(category, label, "", 0, std::move(action), nullptr);
    describe(c, icon, help.c_str(), false);
    return c;
}

// The lit state is a callback of its own and is not stored in the command, so the toggle follows
// the record even when another command changes the field.
Command& toggle(App& app, const char* label, const char* icon, const char* help, std::function<void()> action,
                std::function<bool()> lit)
{
    Command& c = app.add("Tool", label, "", 0, std::move(action), std::move(lit));
    describe(c, icon, help, false);
    return c;
}

// A slider showing 100 times a float field of the active figure's record
// (`shown` without one), the setter held to low..high.
// `after` runs once the field has changed.
Command& percentSlider(App& app, const char* label, float MorvSub::*field, float shown, float low, float high,
                       float min, float max, const char* help, std::function<MorvSub*()> figure,
                       const char* format = "%.0f", std::function<void()> after = nullptr)
{
    Command& c = app.addSlider(
        "Tool", label,
        [figure, field, shown] {
            // Looked up on each call, since the active figure can change between two draws of the
            // slider. Without one, the fixed `shown` value stands in.
            const MorvSub* f = figure();
            return f ? 100 * (f->*field) : shown;
        },
        [figure, field, low, high, after](float v) {
            MorvSub* f = figure();
            // NaN has to be stopped before the clamp: its comparisons are all false, so std::clamp
            // would hand it through into the record.
            if (!f || !std::isfinite(v)) return;
            // low and high are in the field's own units, not the slider's: a value of 50 is stored
            // as 0.5, and for Sketch Min Dist anything under 5 is held to 0.05.
            f->*field = std::clamp(v / 100, low, high);
            // Left out, `after` is an empty std::function, and calling an empty one throws, hence
            // the test.
            if (after) after();
        },
        min, max, format, false, false);
    c.icon = "slider";
    c.help = help;
    return c;
}

// Both callbacks come in by value and are copied into the closures, because the commands go on
// using them after this function has returned.
void addSketchCommands(App& app, std::function<MorvSub*()> figure, std::function<void()> notFigure)
{
    // Closures that capture this reference by reference are bound to the App's Scene itself, not
    // to the local name, so they stay valid after the return.
    Scene& scene = app.scene;
    // Makes a click action for one bool field. `rebuild` is true where the flag changes what is
    // drawn, as with ShowSketch; Sketch Optimize passes false because it matters only when a
    // stroke is finished.
    auto flip = [&app, figure, notFigure](bool MorvSub::*field, bool rebuild) {
        return [&app, figure, notFigure, field, rebuild] {
            MorvSub* f = figure();
            if (!f) return notFigure();
            // Flipped before the rebuild, so that the rebuild sees the new value.
            f->*field = !(f->*field);
            if (rebuild) app.scene.morvRebuild(app.scene.activeTool());
        };
    };
    // Makes the matching lit callback. The first lookup guards the second: with no figure the
    // toggle is unlit and no field is read.
    auto lit = [figure](bool MorvSub::*field) { return [figure, field] { return figure() && figure()->*field; }; };
    toggle(app, "MorvSphere EditSketch", "toggle",
           "On: dragging over the figure, the strokes already there, or the other subtools draws a stroke of balls "
           "(Draw Size sets how thick; X symmetry mirrors; Alt+drag rubs balls out). The skins take the strokes in. "
           "Off: dragging works on the figure's own balls",
           [&app, figure, notFigure] {
               MorvSub* f = figure();
               if (!f) return notFigure();
               f->sketchEdit = !f->sketchEdit;
               // Switching off changes only the mode flag. Nothing is rebuilt, and the strokes
               // stay shown as they were.
               if (!f->sketchEdit) {
                   app.setStatus("Morv Sketch is off: dragging works on the figure's own balls again");
                   return;
               }
               // Drawing needs the balls and the strokes in view, so the skin preview is cleared
               // and the strokes are made visible even if ShowSketch had hidden them. Topology
               // editing is ended because it would also claim clicks. The rebuild comes last so
               // that it takes in all of these changes.
               f->skinPreview = 0;
               f->topoEdit = false;
               f->sketchShow = true;
               app.scene.morvRebuild(app.scene.activeTool());
               app.setStatus("Morv Sketch: drag over the figure (or the other subtools) to draw a stroke of balls. "
                             "Draw Size sets how thick. Alt+drag rubs balls out");
           },
           lit(&MorvSub::sketchEdit));
    toggle(app, "MorvSphere ShowSketch", "eye",
           "Shows or hides the sketched strokes (the skins take them in either way)", flip(&MorvSub::sketchShow, true),
           lit(&MorvSub::sketchShow));
    // The slider's 5 to 200 corresponds to 0.05 to 2 in the record, so at 100 the stored spacing
    // is exactly one ball size.
    percentSlider(app, "MorvSphere Sketch Min Dist", &MorvSub::sketchMinDist, 50, 0.05f, 2, 5, 200,
                  "How far apart the balls of a stroke are set, in ball sizes: low packs them close and smooth, high "
                  "spreads them like beads",
                  figure);
    toggle(app, "MorvSphere Sketch Optimize", "check",
           "When a stroke is done, its balls that sit wholly inside another ball are taken out (they add nothing to "
           "the skin)",
           flip(&MorvSub::sketchOptimize, false), lit(&MorvSub::sketchOptimize));
    button(app, "Tool", "MorvSphere Sketch Bind", "merge",
           "Ties every sketched ball to the link of the figure nearest to it: move or turn the figure's balls and the "
           "strokes go along",
           [&app, &scene] { app.reportStatus(scene.morvSketchBind()); });
    // Only stores the softness. No binding is redone here, so strokes already bound keep their
    // ties until Bind is clicked again.
    percentSlider(app, "MorvSphere SoftBind", &MorvSub::sketchSoft, 100, 0, 1, 0, 100,
                  "For the next Bind. 100: a sketched ball follows both balls of its link, each by how near it is, so "
                  "a stroke along a limb stays along it. 0: it follows the nearer ball only",
                  figure);
    button(app, "Tool", "MorvSphere Reset Binding", "delete",
           "The sketched strokes are not tied to the figure any more; they stay where they are",
           [&app, &scene] { app.reportStatus(scene.morvSketchReset()); });
}

// Unlike the sketch commands, this takes no notFigure callback. Edit Topology gives its own,
// longer message, and the settings below do nothing when there is no figure.
void addTopologyCommands(App& app, std::function<MorvSub*()> figure)
{
    Scene& scene = app.scene;
    // A topology setting changed: the adaptive preview shows the topology
    // mesh, so only it is made again.
    auto refresh = [&scene, figure] {
        MorvSub* f = figure();
        // With the balls (0) or the unified skin (1) on display, a changed setting is stored and
        // nothing is rebuilt, which keeps slider drags cheap. Mode 2 is the adaptive preview.
        if (!f || f->skinPreview != 2) return;
        scene.morvTopoReady();
        scene.morvRebuild(scene.activeTool());
    };
    toggle(app, "MorvSphere Edit Topology", "toggle",
           "On: a click on another subtool sets a point on its surface, joined by an edge to the point before. Click a "
           "point to join to it; edges that close into a triangle or a four-sided loop are polygons. A click off the "
           "model starts a new strip, Alt+click deletes a point, X symmetry mirrors. Adaptive Skin > Preview shows the "
           "new mesh, Make Adaptive Skin makes it a subtool",
           [&app, figure] {
               // The missing figure is explained at length here because the user may have the
               // model to be covered in hand, while the drawn points belong to a figure.
               MorvSub* f = figure();
               if (!f) {
                   app.reportStatus("error: this subtool is not a MorvSphere figure. Tool > MorvSphere makes one: "
                                    "with it in hand, Edit Topology draws new polygons over the other subtools");
                   return;
               }
               f->topoEdit = !f->topoEdit;
               if (!f->topoEdit) {
                   app.setStatus("Edit Topology is off");
                   return;
               }
               // The counterpart of EditSketch: it ends sketch editing and returns from a skin to
               // the balls before rebuilding. Together the two toggles keep their modes from being
               // on at once.
               f->skinPreview = 0;
               f->sketchEdit = false;
               app.scene.morvRebuild(app.scene.activeTool());
               app.setStatus("Edit Topology: click the other subtools to set points, each joined to the last. Click "
                             "a point to join to it. Three or four edges that close are a polygon. Click off the model "
                             "to start a new strip; Alt+click deletes a point");
           },
           [figure] { return figure() && figure()->topoEdit; });
    button(app, "Tool", "MorvSphere Select Topo", "list",
           "The polygons of the next subtool that shows (20,000 points at most) become the topology, to go on from or "
           "change",
           [&app, &scene] {
               app.reportStatus(scene.morvTopoTake(-1));
               app.updateScale();
           });
    button(app, "Tool", "MorvSphere Delete Topo", "delete", "Takes every topology point and edge away",
           [&app, &scene] { app.reportStatus(scene.morvTopoClear()); });

    // Whole-number settings: the value rounded (halves away from zero), held
    // to low..high.
    auto whole = [&app, figure, refresh](const char* label, int32_t MorvSub::*field, int low, int high,
                                         const char* help) {
        // Reads the field from a freshly made record, so the value shown without a figure is the
        // record's own default and need not be repeated here.
        const float shown = float(MorvSub().*field);
        Command& c = app.addSlider(
            "Tool", label,
            [figure, field, shown] {
                const MorvSub* f = figure();
                return f ? float(f->*field) : shown;
            },
            [figure, field, low, high, refresh](float v) {
                MorvSub* f = figure();
                if (!f || !std::isfinite(v)) return;
                // The clamp comes before the rounding, so the value given to lround is always
                // small enough for the int32_t. For Max Strip Length, 4.5 rounds to 5 and 9 is
                // held to 6.
                f->*field = int32_t(std::lround(std::clamp(double(v), double(low), double(high))));
                refresh();
            },
            float(low), float(high), "%.0f", false, true);
        c.icon = "slider";
        c.help = help;
    };
    // Registers the whole toggle, where the sketch version of `flip` only makes an action. With no
    // figure the click is ignored without a message and the toggle is unlit.
    auto flip = [&app, figure, refresh](const char* label, bool MorvSub::*field, const char* help) {
        toggle(
            app, label, "check", help,
            [figure, field, refresh] {
                MorvSub* f = figure();
                if (!f) return;
                f->*field = !(f->*field);
                refresh();
            },
            [figure, field] { return figure() && figure()->*field; });
    };
    whole("MorvSphere PreSubdiv", &MorvSub::topoPresubdiv, 0, 4,
          "How many times the drawn polygons are subdivided when the topology is made a mesh");
    percentSlider(app, "MorvSphere TopoSmooth", &MorvSub::topoSmooth, 20, 0, 1, 0, 100,
                  "How much the subdivided topology is evened out before it is laid back onto the surface", figure,
                  "%.0f", refresh);
    whole("MorvSphere Max Strip Length", &MorvSub::topoMaxStrip, 3, 6,
          "The longest loop of edges that counts as a polygon: 3 only triangles, 4 four-sided ones too, 5 and 6 are "
          "filled as a fan round their middle");
    // The field may reach 0.5 while the slider ends at 20, that is 0.2. The setter's limit is the
    // wider one, so a value of 35 passed to it would be kept as 0.35.
    percentSlider(app, "MorvSphere Skin Thickness", &MorvSub::topoThickness, 0, 0, 0.5f, 0, 20,
                  "Above 0 the topology mesh gets a second surface that far outside (a share of its size) and closed "
                  "rims: a shell that sits on the model, such as a piece of armour or clothing",
                  figure, "%.1f", refresh);
    flip("MorvSphere Projection", &MorvSub::topoProject,
         "The points that subdividing the topology adds are laid onto the surface underneath");
    flip("MorvSphere PMulti", &MorvSub::topoMulti,
         "The topology is laid onto the surface after every subdivision, not only after the last: closer on strongly "
         "curved shapes");
    percentSlider(app, "MorvSphere Projection Strength", &MorvSub::topoStrength, 100, 0, 1, 0, 100,
                  "How far the new points go toward the surface underneath: 100 onto it, 0 not at all", figure, "%.0f",
                  refresh);
    percentSlider(app, "MorvSphere ProjectRange", &MorvSub::topoRange, 20, 0, 1, 0, 100,
                  "How far away the surface underneath may be for a point to be laid onto it, as a share of the "
                  "topology's size",
                  figure, "%.0f", refresh);
}

// These commands take no figure lookup: the chosen mesh, its figure and the bound flag are read
// from the scene, so they are not part of a figure's record.
void addRigCommands(App& app)
{
    Scene& scene = app.scene;
    // Lit when a mesh is chosen and the active subtool is the figure that chose it. The active
    // subtool is tested for null first, otherwise no subtool and no figure would compare as equal.
    Command& select = toggle(
        app, "MorvSphere Select Mesh", "list",
        "Names the subtool this figure will pose: each click takes the next subtool that shows. Put the figure's "
        "balls inside that mesh first, then Bind Mesh",
        [&app, &scene] { app.reportStatus(scene.morvRigSelect(-1)); },
        [&scene] { return scene.rigMesh && scene.activeTool() && scene.activeTool() == scene.rigFigure; });
    select.noteText = [&scene]() -> std::string {
        // The name is read only after the scene has found the mesh among its subtools. A mesh that
        // is not in the list gives an empty note and its pointer is not followed.
        return scene.indexOfTool(scene.rigMesh) >= 0 ? scene.rigMesh->name : std::string();
    };
    toggle(app, "MorvSphere Bind Mesh", "check",
           "Ties the selected mesh to the figure: move a ball (W), turn a limb about its joint (R) or size a ball (E) "
           "and the mesh follows. Click again to let go: the mesh stays in its pose. Undo brings it back as it was",
           [&app, &scene] {
               // Asks for the opposite of the state at the moment of the click, so one button both
               // binds and lets go.
               app.reportStatus(scene.morvRigBind(!scene.rigBound));
               app.updateScale();
           },
           [&scene] { return scene.rigBound != 0; });
    button(app, "Tool", "MorvSphere Delete Mesh", "delete",
           "The figure poses no mesh any more. The mesh itself is not deleted and stays as it is",
           [&app, &scene] { app.reportStatus(scene.morvRigDelete()); });
}
}  // namespace

void App::addMorvSphereCommands()
{
    // The pointer leads into the SubTool that owns the record, so it is good only while that
    // subtool exists. Callbacks therefore call this each time and do not keep the result.
    auto figure = [this]() -> MorvSub* {
        SubTool* t = scene.activeFigure();
        return t ? &t->ballFigure : nullptr;
    };
    // The scene call is the argument, so the new figure has been made, or refused, before any of
    // this runs. The steps do not look at the answer: after a refusal the message is shown and the
    // tool and view are still set. Passing brush.kind keeps the brush in use.
    auto started = [this](const std::string& answer) {
        reportStatus(answer);
        setTool(brush.kind, -1, 0, 0);
        updateScale();
        frameView();
    };

    button(*this, "Tool", "MorvSphere", "sphere",
           std::string("A new subtool that is a figure built from balls, starting with one. ") + kHowTo,
           [this, started] { started(scene.morvNew()); })
        .keepOpen = true;
    button(*this, "Tool", "MorvSphere Figure", "sphere",
           std::string("A standing figure of 21 balls to pose and change, then skin. ") + kHowTo,
           [this, started] { started(scene.morvFigure()); })
        .keepOpen = true;

    auto notFigure = [this] { reportStatus("error: this subtool is not a MorvSphere figure"); };
    // Shared by both preview toggles; 1 is the unified skin and 2 the adaptive one.
    auto preview = [this, figure, notFigure](int mode) {
        MorvSub* f = figure();
        if (!f) return notFigure();
        // One field holds the mode, so the previews exclude each other. From 1, a click on
        // Adaptive goes straight to 2, and a second click gives 0, the balls.
        f->skinPreview = f->skinPreview == mode ? 0 : mode;
        scene.morvRebuild(scene.activeTool());
        updateScale();
    };
    toggle(*this, "MorvSphere Unified Preview", "toggle",
           "Shows the unified skin in place of the balls (click again for the balls; editing a ball brings them back)",
           [preview] { preview(1); }, [figure] { return figure() && figure()->skinPreview == 1; });
    toggle(*this, "MorvSphere Adaptive Preview", "toggle",
           "Shows the adaptive skin in place of the balls (click again for the balls; editing a ball brings them back)",
           [preview] { preview(2); }, [figure] { return figure() && figure()->skinPreview == 2; });

    for (const BoundSlider& b : kBound) {
        // A default record supplies the value shown when no figure is active. For the density row
        // it is divided by 1000 like a real one.
        const MorvSub defaults;
        const float shown = float(defaults.*b.field) / b.scale;
        Command& c = addSlider(
            "Tool", b.label,
            [figure, b, shown] {
                const MorvSub* f = figure();
                return f ? float(f->*b.field) / b.scale : shown;
            },
            [this, figure, b](float v) {
                MorvSub* f = figure();
                if (!f || !std::isfinite(v)) return;
                // Back from slider units to field units, in double, and held to the field's range
                // before rounding. A density of 12.5 becomes 12500; 0.1 would be 100 and is raised
                // to 200.
                const double scaled = std::clamp(double(v) * double(b.scale), double(b.low), double(b.high));
                f->*b.field = int32_t(std::lround(scaled));
                // While the balls are on display, a skin setting changes nothing that can be seen,
                // so the rebuild is skipped. Display Density is the exception, since it shapes the
                // balls themselves.
                if (f->skinPreview != 0 || b.field == &MorvSub::displayDensity) scene.morvRebuild(scene.activeTool());
            },
            b.min, b.max, b.format, false, b.scale == 1);
        c.icon = "slider";
        c.help = b.help;
    }

    button(*this, "Tool", "MorvSphere Display Color", "showpaint", "The balls take the colour in the colour picker",
           [this, figure] {
               MorvSub* f = figure();
               if (!f) {
                   reportStatus("error: this subtool is not a MorvSphere figure");
                   return;
               }
               // The colour is copied at the click. Picking another paint colour later leaves the
               // balls alone until this is clicked again.
               f->ballColor = brush.color;
               scene.morvRebuild(scene.activeTool());
               setStatus("The balls take the colour you paint with");
           });

    button(*this, "Tool", "MorvSphere Make Unified Skin", "accept",
           "The figure as one closed, even surface to sculpt on: a new subtool. The balls stay as they are", [this] {
               // The argument chooses the skin: false makes the unified one, true the adaptive
               // one, as the last button of the figure's set does.
               reportStatus(scene.morvSkin(false));
               updateScale();
           });
    addSketchCommands(*this, figure, notFigure);
    addTopologyCommands(*this, figure);
    addRigCommands(*this);
    button(*this, "Tool", "MorvSphere Make Adaptive Skin", "accept",
           "The figure as one closed surface of few, four-sided polygons that follow its limbs: a new subtool to "
           "subdivide and sculpt. The balls stay as they are",
           [this] {
               reportStatus(scene.morvSkin(true));
               updateScale();
           });

    // A setting of the App and not of a figure, so it works with no figure in hand. It is stored
    // as a fraction: the slider's 0.5 to 20 is 0.005 to 0.2.
    Command& radius = addSlider(
        "Preferences", "MorvSphere Min Draw Radius", [this] { return 100 * minDrawRadius; },
        [this](float v) {
            if (std::isfinite(v)) minDrawRadius = v / 100;
        },
        0.5f, 20, "%.1f", false, false);
    radius.icon = "slider";
    radius.help = "The smallest ball a click makes, in hundredths of the figure's size";
}
