// The cloth simulation end to end on an app without a window: a small
// sphere above a larger one is run from the Dynamics menu and stepped frame
// by frame as the frame loop steps it until a synthetic Space stops it; then
// a script sets, runs, checks, reports and undoes a run.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "core/prim.h"
#include "tests/test_ui.h"

namespace
{
Mesh ball(float radius, int n, float y)
{
    Mesh m = prim::sphere(radius, n);
    for (vec3& p : m.positions) p.y += y;
    m.topologyChanged();
    return m;
}

void expectEveryLineOk(const std::string& script, const ScriptResult& r)
{
    int lines = 0;
    for (char c : script) lines += c == '\n';
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, lines) << r.log;
    for (int n = 1; n <= lines; ++n)
        EXPECT_NE(r.log.find(std::to_string(n) + " ok: "), std::string::npos) << n << "\n" << r.log;
}

float lowest(const Mesh& m)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    return lo.y;
}
}  // namespace

TEST(DynamicsEndToEnd, MenuRunFramesSpaceThenAScriptAndUndo)
{
    testui::Context ui;
    App app;
    app.runMode = true;
    app.fillHooks();
    app.buildCommands();
    app.scene.reset(ball(0.5f, 12, 2));
    app.scene.add(ball(1, 16, 0));
    app.scene.active = 0;
    app.scene.undoStack.clear();
    const std::vector<vec3> start = app.scene.tools[0]->mesh().positions;
    const std::vector<vec3> below = app.scene.tools[1]->mesh().positions;

    const std::string menu = "menu Dynamics \"Run Simulation\"\n";
    expectEveryLineOk(menu, app.runScriptText(menu, ""));
    ASSERT_EQ(app.scene.dynRunning, 1);

    // One frame as the frame loop runs it: synthetic input, the interface
    // frame, then the dynamics step.
    auto frame = [&] {
        app.playFake();
        ImGui::NewFrame();
        app.dynamicsStep();
        ImGui::EndFrame();
    };
    for (int k = 0; k < 15; ++k) frame();
    EXPECT_EQ(app.scene.dynSteps, 30);  // two steps a frame on a light model
    EXPECT_EQ(app.scene.dynRunning, 1);
    App::FakeMouse space;
    space.key = ImGuiKey_Space;
    space.state = 1;
    app.fakeQueue.push_back(space);
    space.state = 0;
    app.fakeQueue.push_back(space);
    frame();
    EXPECT_EQ(app.scene.dynRunning, 0);
    EXPECT_EQ(app.status(), "The simulation is stopped");
    EXPECT_EQ(app.scene.dynSteps, 30);
    frame();
    EXPECT_EQ(app.scene.dynSteps, 30);
    const std::vector<vec3> afterFrames = app.scene.tools[0]->mesh().positions;
    EXPECT_LT(lowest(app.scene.tools[0]->mesh()), 1.5f - 0.01f);  // it fell
    EXPECT_EQ(app.scene.undoStack.size(), 1u);

    const std::string script =
        "dynamics gravity on 2\n"
        "dynamics run 120\n"
        "expect lowest < 1.2\n"
        "expect lowest > 0.5\n"
        "dynamics info\n"
        "undo\n";
    const ScriptResult r = app.runScriptText(script, "");
    expectEveryLineOk(script, r);
    EXPECT_NE(r.log.find("steps so far 120"), std::string::npos) << r.log;
    // The run lay on the sphere below, which nothing moved.
    EXPECT_EQ(app.scene.tools[1]->mesh().positions, below);
    // Undo took the script's run back exactly; one more takes the menu's.
    EXPECT_EQ(app.scene.tools[0]->mesh().positions, afterFrames);
    EXPECT_EQ(app.scene.dynReady, 0);
    ASSERT_TRUE(app.scene.undo());
    EXPECT_EQ(app.scene.tools[0]->mesh().positions, start);
    EXPECT_EQ(app.status(), "Undo: Dynamics");
}
