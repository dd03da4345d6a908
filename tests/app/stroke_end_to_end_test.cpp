// Kept strokes end to end on an app without a window: the recording started
// by the script's menu word, two pointer strokes through the viewport input,
// then a script that scales, saves, loads and replays them, and Replay All
// fired by id as the interface fires it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "render/platform.h"
#include "sculpt/stroke_file.h"
#include "sculpt/stroke_replay.h"
#include "tests/sculpt/stroke_fixtures.h"
#include "tests/test_files.h"

namespace
{
// An app without a window, its hooks filled as the run mode fills them,
// looking head on at a flat 4 by 4 patch through an 800 x 600 view.
struct Headless
{
    App app;
    Headless()
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(strokefix::flatGrid(40, 2));
        app.brush = strokefix::brushOf(kBrushStandard, 0.3f, 0.5f);
        app.viewRect = {0, 0, 800, 600};
        app.setView(0, 0);
        app.frameView();
    }
    Mesh& mesh() { return app.scene.tools[0]->mesh(); }
    // A left drag from (fx0, fy) to (fx1, fy), in parts of the view; before
    // runs ahead of each of its 12 frames with the frame's number.
    void drag(float fx0, float fx1, float fy, const std::function<void(int)>& before = {})
    {
        int frame = 0;
        auto at = [&](float fx, bool down, bool pressed) {
            if (before) before(frame);
            frame += 1;
            App::PointerInput in;
            in.x = fx * app.viewRect[2];
            in.y = fy * app.viewRect[3];
            in.down[0] = down;
            in.pressed[0] = pressed;
            app.viewportInput(in);
        };
        at(fx0, true, true);
        ASSERT_EQ(app.dragMode, 1);
        for (int i = 1; i <= 10; ++i) at(fx0 + (fx1 - fx0) * float(i) / 10, true, false);
        at(fx1, false, false);
        ASSERT_EQ(app.dragMode, 0);
    }
};
}  // namespace

TEST(StrokeEndToEnd, RecordScaleSaveLoadAndReplay)
{
    testfiles::TempDir dir;
    Headless h;
    App& app = h.app;
    ScriptResult r = app.runScriptText("menu Stroke \"Record Strokes\"\n", dir.dir.string());
    ASSERT_EQ(r.errors, 0) << r.log;
    EXPECT_TRUE(app.scene.recordStrokes);

    h.drag(0.35f, 0.5f, 0.4f);
    const std::vector<vec3> afterFirst = h.mesh().positions;
    h.drag(0.45f, 0.6f, 0.6f);
    ASSERT_EQ(app.scene.recordedStrokes.size(), 2u);
    ASSERT_EQ(app.scene.undoStack.size(), 2u);
    const std::vector<StrokeRec> drawn = strokeCopies(app.scene.recordedStrokes);
    ASSERT_FALSE(drawn[1].points.empty());

    const std::string script = "menu Stroke \"Record Strokes\"\n"
                               "expect strokes = 2\n"
                               "expect undo = 2\n"
                               "stroke_scale 200\n"
                               "expect undo = 2\n"
                               "strokes export \"kept.dskstrokes\"\n"
                               "strokes load \"kept.dskstrokes\"\n"
                               "expect strokes = 2\n"
                               "replay all 0.5 -0.5 0\n"
                               "expect undo = 4\n";
    r = app.runScriptText(script, dir.dir.string());
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 10) << r.log;
    EXPECT_NE(r.log.find("4 ok: the last stroke was taken up and laid again at its new size"), std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("9 ok: 2 recorded stroke(s) laid again at the new place"), std::string::npos) << r.log;
    EXPECT_FALSE(app.scene.recordStrokes);
    const std::vector<vec3> afterScript = h.mesh().positions;

    // Replay All as the interface fires it: queued, then fired in the frame.
    Command* all = app.item("stroke.replay_all");
    ASSERT_NE(all, nullptr);
    app.activate(*all);
    app.fireQueued();
    EXPECT_EQ(app.status(), "2 recorded stroke(s) laid again");
    ASSERT_EQ(app.scene.undoStack.size(), 6u);
    const std::vector<vec3> afterAll = h.mesh().positions;

    // The file gave back the strokes as they were recorded (six digits).
    std::vector<StrokeRec> loaded;
    std::string message;
    ASSERT_TRUE(strokesFromText(strokesToText(drawn), loaded, message)) << message;
    ASSERT_EQ(app.scene.recordedStrokes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(app.scene.recordedStrokes[i]->points, loaded[i].points) << i;

    // The scaled stroke is the last one, doubled about its first point.
    EXPECT_EQ(app.scene.lastStroke->points, strokeScaled(drawn[1], 2).points);

    // The replays moved every point by the place minus the first stroke's
    // start: laid the same way on the mesh from before them, they match (to
    // rounding: the undo refreshes the normals of the points it touched).
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(app.scene.undo());
    const vec3 offset = vec3(0.5f, -0.5f, 0) - loaded[0].points[0];
    Scene again;
    again.reset(h.mesh());
    EXPECT_GT(strokefix::maxDiff(h.mesh().positions, afterScript), 0.01f);
    for (const StrokeRec& rec : loaded) ASSERT_TRUE(again.replay(strokeMoved(rec, offset)));
    EXPECT_LT(strokefix::maxDiff(again.tools[0]->mesh().positions, afterScript), 1e-5f);
    for (const StrokeRec& rec : loaded) ASSERT_TRUE(again.replay(rec));
    EXPECT_LT(strokefix::maxDiff(again.tools[0]->mesh().positions, afterAll), 1e-5f);

    // The scaled stroke replaced the one drawn second: one step back is the
    // first stroke alone.
    ASSERT_EQ(app.scene.undoStack.size(), 2u);
    ASSERT_TRUE(app.scene.undo());
    EXPECT_EQ(h.mesh().positions, afterFirst);
    EXPECT_EQ(app.scene.undoStack.size(), 1u);
}

// A pen's events go through the window's decode as the window system's do:
// the stroke record keeps the pressures they carry, and with Pen Pressure:
// Intensity a lightly pressed stroke sculpts shallower than a firm one.
TEST(StrokeEndToEnd, PenPressureFromPenEvents)
{
    using platform::PenEvent;
    using platform::PenEventKind;
    // A pen with its pressure on valuator 2, 0 to 2048.
    const std::vector<platform::PenDevice> devices = {{11, 2, 0, 2048}};
    auto pen = [&](PenEventKind kind, double value) {
        PenEvent e;
        e.kind = kind;
        e.source = 11;
        e.button = kind == PenEventKind::motion ? 0 : 1;
        e.mask = {0x7};
        e.values = {100, 100, value};
        platform::penEvent(devices, e);
    };
    // The pen's pressure at the press and each held frame, then the lift.
    const std::vector<double> values = {256, 512, 768, 1024, 1280, 1536, 1792, 2048, 1536, 1024, 512};
    auto feed = [&](double scale) {
        return [&, scale](int frame) {
            if (size_t(frame) < values.size())
                pen(frame == 0 ? PenEventKind::press : PenEventKind::motion, values[size_t(frame)] * scale);
            else
                pen(PenEventKind::release, 0);
        };
    };

    Headless h;
    h.app.brush.penIntensity = 1;
    h.drag(0.35f, 0.65f, 0.5f, feed(1));
    EXPECT_FALSE(platform::penActive());
    EXPECT_EQ(platform::penPressure(), 1.0f);
    ASSERT_TRUE(h.app.scene.lastStroke);
    const std::vector<float>& got = h.app.scene.lastStroke->pressures;
    ASSERT_FALSE(got.empty());
    EXPECT_FLOAT_EQ(got.front(), 0.125f);
    // Every recorded pressure is one the pen sent, in the order it sent them.
    size_t next = 0;
    for (float p : got) {
        while (next < values.size() && std::abs(float(values[next] / 2048) - p) > 1e-6f) ++next;
        EXPECT_LT(next, values.size()) << "pressure " << p << " was never sent in this order";
    }
    EXPECT_GT(std::count_if(got.begin(), got.end(), [](float p) { return p > 0.99f; }), 0);

    // The same stroke pressed lightly or firmly, with and without Pen
    // Pressure: Intensity; depth is the largest push of a point.
    auto depth = [&](double scale, bool intensity) {
        Headless fresh;
        fresh.app.brush.penIntensity = intensity ? 1 : 0;
        const std::vector<vec3> before = fresh.mesh().positions;
        fresh.drag(0.35f, 0.65f, 0.5f, feed(scale));
        float most = 0;
        for (size_t i = 0; i < before.size(); ++i) most = std::max(most, length(fresh.mesh().positions[i] - before[i]));
        return most;
    };
    const float light = depth(0.25, true), firm = depth(1, true);
    EXPECT_GT(firm, 0);
    EXPECT_LT(light, firm * 0.8f);
    EXPECT_FLOAT_EQ(depth(0.25, false), depth(1, false));
}
