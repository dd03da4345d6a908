/*
 * Checks the App object on its own, without a window and without building its commands. Each test
 * makes its own App, puts public fields into the state under test, calls a method and reads the
 * outcome from other fields or from the returned settings. The tests share no state, so their
 * order does not matter.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "app/app.h"

TEST(AppObject, StartValues)
{
    App app;
    EXPECT_EQ(app.scene.status, "Ready");
    EXPECT_EQ(app.scene.tools.size(), 1u);
    EXPECT_FLOAT_EQ(app.camera.yaw, 0.5f);
    EXPECT_FLOAT_EQ(app.camera.pitch, 0.25f);
    EXPECT_FLOAT_EQ(app.camera.distance, 4);
    EXPECT_FLOAT_EQ(app.camera.fov, 0.6f);
    EXPECT_FALSE(app.camera.ortho);
    EXPECT_EQ(app.view.material, 0);
    EXPECT_TRUE(app.view.paint && app.view.mask && app.view.grid && app.view.background);
    EXPECT_FLOAT_EQ(app.drawSize, 0.15f);
    EXPECT_EQ(app.stampTool, -1);
    EXPECT_EQ(app.insertTool, -1);
    EXPECT_EQ(app.groomTool, -1);
    EXPECT_EQ(app.viewRect[2], 1);
    EXPECT_FLOAT_EQ(app.titleBarH, 24);
    EXPECT_FLOAT_EQ(app.libraryStripH, 178);
}

TEST(AppObject, StatusSentences)
{
    App app;
    app.add("Tool", "Morph Target", nullptr, 0, nullptr, nullptr);
    app.finishCommands();
    app.commands[0].placeholder = true;
    app.commands[0].buildGroup = 6;
    app.fire(app.commands[0]);
    EXPECT_EQ(app.scene.status, "Morph Target is not built yet. It comes with group 6.");

    struct Case
    {
        float size;
        const char* status;
    };
    // The size goes to the nearest step of 5% and stops at 160%: 1.23 becomes 125% and 2.0 becomes
    // 160%. A size of 1 is reported as normal, not as 100%.
    const Case cases[] = {{1.23f, "Interface size: 125%"}, {1.15f, "Interface size: 115%"},
                          {2.0f, "Interface size: 160%"}, {1.0f, "Interface size: normal"}};
    app.runMode = true;
    for (const Case& c : cases) {
        app.setUiSize(c.size);
        EXPECT_EQ(app.scene.status, c.status) << c.size;
    }
}

TEST(AppObject, TitleFollowsPathAndChanges)
{
    App app;
    const std::string base = App::versionLine() + " - ";
    app.title();
    EXPECT_EQ(app.lastTitle, base + "Untitled");
    app.scene.modified = 1;
    app.title();
    EXPECT_EQ(app.lastTitle, base + "Untitled *");
    app.scene.modified = 0;
    app.scene.projectPath = "/work/head.dskvo";
    app.title();
    EXPECT_EQ(app.lastTitle, base + "/work/head.dskvo");
}

TEST(AppObject, CloseGoesThroughTheUnsavedCheck)
{
    App app;
    app.ifSaved([&] { app.quit = true; });
    EXPECT_TRUE(app.quit);

    App edited;
    // With changes pending, the action is kept in unsavedAction instead of being run, and
    // openUnsaved is raised. Calling the kept action later does the closing.
    edited.scene.modified = 1;
    edited.ifSaved([&] { edited.quit = true; });
    EXPECT_FALSE(edited.quit);
    EXPECT_TRUE(edited.openUnsaved);
    ASSERT_TRUE(edited.unsavedAction);
    edited.unsavedAction();
    EXPECT_TRUE(edited.quit);
}

TEST(AppObject, DrawSettingsForTheFrame)
{
    App app;
    app.viewRect = {0, 0, 800, 500};
    RenderSettings s = app.drawSettings();
    // The height of one pixel at the camera's distance: 2 x distance 4 x tan(half of fov 0.6) over
    // 500 rows, about 0.00495.
    EXPECT_NEAR(s.pixelSize, 2 * 4 * std::tan(0.3f) / 500, 1e-7);
    EXPECT_FALSE(s.polyframe);

    app.prefDots = app.prefDynamic = true;
    EXPECT_FALSE(app.drawSettings().solo);  // only while the view moves
    for (int drag : {2, 3, 4}) {
        app.dragMode = drag;
        s = app.drawSettings();
        EXPECT_TRUE(s.polyframe) << drag;
        EXPECT_TRUE(s.solo) << drag;
    }
    app.dragMode = 1;
    EXPECT_FALSE(app.drawSettings().polyframe);
    EXPECT_FALSE(app.view.polyframe);  // the interactive settings are untouched

    // A view with no height counts as one row high, so nothing is divided by zero: 2 x 4 x
    // tan(0.3) gives about 2.47.
    app.viewRect = {0, 0, 1, 0};
    EXPECT_NEAR(app.drawSettings().pixelSize, 2 * 4 * std::tan(0.3f), 1e-6);
}

TEST(AppObject, LiveMorvBrushGetsRoomBetweenStrokesAndDrags)
{
    App app;
    Mesh& m = app.scene.activeTool()->mesh();
    m.topologyChanged();  // as the pointer's first ray over the model leaves it
    app.brush.liveMorv = 0;
    EXPECT_FALSE(app.liveRoomStep());
    app.brush.liveMorv = 1;
    app.dragMode = 2;  // orbiting
    EXPECT_FALSE(app.liveRoomStep());
    app.dragMode = 0;
    EXPECT_TRUE(app.liveRoomStep());
    // Room means reserved capacity: the counts stay as they are, and strokes can then add vertices
    // and faces without the arrays being moved.
    EXPECT_GE(m.positions.capacity(), m.vertexCount() + 30000);
    EXPECT_GE(m.faces.capacity(), m.faceCount() + 90000);
    EXPECT_FALSE(app.liveRoomStep());  // room enough already
}
