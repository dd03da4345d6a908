// The Stroke commands: the stroke kind, Mouse Average, the settings of the
// stroke kinds, Backtrack and its tracks, and the kept strokes: the last
// stroke and the recording, laid again in place or under the cursor, and
// saved to and loaded from stroke files.
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/catalogue.h"
#include "sculpt/stroke_file.h"
#include "sculpt/stroke_replay.h"

namespace
{
// Shared by the commands that need a last stroke, so that they all refuse with the same words.
const char* const kNoStroke = "No stroke has been made yet";
const char* const kNoRecorded = "No strokes are recorded yet";
// The dialogs' file types: label and pattern, each ended by a zero byte.
const char kStrokeFiles[] = "Daskolin strokes\0*.dskstrokes\0";

// Both halves matter: the callers dereference lastStroke after this check, and replayAtCursor also
// reads its first point.
bool hasLast(const App& app)
{
    return app.scene.lastStroke && !app.scene.lastStroke->points.empty();
}

// The first recorded stroke that has points; null when none has.
const StrokeRec* firstWithPoints(const Scene& scene)
{
    // An entry may be null, so it is tested before its points are read. The pointer returned still
    // belongs to the list and must not be used once recordedStrokes has been cleared or replaced.
    for (const auto& r : scene.recordedStrokes)
        if (r && !r->points.empty()) return r.get();
    return nullptr;
}

// A whole-number setting: rounded to the nearest whole number and held to
// lo..hi; a value that is not finite changes nothing.
void setWhole(int& field, float v, int lo, int hi)
{
    // Turning a NaN or an infinity into an int is undefined in C++, so such values leave before
    // the cast.
    if (!std::isfinite(v)) return;
    // The value is held to the range while it is still a float, so a huge input cannot overflow
    // the int. With 1..64, 2.5 becomes 3, 0.2 becomes 1 and 1e12 becomes 64.
    field = int(std::fmin(std::fmax(std::floor(v + 0.5f), float(lo)), float(hi)));
}

// A switch of the brush in hand, without a status line.
Command& brushSwitch(App& app, const char* label, uint8_t BrushSettings::*field, const char* icon, const char* help)
{
    // The field is a pointer to a member and app.brush is looked up at each call, so the switch
    // acts on whatever settings app.brush holds at that moment. A stored value other than 0 counts
    // as on and is turned to 0.
    Command& c = app.add(
        "Stroke", label, nullptr, 0, [&app, field] { app.brush.*field = app.brush.*field ? 0 : 1; },
        [&app, field] { return app.brush.*field != 0; });
    c.icon = icon;
    c.help = help;
    c.keepOpen = true;
    return c;
}

// A fraction of the brush in hand shown as a percentage, stored unclamped.
Command& brushPercent(App& app, const char* label, float BrushSettings::*field, float max, const char* icon,
                      const char* help)
{
    // The shown number is a hundred times the stored one: 1.5 in the brush reads 150. max goes
    // only to the slider; the setter does not enforce it.
    Command& c = app.addSlider(
        "Stroke", label, [&app, field] { return app.brush.*field * 100; },
        [&app, field](float v) {
            // A value that is not finite is dropped, and the brush keeps what it had.
            if (std::isfinite(v)) app.brush.*field = v / 100;
        },
        0, max, "%.0f", false, false);
    c.icon = icon;
    c.help = help;
    return c;
}

// The limits stand here twice: once for the slider, once in setWhole, which holds the stored count
// to them. The setter can therefore not store a count of 0.
Command& brushRepeat(App& app, const char* label, int BrushSettings::*field, const char* icon, const char* help)
{
    Command& c = app.addSlider(
        "Stroke", label, [&app, field] { return float(app.brush.*field); },
        [&app, field](float v) { setWhole(app.brush.*field, v, 1, 64); }, 1, 64, "%.0f", false, true);
    c.icon = icon;
    c.help = help;
    return c;
}

// Writes the strokes to the path the prompt gave and reports it.
void exportStrokes(App& app, const std::string& path, const std::vector<StrokeRec>& list)
{
    if (!writeStrokeFile(path, list)) {
        app.setStatus("Could not write " + path);
        return;
    }
    app.setStatus("Saved " + std::to_string(list.size()) + " stroke(s) to " + path);
}

// The file is read into a local list, and the recording is replaced only after the whole read has
// succeeded. A failed load leaves the recorded strokes as they were; a good one replaces them all,
// whatever Add To Recording says.
void loadStrokes(App& app, const std::string& path)
{
    std::vector<StrokeRec> list;
    std::string error;
    // The two failures are told apart for the message: a file that cannot be read is named by its
    // path, while a bad one is reported in the reader's own words.
    switch (readStrokeFile(path, list, error)) {
    case StrokeRead::unreadable:
        app.setStatus("Could not read " + path);
        return;
    case StrokeRead::bad:
        app.setStatus(error);
        return;
    case StrokeRead::ok:
        break;
    }
    // Counted before the move, because a vector that has been moved from no longer has a size to
    // rely on.
    const size_t n = list.size();
    app.scene.recordedStrokes = strokeList(std::move(list));
    app.setStatus("Loaded " + std::to_string(n) + " stroke(s): Replay All lays them down");
}

// Adds the picker for the stroke kind, the three drag modes for the last stroke, Mouse Average and
// the two replays of the last stroke. The callbacks keep a reference to app, which must outlive
// them.
void addKindCommands(App& app)
{
    Command& current = app.add(
        "Stroke", "Current Stroke", nullptr, 0, [&app] { app.openPicker("stroke"); }, nullptr);
    current.kind = kPicker;
    current.icon = "freehand";
    current.shortLabel = "Stroke";
    current.help = "The stroke type in use. Click to pick another";
    // This and iconFn work out their answer on each call, so they follow a change of the stroke
    // kind without the command being built again.
    current.valueText = [&app] { return std::string(strokeName(app.brush.strokeKind)); };
    current.iconFn = [&app] { return std::string(strokeIcon(app.brush.strokeKind)); };

    // The order of the rows sets the mode numbers: row 0 becomes mode 1, because 0 in app.lastTool
    // means plain drawing.
    struct Drag
    {
        const char* label;
        const char* icon;
        const char* help;
    };
    static const Drag kDrags[] = {
        {"Move Last Stroke", "move",
         "Then drag on the model: the last stroke is taken up and laid down again where you drag it to"},
        {"Scale Last Stroke", "scale",
         "Then drag right or left on the model: the last stroke is laid again larger or smaller, from where it "
         "began"},
        {"Turn Last Stroke", "rotate",
         "Then drag right or left on the model: the last stroke is laid again turned round where it began"},
    };
    for (int i = 0; i < 3; ++i) {
        // Move is 1, Scale 2 and Turn 3. Each callback has its own copy, so the three buttons
        // compare and set the one shared lastTool.
        const int mode = i + 1;
        const std::string label = kDrags[i].label;
        Command& c = app.add(
            "Stroke", kDrags[i].label, nullptr, 0,
            [&app, mode, label] {
                // Without a last stroke the mode is also reset, so that no drag mode stays on with
                // nothing to drag. Otherwise pressing the active mode goes back to drawing, and
                // pressing another switches straight over: with lastTool at 1, Scale Last Stroke
                // sets it to 2. Only one mode can be on at a time.
                if (!hasLast(app)) {
                    app.lastTool = 0;
                    app.setStatus(kNoStroke);
                } else if (app.lastTool == mode) {
                    app.lastTool = 0;
                    app.setStatus("Back to drawing");
                } else {
                    app.lastTool = mode;
                    app.setStatus(label + ": drag on the model");
                }
            },
            [&app, mode] { return app.lastTool == mode; });
        c.icon = kDrags[i].icon;
        c.help = kDrags[i].help;
    }

    // Kept in App and not in the brush, unlike the settings added by addModifierCommands. setWhole
    // rounds and limits it, so 12.6 becomes 13 and 40 becomes 16.
    Command& average = app.addSlider(
        "Stroke", "Mouse Average", [&app] { return float(app.mouseAverage); },
        [&app](float v) { setWhole(app.mouseAverage, v, 1, 16); }, 1, 16, "%.0f", false, true);
    average.icon = "slider";
    average.help =
        "The cursor position is the average of this many readings: higher gives smoother lines from a jittery mouse "
        "(1 = as read)";

    Command& replay = app.add(
        "Stroke", "Replay Last", nullptr, 0,
        [&app] {
            if (!hasLast(app)) {
                app.setStatus(kNoStroke);
                return;
            }
            // A copy: laying may not touch the record it reads.
            const StrokeRec last = *app.scene.lastStroke;
            app.setStatus(app.scene.replay(last) ? "The last stroke laid again with the brush it was made with"
                                                 : "The stroke found no surface");
        },
        nullptr);
    replay.icon = "redo";
    replay.help = "Lays the last stroke down again in the same place, with the brush and settings it was made with";
    replay.keepOpen = true;

    Command& atCursor = app.add(
        "Stroke", "Replay Last At Cursor", "Shift+1", ImGuiMod_Shift | ImGuiKey_1, [&app] { app.replayAtCursor(false); },
        nullptr);
    atCursor.icon = "redo";
    atCursor.help = "Lays the last stroke down again starting under the cursor. Use the key (Shift+1) with the cursor "
                    "on the model, and do not turn the model in between";
}

// The type of the field decides the helper: brushSwitch for on/off bytes, brushPercent for
// fractions shown as percentages and brushRepeat for whole counts. Roll Distance fits none of them
// and is added by hand.
void addModifierCommands(App& app)
{
    brushSwitch(app, "Directional", &BrushSettings::directional, "next",
                "Dabs are laid only while the stroke moves away from where it began; going back lays nothing");
    // The range goes past 100 on purpose: 300 is stored as 3, three brush radii from the path.
    brushPercent(app, "Spray Placement", &BrushSettings::sprayPlacement, 300, "spray",
                 "Spray: how far from the path a dab may land (100 = one brush radius)");
    brushPercent(app, "Spray Scale", &BrushSettings::sprayScale, 95, "spray",
                 "Spray: how much the dabs differ in size (0 = all one size)");
    brushPercent(app, "Spray Color", &BrushSettings::sprayColor, 100, "spray",
                 "Spray: how much the dabs differ in strength. Color Spray: how far each dab's color strays from the "
                 "brush color");
    // brushPercent gives its sliders a lower end of 0; here it is raised to 10 on the command it
    // returns. The slider then runs from 0.1 to 8 in stored terms, but the setter itself still
    // takes smaller numbers.
    brushPercent(app, "Spray Flow", &BrushSettings::sprayFlow, 800, "spray",
                 "Spray: how many dabs are laid (100 = the usual number)")
        .min = 10;
    brushRepeat(app, "M Repeat", &BrushSettings::mRepeat, "ring",
                "Ring: how many dabs round the circle. Grid: how many columns");
    brushRepeat(app, "S Repeat", &BrushSettings::sRepeat, "grid", "Grid: how many rows");
    brushSwitch(app, "Square", &BrushSettings::square, "box",
                "Drag Out and Grid: the dab keeps its shape as you drag. Off: across and up are dragged apart");
    brushSwitch(app, "Center", &BrushSettings::center, "focal",
                "Drag Out and Grid: drag out from the middle. Off: from one corner to the other");
    brushSwitch(app, "Roll", &BrushSettings::roll, "rope",
                "The alpha is rolled along the stroke like a patterned roller, one copy after another (best with an "
                "alpha that tiles)");
    // Stored as shown, in brush widths, so brushPercent with its factor of 100 would not do. The
    // setter refuses only values that are not finite; the limits belong to the slider.
    Command& distance = app.addSlider(
        "Stroke", "Roll Distance", [&app] { return app.brush.rollDistance; },
        [&app](float v) {
            if (std::isfinite(v)) app.brush.rollDistance = v;
        },
        0.1f, 10, "%.2f", false, false);
    distance.icon = "rope";
    distance.help = "Roll: how far one copy of the alpha stretches along the stroke, in brush widths";
    brushSwitch(app, "Lazy Relative", &BrushSettings::lazyRelative, "sizeup",
                "Lazy Step counts in brush sizes, so the gap grows with the brush. Off: the gap is the same whatever "
                "the brush size");
}

// Two values work together here. app.trackKind remembers the chosen kind, 1 to 4, even while
// Backtrack is off; app.brush.trackMode is 0 when it is off and otherwise holds the kind in use.
void addTrackCommands(App& app)
{
    Command& backtrack = app.add(
        "Stroke", "Backtrack", nullptr, 0,
        [&app] {
            if (app.brush.trackMode != 0) {
                app.brush.trackMode = 0;
                app.setStatus("Backtrack off");
                return;
            }
            // Turning on copies the remembered kind: with Track Line chosen, trackMode goes from 0
            // to 2. trackKind must not be 0 at this point, since 0 in trackMode means off.
            app.brush.trackMode = app.trackKind;
            app.setStatus("Backtrack on: drag out a track, then come back along it (or let go at the far end to "
                          "brush all of it)");
        },
        [&app] { return app.brush.trackMode != 0; });
    backtrack.icon = "undo";
    backtrack.help = "The drag first lays a track on the model and brushes nothing; the brush then runs along the "
                     "track as you come back, or all of it when you let go at the far end";
    backtrack.keepOpen = true;

    brushSwitch(app, "Snap To Track", &BrushSettings::snapToTrack, "strap",
                "The brush stays exactly on the track. Off: it may stray sideways with the cursor");

    struct Track
    {
        const char* label;
        const char* icon;
        const char* help;
    };
    // Row 0 is no track and makes no command.
    static const Track kTracks[] = {
        {"", "", ""},
        {"Track Plane", "plane", "The surface under a straight track is brought to the flat that joins the track's "
                                 "two ends"},
        {"Track Line", "strap", "A straight track from where you press to where you turn back: dead-straight strokes"},
        {"Track Spline", "tube",
         "The surface under a straight track becomes a rounded bevel from the surface at one end to the surface at "
         "the other (Track Curvature sets how round)"},
        {"Track Path", "freehand", "The track is the line you drag, evened out by Track Curvature (with Snap To Track "
                                   "on)"},
    };
    // Starts at 1 so that k is both the row in the table and the kind that is stored. A new kind
    // needs a row at its own number and a higher bound here.
    for (int k = 1; k <= 4; ++k) {
        Command& c = app.add(
            "Stroke", kTracks[k].label, nullptr, 0,
            [&app, k] {
                // The choice is stored whether or not Backtrack is on, and the state callback
                // below reads this value, so the chosen kind still shows while Backtrack is off.
                app.trackKind = k;
                // A running Backtrack changes kind at once. When it is off it stays off: picking a
                // kind must not switch it on.
                if (app.brush.trackMode != 0) app.brush.trackMode = k;
            },
            [&app, k] { return app.trackKind == k; });
        c.icon = kTracks[k].icon;
        c.help = kTracks[k].help;
        c.keepOpen = true;
    }
    brushPercent(app, "Track Curvature", &BrushSettings::trackCurvature, 100, "tube",
                 "Track Path: how much the dragged line is evened out. Track Spline: how round the bevel is (0 = a "
                 "flat chamfer)");
}

// These commands share one list, scene.recordedStrokes: recording and loading fill it, while the
// count, the replays and Export All Strokes read it.
void addRecordingCommands(App& app)
{
    Command& record = app.add(
        "Stroke", "Record Strokes", nullptr, 0,
        [&app] {
            Scene& scene = app.scene;
            // The same button stops the recording. Only the flag changes; the strokes stay in the
            // list to be replayed or saved.
            if (scene.recordStrokes) {
                scene.recordStrokes = 0;
                app.setStatus(std::to_string(scene.recordedStrokes.size()) + " stroke(s) kept");
                return;
            }
            scene.recordStrokes = 1;
            // Looked at only when a recording starts, so turning Add To Recording on or off in the
            // middle of one has no effect until the next start. With 5 strokes kept, the new ones
            // follow those 5 when it is on; when it is off the list begins empty.
            if (app.addToRecording) {
                app.setStatus("Recording: strokes are added to the ones kept");
                return;
            }
            // Strokes that came from a file are in the same list and are dropped as well.
            scene.recordedStrokes.clear();
            app.setStatus("Recording: every stroke from now on is kept (earlier ones dropped)");
        },
        [&app] { return app.scene.recordStrokes != 0; });
    record.icon = "dots";
    record.help = "Keeps every stroke you make from now on, to lay them again or save them. Starting again drops the "
                  "earlier ones unless Add To Recording is on";
    record.keepOpen = true;

    Command& addTo = app.add(
        "Stroke", "Add To Recording", nullptr, 0, [&app] { app.addToRecording = !app.addToRecording; },
        [&app] { return app.addToRecording; });
    addTo.icon = "add";
    addTo.help = "Record Strokes keeps the strokes already recorded and adds to them";
    addTo.keepOpen = true;

    // A slider used as a display: the getter gives the length of the list and the setter does
    // nothing, so dragging it changes no stroke.
    Command& count = app.addSlider(
        "Stroke", "Strokes Count", [&app] { return float(app.scene.recordedStrokes.size()); }, [](float) {}, 0, 999,
        "%.0f", false, true);
    count.icon = "list";
    count.help = "How many strokes are recorded (it only shows the number)";

    Command& all = app.add(
        "Stroke", "Replay All", nullptr, 0,
        [&app] {
            if (app.scene.recordedStrokes.empty()) {
                app.setStatus(kNoRecorded);
                return;
            }
            // A zero offset lays the strokes where they were made. replayAtCursor calls the same
            // method with the distance to the cursor.
            const int n = app.scene.replayAll(vec3(0, 0, 0));
            app.setStatus(std::to_string(n) + " recorded stroke(s) laid again");
        },
        nullptr);
    all.icon = "redo";
    all.help = "Lays every recorded stroke down again where it was made, each with its own brush";
    all.keepOpen = true;

    Command& allAt = app.add(
        "Stroke", "Replay All At Cursor", "Shift+2", ImGuiMod_Shift | ImGuiKey_2, [&app] { app.replayAtCursor(true); },
        nullptr);
    allAt.icon = "redo";
    allAt.help = "Lays every recorded stroke down again, the first starting under the cursor. Use the key (Shift+2) "
                 "with the cursor on the model";

    Command& exportLast = app.add(
        "Stroke", "Export Last Stroke", nullptr, 0,
        [&app] {
            // Checked before the file prompt opens, so nobody is asked for a name when there is
            // nothing to save.
            if (!hasLast(app)) {
                app.setStatus(kNoStroke);
                return;
            }
            // The path comes through a callback, so the stroke is not captured here. The callback
            // takes only app, checks again and then reads lastStroke, because the state seen at
            // the click may no longer hold.
            app.askPath(true, "Export Last Stroke", kStrokeFiles, "dskstrokes", [&app](const std::string& p) {
                // The last stroke when the path arrives.
                if (!hasLast(app)) {
                    app.setStatus(kNoStroke);
                    return;
                }
                // The braces make a list of one copied stroke, so both exports can go through
                // exportStrokes.
                exportStrokes(app, p, {*app.scene.lastStroke});
            });
        },
        nullptr);
    exportLast.icon = "export";
    exportLast.help = "Saves the last stroke to a file";

    Command& exportAll = app.add(
        "Stroke", "Export All Strokes", nullptr, 0,
        [&app] {
            if (app.scene.recordedStrokes.empty()) {
                app.setStatus(kNoRecorded);
                return;
            }
            app.askPath(true, "Export All Strokes", kStrokeFiles, "dskstrokes", [&app](const std::string& p) {
                // The list may have been cleared or replaced since the prompt was opened, so it is
                // tested a second time before anything is written.
                if (app.scene.recordedStrokes.empty()) {
                    app.setStatus(kNoRecorded);
                    return;
                }
                // The scene keeps pointers to its strokes while the file writer takes the records
                // themselves, hence the copies.
                exportStrokes(app, p, strokeCopies(app.scene.recordedStrokes));
            });
        },
        nullptr);
    exportAll.icon = "export";
    exportAll.help = "Saves the recorded strokes to a file";

    Command& load = app.add(
        "Stroke", "Load Strokes", nullptr, 0,
        [&app] {
            // The first argument is false here and true in the two exports: this prompt is for
            // opening a file, theirs for saving one.
            app.askPath(false, "Load Strokes", kStrokeFiles, "dskstrokes",
                        [&app](const std::string& p) { loadStrokes(app, p); });
        },
        nullptr);
    load.icon = "import";
    load.help = "Loads strokes saved with Export, as the recorded strokes";
}
}  // namespace

void App::buildGroup2Stroke()
{
    // section is a member that keeps its value between the build methods; buildSubtoolCommands,
    // for one, leaves it at "Append". It is emptied before the first Stroke command is added.
    section.clear();
    addKindCommands(*this);
    addModifierCommands(*this);
    addTrackCommands(*this);
    addRecordingCommands(*this);
}

// Finds the point of the active subtool's mesh under the cursor, measures how far it lies from the
// first point of the stroke, and replays with that shift. Each early return comes before anything
// has been laid.
void App::replayAtCursor(bool all)
{
    SubTool* t = scene.activeTool();
    // Without a subtool, or with one that has no level, there is no mesh to hit, and the key does
    // nothing, without a message.
    if (!t || !t->hasLevel()) return;
    if (!all && !hasLast(*this)) {
        setStatus(kNoStroke);
        return;
    }
    if (all && scene.recordedStrokes.empty()) {
        setStatus("No strokes are recorded yet: Stroke > Inventory > Record Strokes, then draw");
        return;
    }
    // A loaded file may hold strokes without points: the place is measured
    // from the first recorded stroke that has some.
    const StrokeRec* first = all ? firstWithPoints(scene) : scene.lastStroke.get();
    // Can be null only for the recording, when none of its strokes has points; hasLast has already
    // settled the other case. Past this line points[0] exists.
    if (!first) {
        setStatus("The recorded strokes have no points: there is nothing to lay");
        return;
    }

    Mesh& mesh = t->mesh();
    // The tree that the ray test searches is built only when the mesh does not have one yet.
    if (!mesh.hasBVH()) mesh.buildBVH();
    // fakePointer stands in when ImGui has no context or no valid mouse position. The context has
    // to be tested first, because the mouse query itself needs one.
    std::array<float, 2> pointer = fakePointer;
    if (ImGui::GetCurrentContext() && ImGui::IsMousePosValid()) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        pointer = {m.x, m.y};
    }
    // The pointer is counted from the window and the camera wants it counted from the view: with
    // the view starting at 200, a pointer at 500 becomes 300.
    const Ray ray = camera.ray(pointer[0] - viewRect[0], pointer[1] - viewRect[1], viewRect[2], viewRect[3]);
    const MeshHit hit = mesh.raycast(ray);
    if (!hit.hit) {
        setStatus("Put the cursor on the model first: the stroke starts under it");
        return;
    }
    // With a hit at (3, 1, 0) and a first point at (1, 1, 2) the offset is (2, 0, -2), which
    // brings that first point exactly under the cursor.
    const vec3 offset = hit.point - first->points[0];
    if (!all) {
        // The shift goes into a separate record, so the stroke being replayed is not the one
        // lastStroke holds.
        const StrokeRec moved = strokeMoved(*scene.lastStroke, offset);
        setStatus(scene.replay(moved) ? "The last stroke laid again, starting under the cursor"
                                      : "The stroke found no surface there");
    } else {
        // All strokes get the one offset, so they keep their places relative to each other; only
        // the first one with points starts under the cursor.
        const int n = scene.replayAll(offset);
        setStatus(std::to_string(n) + " recorded stroke(s) laid again, starting under the cursor");
    }
    // Reached after both kinds of replay, even when no surface was found. The early returns skip
    // it, as they have laid nothing.
    updateScale();
}
