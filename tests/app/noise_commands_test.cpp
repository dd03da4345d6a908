// The Noise Editor's commands on an app without a window: edits laid once
// when the button is let go, the clipboard, the brush routing and the noise
// files.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "core/prim.h"
#include "tests/app/app_fixture.h"
#include "tests/test_files.h"

namespace
{
struct NoiseApp : ::testing::Test, apptest::Windowless
{
    testfiles::TempDir tmp{"daskolin_noiseapp_"};

    void SetUp() override
    {
        app.configDir = tmp / "config";
        app.controlDir = tmp / "control";
        app.buildCommands();
        app.scene.reset(prim::sphere(1.0f, 8));
    }
    size_t steps() const { return app.scene.undoStack.size(); }
};

// One interface frame with the left button held or not, the noise tick in it.
void tickWithButton(App& app, bool down)
{
    ImGuiIO& io = ImGui::GetIO();
    io.AddMouseButtonEvent(0, down);
    ImGui::NewFrame();
    app.noiseTick();
    ImGui::EndFrame();
}
}  // namespace

TEST_F(NoiseApp, SliderDragIsLaidOnceWhenTheButtonIsLetGo)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    fire("tool.surface_noise");
    ASSERT_TRUE(app.scene.noiseShowing());
    ASSERT_EQ(steps(), 1u);
    const std::vector<vec3> laid = app.scene.activeTool()->mesh().positions;

    // Dragging: three values while the button is held change nothing.
    for (float v : {3.0f, 5.0f, 8.0f}) {
        set("tool.noise_strength", v);
        tickWithButton(app, true);
        EXPECT_EQ(steps(), 1u);
        EXPECT_EQ(app.scene.activeTool()->mesh().positions, laid);
    }
    EXPECT_FLOAT_EQ(app.noiseEdit.strength, 0.08f);
    EXPECT_FLOAT_EQ(cmd("tool.noise_strength").get(), 8.0f);

    // Let go: one "Surface Noise" step with the last value; later frames add none.
    tickWithButton(app, false);
    ASSERT_EQ(steps(), 2u);
    EXPECT_EQ(app.scene.undoStack.back()->label, "Surface Noise");
    EXPECT_FLOAT_EQ(app.scene.activeTool()->noise.set.strength, 0.08f);
    EXPECT_NE(app.scene.activeTool()->mesh().positions, laid);
    tickWithButton(app, false);
    EXPECT_EQ(steps(), 2u);
    ImGui::DestroyContext(context);

    // A value typed in (no interface frame) is laid on the next tick.
    set("tool.noise_offset_y", 1.5f);
    EXPECT_FLOAT_EQ(app.noiseEdit.offset.y, 1.5f);
    app.noiseTick();
    EXPECT_EQ(steps(), 3u);
    EXPECT_FLOAT_EQ(app.scene.activeTool()->noise.set.offset.y, 1.5f);

    // Without shown noise an edit stays in the editor.
    fire("tool.delete_noise");
    EXPECT_EQ(app.status(), "The noise is taken off the subtool");
    const size_t before = steps();
    set("tool.noise_scale", 40);
    app.noiseTick();
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(app.scene.noiseShowing());
    fire("tool.delete_noise");
    EXPECT_EQ(app.status(), "No noise is showing on this subtool");
}

TEST_F(NoiseApp, PasteBeforeCopyAndTheClipboard)
{
    fire("tool.paste_noise");
    EXPECT_EQ(app.status(), "Copy Noise first");
    EXPECT_FALSE(app.noiseDirty);
    EXPECT_FLOAT_EQ(app.noiseEdit.scale, 0.15f);

    set("tool.noise_scale", 40);
    app.noiseEdit.curve = {0, 0.1f, 0.5f, 0.5f, 0.9f, 1};
    fire("tool.copy_noise");
    EXPECT_EQ(app.status(), "Noise settings copied. Paste Noise puts them on another subtool or brush");
    set("tool.noise_scale", 2);
    app.noiseEdit.curve.clear();
    app.noiseDirty = false;
    fire("tool.paste_noise");
    EXPECT_EQ(app.status(), "Noise settings pasted");
    EXPECT_TRUE(app.noiseDirty);
    EXPECT_FLOAT_EQ(app.noiseEdit.scale, 0.4f);
    EXPECT_EQ(app.noiseEdit.curve.size(), 6u);
}

TEST_F(NoiseApp, EditBrushNoiseRoutesTheEditorToTheBrush)
{
    fire("tool.surface_noise");
    const NoiseSet shown = app.scene.activeTool()->noise.set;
    app.brush.brushNoise.scale = 0.3f;

    fire("brush.edit_brush_noise");
    EXPECT_TRUE(cmd("brush.edit_brush_noise").checked());
    EXPECT_FLOAT_EQ(app.noiseEdit.scale, 0.3f);  // loaded from the brush, not marked changed
    EXPECT_FALSE(app.noiseDirty);
    EXPECT_TRUE(app.layout.sections["Tool/Surface"]);

    const size_t before = steps();
    set("tool.noise_scale", 60);
    app.noiseTick();
    EXPECT_FLOAT_EQ(app.brush.brushNoise.scale, 0.6f);
    EXPECT_FALSE(app.brush.brushNoiseOn);  // the switch is its own
    EXPECT_EQ(steps(), before);
    EXPECT_FLOAT_EQ(app.scene.activeTool()->noise.set.scale, shown.scale);

    // Brush Noise copies the editor in; off keeps the brush's set.
    set("tool.noise_strength", 7);
    fire("brush.brush_noise");
    EXPECT_TRUE(app.brush.brushNoiseOn);
    EXPECT_FLOAT_EQ(app.brush.brushNoise.strength, 0.07f);
    fire("brush.brush_noise");
    EXPECT_EQ(app.status(), "Brush noise off");
    EXPECT_FLOAT_EQ(app.brush.brushNoise.strength, 0.07f);

    // Surface Noise speaks for the subtool again (it takes the noise off here).
    fire("tool.surface_noise");
    EXPECT_FALSE(app.noiseForBrush);
    EXPECT_EQ(app.status(), "Noise off");
    fire("brush.edit_brush_noise");
    fire("brush.delete_brush_noise");
    EXPECT_EQ(app.status(), "The brush has no noise");
    EXPECT_FALSE(app.noiseForBrush);
    EXPECT_FLOAT_EQ(app.brush.brushNoise.scale, 0.15f);
    EXPECT_FLOAT_EQ(app.noiseEdit.scale, 0.6f);  // the editor is left as it was
}

TEST_F(NoiseApp, ModesColoursAndApply)
{
    EXPECT_EQ(cmd("tool.noise_color_1").valueText(), "#191919");
    EXPECT_EQ(cmd("tool.noise_color_2").valueText(), "#F2F2F2");
    app.brush.color = vec3(1, 0.5f, 0);
    fire("tool.noise_color_1");
    EXPECT_EQ(cmd("tool.noise_color_1").valueText(), "#FF7F00");
    EXPECT_EQ(app.status(), "Noise Color 1 is now the brush color");

    EXPECT_TRUE(cmd("tool.noise_3d").checked());
    fire("tool.noise_2d");
    EXPECT_TRUE(cmd("tool.noise_2d").checked());
    EXPECT_FALSE(cmd("tool.noise_3d").checked());

    // Apply on a subtool that shows nothing lays and bakes in one step.
    fire("tool.noise_3d");
    const std::vector<vec3> before = app.scene.activeTool()->mesh().positions;
    fire("tool.apply_noise_to_mesh");
    EXPECT_EQ(app.status(), "The noise is now part of the model (one undo step)");
    EXPECT_EQ(steps(), 1u);
    EXPECT_FALSE(app.scene.noiseShowing());
    EXPECT_NE(app.scene.activeTool()->mesh().positions, before);
}

TEST_F(NoiseApp, SaveAndOpenRoundTrip)
{
    const std::string path = tmp / "bumps.dsknoise";
    set("tool.noise_scale", 33);
    set("tool.noise_angle_z", 45);
    set("tool.noise_scale_x", 2.5f);
    fire("tool.noise_2d");
    app.noiseEdit.curve = {0, 0.2f, 0.3f, 0.7f, 0.8f, 1};
    const NoiseSet saved = app.noiseEdit;
    fireWithPath("tool.save_noise", path);
    EXPECT_EQ(app.status(), "Noise settings saved to " + path);

    app.noiseEdit = NoiseSet{};
    app.noiseDirty = false;
    fireWithPath("tool.open_noise", path);
    EXPECT_EQ(app.status(), "Noise settings loaded");
    EXPECT_TRUE(app.noiseDirty);
    EXPECT_EQ(noiseToText(app.noiseEdit), noiseToText(saved));
    EXPECT_TRUE(cmd("tool.noise_2d").checked());
}

TEST_F(NoiseApp, FileFailuresLeaveTheEditorAndTheFilesAlone)
{
    set("tool.noise_scale", 33);
    const std::string before = noiseToText(app.noiseEdit);
    app.noiseDirty = false;

    const std::string wrong = tmp / "wrong.dsknoise";
    std::ofstream(wrong) << "not a noise file\nscale 5\n";
    fireWithPath("tool.open_noise", wrong);
    EXPECT_EQ(app.status(), "this is not a file of Daskolin noise settings");
    const std::string missing = tmp / "none.dsknoise";
    fireWithPath("tool.open_noise", missing);
    EXPECT_EQ(app.status(), "Could not read " + missing);
    EXPECT_EQ(noiseToText(app.noiseEdit), before);
    EXPECT_FALSE(app.noiseDirty);

    // A missing folder, and a write that fails after the file was opened.
    const std::string away = tmp / "no such folder/n.dsknoise";
    fireWithPath("tool.save_noise", away);
    EXPECT_EQ(app.status(), "Could not write " + away);
    const std::string full = tmp / "full.dsknoise";
    std::ofstream(full) << "old";
    {
        testfiles::FileSizeLimit limit(8);
        fireWithPath("tool.save_noise", full);
    }
    EXPECT_EQ(app.status(), "Could not write " + full);
    std::ifstream in(full);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old");
    int named = 0;  // no temporary file is left beside it
    for (const auto& e : std::filesystem::directory_iterator(tmp.dir))
        named += e.path().filename().string().rfind("full", 0) == 0;
    EXPECT_EQ(named, 1);
}

TEST_F(NoiseApp, WithoutASubtoolNothingIsClaimed)
{
    app.scene.tools.clear();
    fire("tool.surface_noise");
    EXPECT_EQ(app.status(), "Noise off");
    fire("tool.apply_noise_to_mesh");
    EXPECT_EQ(app.status(), "There is no subtool to lay noise on");
    fire("tool.delete_noise");
    EXPECT_EQ(app.status(), "No noise is showing on this subtool");
    set("tool.noise_strength", 5);
    app.noiseTick();
    EXPECT_TRUE(app.scene.undoStack.empty());
}
