// Sculpt layers end to end on an app without a window: a script records a
// stroke and a fill into a layer, splits, dials, hides, merges through the
// menu, checks, undoes, bakes, saves and opens again; every line answers ok
// and the model holds half the stroke and none of the fill.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "tests/features/layer_fixture.h"
#include "tests/test_files.h"

namespace
{
const char* const kStroke = "stroke 0.1 0.1 1.05  0.35 0.2 0.95  0.55 0.3 0.8";

struct Headless
{
    App app;
    Headless()
    {
        app.runMode = true;
        app.fillHooks();
        app.buildCommands();
        app.scene.reset(layertest::bumpy());
    }
    const Mesh& mesh() { return app.scene.activeTool()->mesh(); }
};
}  // namespace

TEST(LayerEndToEnd, ScriptRecordsSplitsMergesBakesAndKeepsItInTheProject)
{
    testfiles::TempDir dir("daskolin_layers_e2e_");
    const Mesh fixture = layertest::bumpy();

    // The stroke alone, on a twin without layers.
    Headless twin;
    ASSERT_EQ(twin.app.runScriptText(kStroke, dir.dir.string()).errors, 0);
    const std::vector<vec3> stroked = twin.mesh().positions;
    ASSERT_GT(layertest::maxDiff(stroked, fixture.positions), 0.01f);

    const std::string script = std::string("layer new\n") + kStroke +
                               "\n"
                               "fill\n"
                               "layer split 1\n"
                               "layer intensity 1 0.5\n"
                               "layer show 2 off\n"
                               "menu Tool \"Merge Layer Down\"\n"
                               "expect layers = 1\n"
                               "undo\n"
                               "layer info\n"
                               "layer bakeall\n"
                               "save \"layers.dskvo\"\n"
                               "open \"layers.dskvo\"\n";
    Headless h;
    const ScriptResult r = h.app.runScriptText(script, dir.dir.string());
    EXPECT_EQ(r.errors, 0) << r.log;
    EXPECT_EQ(r.commands, 13) << r.log;
    EXPECT_NE(r.log.find("10 ok: 2 layers; 1 \"Layer 1 shape\" 0.50 recording; 2 \"Layer 1 paint\" 1.00 hidden"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("11 ok: 2 layers baked"), std::string::npos) << r.log;

    // What was opened again: half the stroke, the fixture's colours, no layers.
    const SubTool& t = *h.app.scene.activeTool();
    EXPECT_TRUE(t.layers.empty());
    EXPECT_EQ(t.selectedLayer, -1);
    EXPECT_EQ(t.recordingLayer, -1);
    std::vector<vec3> half = fixture.positions;
    for (size_t i = 0; i < half.size(); ++i) half[i] = half[i] + (stroked[i] - fixture.positions[i]) * 0.5f;
    EXPECT_LT(layertest::maxDiff(h.mesh().positions, half), 1e-5f);
    EXPECT_LT(layertest::maxDiff(h.mesh().colors, fixture.colors), 1e-5f);
}
