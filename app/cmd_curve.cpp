// The Curve Mode commands: the mode, how curves are drawn, edited and
// snapped, curves laid along the model's open edges and polygroup lines,
// and laying the newest curve stroke again when a setting that shapes it
// changes.
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/curve_box.h"

namespace
{
// Shared by Delete Curves, Snapshot Curve and Smooth Curve, so the three answer an empty scene in
// the same words.
const char* const kNoCurves = "There are no curves";

// Builds a toggle for any on/off field of Scene. The member pointer is copied into both lambdas
// while `app` is held by reference, so the App must outlive the command. A zero field becomes 1
// and any other value becomes 0. The command is returned so that callers such as taperSwitch can
// adjust it.
Command& sceneSwitch(App& app, const char* label, uint8_t Scene::*field, const char* icon, const char* help)
{
    Command& c = app.add(
        "Stroke", label, nullptr, 0, [&app, field] { app.scene.*field = app.scene.*field ? 0 : 1; },
        [&app, field] { return app.scene.*field != 0; });
    c.icon = icon;
    c.help = help;
    c.keepOpen = true;
    return c;
}

// The same toggle for bool fields that live in App instead of Scene. A separate function is needed
// because the member pointer has a different owner and field type.
Command& appSwitch(App& app, const char* label, bool App::*field, const char* icon, const char* help)
{
    Command& c = app.add(
        "Stroke", label, nullptr, 0, [&app, field] { app.*field = !(app.*field); }, [&app, field] { return app.*field; });
    c.icon = icon;
    c.help = help;
    c.keepOpen = true;
    return c;
}

// A float shown times scale; the setter stores the shown value divided by
// it, unclamped, and ignores a value that is not finite.
template <class Owner>
Command& floatSlider(App& app, Owner& owner, const char* label, float Owner::*field, float scale, float min, float max,
                     const char* format, const char* icon, const char* help)
{
    // `min` and `max` are in shown units, not stored ones. With a scale of 100, a range of -100 to
    // 100 stands for a field from -1 to 1, and a shown 50 is stored as 0.5. `scale` must not be 0,
    // because the setter divides by it.
    Command& c = app.addSlider(
        "Stroke", label, [&owner, field, scale] { return owner.*field * scale; },
        [&owner, field, scale](float v) {
            // A NaN stored here would stay in the field and spread into whatever is computed from
            // it, so the old value is kept instead.
            if (std::isfinite(v)) owner.*field = v / scale;
        },
        min, max, format, false, false);
    c.icon = icon;
    c.help = help;
    return c;
}

// Curve Intensity and Curve Size: the switch, then the newest curve stroke
// laid again with the new taper.
Command& taperSwitch(App& app, const char* label, uint8_t Scene::*field, const char* icon, const char* help)
{
    // Starts from the plain switch and replaces only its action; the on/off state, icon and help
    // set by sceneSwitch stay. The field has to flip before curveRelay runs, or the stroke would
    // be laid again with the old setting.
    Command& c = sceneSwitch(app, label, field, icon, help);
    c.action = [&app, field] {
        app.scene.*field = app.scene.*field ? 0 : 1;
        app.curveRelay();
    };
    return c;
}

// Words the result of Frame Mesh from the count that curveFrame returned and from the two switches
// as they stand now. It must therefore be called before either switch can change.
std::string frameReport(const App& app, int n)
{
    if (n > 0) {
        // With both switches on the text names open edges and polygroup lines; with only Frame
        // Border on it names open edges. The choice is made only when at least one curve was laid.
        const char* what = !app.frameBorder  ? "polygroup lines"
                           : app.frameGroups ? "open edges and polygroup lines"
                                             : "open edges";
        return std::to_string(n) + " curve(s) laid along the model's " + what + ". Click one to brush along it";
    }
    // The ending depends on Frame Polygroups: when it is on, polygroup lines were looked for too
    // and the text says so; when it is off, the text points to the switch.
    return std::string("Nothing to frame: the model has no open edges") +
           (app.frameGroups ? " and one polygroup" : " (turn Frame Polygroups on for the lines between polygroups)");
}
}  // namespace

// Fills the section with the curve commands. Most only change a setting that later drawing or
// editing reads; Smooth Curve and the two taper switches also call curveRelay, so the newest
// stroke follows at once.
void App::buildGroup2Curve()
{
    section.clear();
    // Handed to floatSlider, which keeps a reference to its owner inside the lambdas. That
    // reference is to the App's own scene, not to this local name, so it stays good after the
    // method returns.
    Scene& s = scene;

    Command& mode = add(
        "Stroke", "Curve Mode", nullptr, 0,
        [this] {
            // The mode flips before the status is chosen, so the text describes the state just
            // entered.
            curveMode = !curveMode;
            setStatus(curveMode ? "Curve Mode: drag on the model to draw a curve; the brush is laid along it. Drag a "
                                  "point of the curve to change it. A click beside it takes the curves away"
                                : "Curve Mode off");
        },
        [this] { return curveMode; });
    mode.icon = "rope";
    mode.help = "The drag draws a curve on the model and the brush is laid along it. The curve stays: drag its points "
                "and the stroke follows";
    mode.keepOpen = true;

    sceneSwitch(*this, "As Line", &Scene::curveAsLine, "strap",
                "Curve Mode draws a straight line from the press to the cursor, like a string pulled tight");
    floatSlider(*this, s, "Curve Step", &Scene::curveStep, 1, 0.05f, 4, "%.2f", "dots",
                "The gap between the points of a new curve, in brush radii. Small: many points and a round curve. "
                "Large: few points");
    sceneSwitch(*this, "Bend", &Scene::curveBend, "freehand",
                "Dragging a point bends the curve near it (Curve Edit Radius sets how much of it). Off: the whole "
                "curve moves");
    sceneSwitch(*this, "Snap To Surface", &Scene::curveSnapOn, "morvmesh",
                "The curve stays on the model's surface while it is drawn and changed");
    sceneSwitch(*this, "Lock Start", &Scene::curveLockStart, "prev",
                "The start of the curve stays put while you change the curve, like a string held down at one end");
    sceneSwitch(*this, "Lock End", &Scene::curveLockEnd, "next",
                "The end of the curve stays put while you change the curve");

    Command& del = add(
        "Stroke", "Delete Curves", nullptr, 0,
        [this] {
            // The count is taken before curvesDelete empties the list; read afterwards, it would
            // report that there had been no curves.
            const size_t n = scene.curves.size();
            scene.curvesDelete();
            setStatus(n == 0 ? std::string(kNoCurves)
                             : std::to_string(n) + " curve(s) taken away. What was brushed along them stays");
        },
        nullptr);
    del.icon = "delete";
    del.help = "Takes every curve away. What was brushed along them stays on the model";
    del.keepOpen = true;

    Command& snapshot = add(
        "Stroke", "Snapshot Curve", nullptr, 0,
        [this] {
            // The snapshot is taken first, and the list is then checked only to choose the
            // message.
            scene.curvesSnapshot();
            setStatus(scene.curves.empty()
                          ? kNoCurves
                          : "The stroke stays as it is. Move the curve and it is brushed again in the new place");
        },
        nullptr);
    snapshot.icon = "check";
    snapshot.help =
        "Leaves what was brushed along the curve as it is. The curve can then be moved and brushed along again";
    snapshot.keepOpen = true;

    Command& smooth = add(
        "Stroke", "Smooth Curve", nullptr, 0,
        [this] {
            // Leaves early so that neither the smoothing nor the relay runs, and the message
            // doesn't claim that something was evened out.
            if (scene.curves.empty()) {
                setStatus(kNoCurves);
                return;
            }
            // The points have to move before curveRelay, because it lays the stroke along the
            // curves as they are at that moment. Each press starts from the already smoothed
            // points, so the effect builds up.
            scene.curveSmooth(-1);
            curveRelay();
            setStatus("Curves evened out. Press again for more");
        },
        nullptr);
    smooth.icon = "smoothall";
    smooth.help = "Evens the curves out a little. Press again for more";
    smooth.keepOpen = true;

    floatSlider(*this, s, "Curve Smoothness", &Scene::curveSmoothness, 100, 0, 100, "%.0f", "smoothall",
                "How much a curve is evened out as soon as it is drawn");

    Command& frame = add(
        "Stroke", "Frame Mesh", nullptr, 0,
        [this] {
            // The switches are read at the press; changing them later doesn't alter curves already
            // laid.
            const int n = scene.curveFrame(frameBorder, frameGroups, frameCreasedEdges);
            // Curve Mode comes on only when a curve was laid, so that the click the status asks
            // for is taken as a click on a curve. With nothing framed the mode stays as it was.
            if (n > 0) curveMode = true;
            setStatus(frameReport(*this, n));
        },
        nullptr);
    frame.icon = "frame";
    frame.help = "Lays curves along the open edges of the model and the lines between polygroups (as the two switches "
                 "say). Click a curve to brush along it";
    frame.keepOpen = true;

    appSwitch(*this, "Frame Border", &App::frameBorder, "holes", "Frame Mesh lays curves along the open edges of the model");
    appSwitch(*this, "Frame Polygroups", &App::frameGroups, "showgroups",
              "Frame Mesh lays curves along the lines where two polygroups meet");
    taperSwitch(*this, "Curve Intensity", &Scene::curveIntensity, "intensityup",
                "The brush's strength changes along the curve as the Curve Falloff says. Off: the same strength all "
                "along");
    taperSwitch(*this, "Curve Size", &Scene::curveSize, "sizeup",
                "The brush's size changes along the curve as the Curve Falloff says: a stroke that tapers");

    // A widget draws itself through a callback and has no value of its own here; `w` is passed on
    // to the editor. The short label is set apart from the full name.
    Command& falloff = addWidget("Stroke", "Curve Falloff", [this](float w) { curveFalloffEditor(*this, w); });
    falloff.icon = "freehand";
    falloff.shortLabel = "Falloff";
    falloff.help = "Strength or size from the start of the curve to its end, as a curve you draw (used by Curve "
                   "Intensity and Curve Size)";

    floatSlider(*this, s, "Curve Edit Radius", &Scene::curveEditRadius, 1, 0.5f, 20, "%.1f", "sizeup",
                "With Bend on: how much of the curve follows the point you drag, in brush radii");
    floatSlider(*this, s, "Curve Edit Focal Shift", &Scene::curveEditFocal, 100, -100, 100, "%.0f", "focal",
                "How the pull fades along the curve from the point you drag: below 0 a broad, gentle bend; above 0 a "
                "sharp one");
    // Unlike the other sliders here, this one passes App itself as the owner, since the snap
    // distance is a field of App. The scale of 1 means the stored number is the shown one, in
    // pixels.
    floatSlider(*this, *this, "Curve Snap Distance", &App::curveSnapDistance, 1, 2, 100, "%.0f", "focal",
                "How near the cursor must be to a curve point to take hold of it, in pixels");
    floatSlider(*this, s, "Curve Projection Range", &Scene::curveRange, 100, 0, 100, "%.0f", "morvmesh",
                "Snap To Surface: how far a curve point may be from the surface and still be brought onto it (100 = "
                "anywhere)");
}

// Lays the newest curve stroke again after a setting or its points changed. At most one curve is
// handled, and when none matches the top undo step no stroke is laid.
void App::curveRelay()
{
    // Works on a copy so that the direction taken from `subtract` goes into this stroke without
    // being written back to the user's brush settings.
    BrushSettings copy = brush;
    copy.reverse = subtract ? 1 : 0;
    // Only the curve whose stroke is the newest undo step follows: its
    // serial is the top step's. Sizes would agree after an undo and another
    // edit, or at the step cap, while the top step is someone else's.
    const uint64_t top = scene.topSerial();
    // undoCount holds a step's serial, not a number of steps. With a top serial of 12, a curve
    // carrying 9 is passed over and one carrying 12 is laid again. A curve that was never applied,
    // or that carries 0, is skipped before the comparison.
    for (size_t i = 0; i < scene.curves.size(); ++i) {
        const StrokeCurve& c = scene.curves[i];
        if (!c.applied || c.undoCount == 0 || uint64_t(c.undoCount) != top) continue;
        // The loop ends right after this call. `top` and the reference `c` were read before the
        // stroke was laid, so neither should be relied on once curveApply has run.
        scene.curveApply(int(i), copy);
        break;
    }
    updateScale();
}
