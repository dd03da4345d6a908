// The deformers and Mirror Subtool end to end on an App without a window:
// commands bound as the Tool palette binds them (a deformer applied once
// with its amount and the axes chosen, masked points held, and its
// sentence), fired by id, then a script that checks the model and takes the
// mirror back and forth.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "ops/volume.h"
#include "scene/deformers.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace
{
struct Session : apptest::Windowless
{
    testfiles::TempDir dir{"daskolin_deform_e2e_"};
    Session()
    {
        app.configDir = dir / "config";
        app.controlDir = dir / "control";
        // A slider of the palette applies its deformer once when let go, with
        // the value it was left at; here the value is fixed per command.
        bindDeformer("size", 50, {{1, 0, 0}}, false);
        bindDeformer("offset", 25, {{0, 1, 0}}, false);
        bindDeformer("polish", 100, {{0, 1, 0}}, true);
        app.add("Tool", "Mirror Subtool", "", 0,
                [this] {
                    app.scene.mirrorFlip(0);
                    app.setStatus("The subtool is turned into its mirror image (along X when no axis is on)");
                },
                nullptr);
        app.finishCommands();
    }
    void bindDeformer(const char* id, float amount, std::array<uint8_t, 3> axes, bool keepForm)
    {
        const int kind = deformKind(id);
        ASSERT_GE(kind, 0) << id;
        app.add("Tool", deformList()[size_t(kind)].label, "", 0,
                [this, kind, amount, axes, keepForm] {
                    DeformOp op;
                    op.kind = kind;
                    op.amount = amount;
                    op.axes = axes;
                    op.keepForm = keepForm;
                    char value[64];
                    std::snprintf(value, sizeof value, " %.0f", double(amount));
                    const std::string label = deformList()[size_t(kind)].label;
                    app.setStatus(app.scene.deform(op, true)
                                      ? label + value + " done (one undo step). Masked points stay"
                                      : std::string("There is no subtool to deform"));
                },
                nullptr);
    }
    const Mesh& mesh() { return app.scene.activeTool()->mesh(); }
};
}  // namespace

TEST(DeformEndToEnd, CommandsThenScriptChecksAndUndo)
{
    Session s;
    s.app.scene.undoStack.clear();
    // The starting sphere of radius 1: Size 50 along x makes it 3 wide, and
    // then (R = 1.5) Offset 25 along y lifts it by 2 x 0.25 x 1.5.
    s.fire("tool.size");
    EXPECT_EQ(s.app.scene.status, "Size 50 done (one undo step). Masked points stay");
    s.fire("tool.offset");
    ScriptResult r = s.app.runScriptText("expect width = 3\nexpect lowest = -0.25\n", "");
    EXPECT_EQ(r.errors, 0) << r.log;

    // Polish with Keep Form keeps the volume; Mirror turns it about x = 0.
    const double volume = ops::signedVolume(s.mesh());
    s.fire("tool.polish");
    EXPECT_EQ(s.app.scene.status, "Polish 100 done (one undo step). Masked points stay");
    const std::vector<vec3> polished = s.mesh().positions;
    s.fire("tool.mirror_subtool");
    ASSERT_EQ(s.app.scene.undoStack.size(), 4u);
    EXPECT_EQ(s.app.scene.undoStack.back()->label, "Mirror");
    for (size_t i = 0; i < polished.size(); ++i)
        ASSERT_EQ(s.mesh().positions[i], vec3(-polished[i].x, polished[i].y, polished[i].z)) << i;

    char bounds[160];
    std::snprintf(bounds, sizeof bounds, "expect volume > %.6f\nexpect volume < %.6f\n", volume * 0.9999,
                  volume * 1.0001);
    const std::string script = std::string(bounds) +
                               "undo\n"
                               "expect status \"Undo: Mirror\"\n"
                               "expect undo = 3\n"
                               "redo\n"
                               "expect status \"Redo: Mirror\"\n"
                               "expect undo = 4\n";
    r = s.app.runScriptText(script, "");
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 8) << r.log;
    EXPECT_EQ(s.mesh().positions[0], vec3(-polished[0].x, polished[0].y, polished[0].z));
    // Each command is one step: four undos give the sphere back.
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(s.app.scene.undo());
    EXPECT_EQ(s.app.scene.status, "Undo: Size");
    vec3 lo, hi;
    s.mesh().bounds(lo, hi);
    EXPECT_FLOAT_EQ(hi.x - lo.x, 2.0f);
}
