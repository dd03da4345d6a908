// The Mask, mask-by and morph-target commands fired by id on an app without
// a window: what each hands its scene operation, its status sentence, the
// mask display, its undo steps and the tool switches.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "tests/app/app_fixture.h"
#include "tests/test_meshes.h"

namespace
{
// The bumpy sphere with a paint colour that changes round it.
Mesh paintedSphere()
{
    Mesh m = testmesh::bumpySphere(10);
    m.ensureAttributes();
    m.colors.resize(m.positions.size());
    for (size_t i = 0; i < m.positions.size(); ++i) {
        const vec3 p = m.positions[i];
        // Each channel follows other coordinates, so brightness, hue and saturation all vary over
        // the surface and the mask-by-color commands have something to tell apart. The point (0,
        // 0, 1) gets (0.5, 0.5, 0.05), for instance, and (0, 0, -1) gets (0.5, 0.5, 0.95).
        m.colors[i] = vec3(0.5f + 0.5f * p.x, 0.5f + 0.4f * p.y * p.z, 0.5f - 0.45f * p.z);
    }
    return m;
}

// An app with the commands built and the painted sphere as its model. The undo stack is emptied
// after the scene is set, so tests can compare its size with plain numbers, and the mask display
// starts at 0, so a command that turns it on can be noticed.
struct Session : apptest::Windowless
{
    Session()
    {
        app.runMode = true;
        app.buildCommands();
        app.scene.reset(paintedSphere());
        app.scene.undoStack.clear();
        app.view.mask = 0;
    }
    // Looks the active subtool up at each call, so it follows a change of the active one. It
    // dereferences the result and so must not be called when no subtool is active; the last test,
    // which sets such an index, stays away from it.
    Mesh& mesh() { return app.scene.activeTool()->mesh(); }
};

// The same fixture as a bare scene, for calling an operation directly.
struct Twin
{
    Scene scene;
    Twin() { scene.reset(paintedSphere()); }
    const std::vector<float>& mask() { return scene.activeTool()->mesh().mask; }
};

// The sentence shared by the cavity, smoothness, peaks and color commands, also for a count of 0.
// Mask By Features, Mask Adjust and Ambient Occlusion have sentences of their own and are spelled
// out in their tests.
std::string reportOf(const std::string& label, int count)
{
    return label + ": " + std::to_string(count) + " points are masked. Undo brings the old mask back";
}

// Rises from 0 to 1 in uneven steps; a straight line of six samples would be 0, 0.2, 0.4, 0.6,
// 0.8, 1. That lets a profile that was dropped on the way differ from one that was handed on.
const std::vector<float> kProfile = {0, 0.1f, 0.6f, 0.7f, 0.9f, 1};
}  // namespace

// Each case runs twice on equal meshes: through the command in a Session, and as a direct scene
// call in a Twin with the values written out by hand. Both end in the same operation, so the masks
// are compared exactly, without a tolerance. A wrong conversion between slider and operation shows
// as a different mask or count.
TEST(MaskByCommands, EachHandsItsOperationTheConvertedSettings)
{
    struct Case
    {
        const char* id;
        std::function<void(Session&)> settings;
        std::function<int(Scene&)> direct;  // the operation with the values the settings convert to
        const char* label;
    };
    const std::vector<Case> cases = {
        {"mask.mask_by_cavity",
         [](Session& s) {
             // The intensity is divided by 100 and keeps its sign. The blur of 2.6 tells rounding
             // from truncation, which would give 2 passes.
             s.set("mask.cavity_intensity", -37);
             s.set("mask.cavity_blur", 2.6f);  // 3 passes
         },
         [](Scene& sc) { return sc.maskByCavity(-0.37f, 3); }, "Masked the grooves"},
        {"mask.mask_by_cavity",
         [](Session& s) {
             s.set("mask.cavity_intensity", 80);
             s.set("mask.cavity_blur", 0);
             s.app.cavityProfile = kProfile;
         },
         [](Scene& sc) { return sc.maskByCavity(0.8f, 0, kProfile); }, "Masked the grooves"},
        {"mask.mask_by_cavity",
         [](Session& s) {
             // The intensity is not set here, so its start value of 50 gives the 0.5 below. The
             // single sample has to arrive as an empty profile.
             s.set("mask.cavity_blur", 20);
             s.app.cavityProfile = {0.9f};  // one sample: not drawn
         },
         [](Scene& sc) { return sc.maskByCavity(0.5f, 20, {}); }, "Masked the grooves"},
        {"mask.mask_by_smoothness",
         [](Session& s) {
             s.set("mask.smoothness_range", 55);
             s.set("mask.smoothness_falloff", 40);
         },
         [](Scene& sc) { return sc.maskBySmoothness(0.55f, 0.4f); }, "Masked what is smooth"},
        {"mask.mask_peaks_and_valleys",
         [](Session& s) {
             s.set("mask.peaks_range", 35);
             s.set("mask.peaks_coverage", 40);
         },
         [](Scene& sc) { return sc.maskPeaksValleys(0.35f, 0.4f); }, "Masked the sharpest ridges and grooves"},
        {"mask.mask_by_intensity", [](Session&) {}, [](Scene& sc) { return sc.maskByColor(0); },
         "Masked by how bright the color is"},
        {"mask.mask_by_hue", [](Session&) {}, [](Scene& sc) { return sc.maskByColor(1); }, "Masked by hue"},
        {"mask.mask_by_saturation", [](Session&) {}, [](Scene& sc) { return sc.maskByColor(2); },
         "Masked by saturation"},
    };
    // A new Session and Twin for each case, so no mask, setting or profile carries over to the
    // next. It also lets the undo stack be compared with 1: the settings add no step, the command
    // adds one.
    for (const Case& c : cases) {
        Session s;
        Twin t;
        c.settings(s);
        s.fire(c.id);
        const int n = c.direct(t.scene);
        // Without this, two empty masks would compare equal and the case would prove nothing.
        EXPECT_GT(n, 0) << c.id;
        EXPECT_EQ(s.mesh().mask, t.mask()) << c.id;
        EXPECT_EQ(s.app.status(), reportOf(c.label, n)) << c.id;
        EXPECT_EQ(s.app.view.mask, 1) << c.id;
        EXPECT_EQ(s.app.scene.undoStack.size(), 1u) << c.id;
    }

    // The settings' defaults: Mask By Cavity at 50 with one pass.
    Session s;
    Twin t;
    s.fire("mask.mask_by_cavity");
    t.scene.maskByCavity(0.5f, 1);
    EXPECT_EQ(s.mesh().mask, t.mask());
}

TEST(MaskByCommands, FeaturesAdjustAndOcclusion)
{
    struct Case
    {
        bool border, groups;
        const char* along;
    };
    // The last row has both switches off: the sentence then names the polygroup borders, as it
    // does for that switch alone, while the mask still has to equal that of maskByFeatures(false,
    // false).
    const Case cases[] = {{true, true, "open edges and polygroup borders"},
                          {true, false, "open edges"},
                          {false, true, "polygroup borders"},
                          {false, false, "polygroup borders"}};
    for (const Case& c : cases) {
        Session s;
        Twin t;
        // Both switches start on, so firing one once turns it off. The checks below confirm that
        // before the command runs.
        if (!c.border) s.fire("mask.features_border");
        if (!c.groups) s.fire("mask.features_groups");
        EXPECT_EQ(s.cmd("mask.features_border").checked(), c.border);
        EXPECT_EQ(s.cmd("mask.features_groups").checked(), c.groups);
        s.fire("mask.mask_by_features");
        const int n = t.scene.maskByFeatures(c.border, c.groups);
        EXPECT_EQ(s.mesh().mask, t.mask()) << c.along;
        EXPECT_EQ(s.app.status(), "Mask By Features: " + std::to_string(n) + " points are masked along the model's " +
                                      c.along);
        EXPECT_EQ(s.app.view.mask, 1);
    }

    // Mask Adjust: blur 2.5 gives 3 passes; pressing again starts from the
    // mask as it was.
    Session s;
    Twin t;
    // Both scenes get the same mask directly, as the adjustment needs one to work on.
    s.app.scene.maskRegion(true, vec3(1, 0, 0), vec3(), 0.8f, 1);
    t.scene.maskRegion(true, vec3(1, 0, 0), vec3(), 0.8f, 1);
    s.set("mask.mask_adjust_blur", 2.5f);
    s.app.maskAdjustProfile = kProfile;
    s.fire("mask.apply_mask_adjust");
    s.fire("mask.apply_mask_adjust");
    // One call here against two presses above: masks and counts agree only if the second press did
    // not adjust the result of the first.
    const int n = t.scene.maskAdjust(3, kProfile);
    EXPECT_EQ(s.mesh().mask, t.mask());
    EXPECT_EQ(s.app.status(), "Mask adjusted: " + std::to_string(n) +
                                  " points are masked. Apply again with other settings starts from the same mask");

    // Ambient occlusion: the three sliders are percentages.
    Session ao;
    Twin aoTwin;
    ao.set("mask.occlusion_intensity", 150);
    ao.set("mask.ao_scan_distance", 40);
    ao.set("mask.ao_aperture", 50);
    ao.fire("mask.mask_ambient_occlusion");
    const int m = aoTwin.scene.maskByAO(1.5f, 0.4f, 0.5f);
    EXPECT_EQ(ao.mesh().mask, aoTwin.mask());
    EXPECT_EQ(ao.app.status(),
              "Mask Ambient Occlusion: " + std::to_string(m) + " points are masked where the model shuts itself in");
    EXPECT_EQ(ao.app.view.mask, 1);
}

TEST(MaskByCommands, SlidersShowAndStoreTheirUnits)
{
    struct Case
    {
        const char* id;
        float shown;
        std::function<float(App&)> stored;
        float expect;
    };
    // The fields hold two kinds of value. Cavity intensity, smoothness range and the two peaks
    // settings keep the number shown and are divided by 100 when their command runs. Smoothness
    // falloff, the occlusion sliders, mask strength and mask blend are stored as fractions
    // already: a falloff shown as 25 is held as 0.25, an occlusion of 250 as 2.5. Code that reads
    // such a field must know which kind it is, or it is off by a factor of 100.
    const Case cases[] = {
        {"mask.cavity_intensity", -40, [](App& a) { return a.cavityIntensity; }, -40},
        {"mask.cavity_blur", 7, [](App& a) { return a.cavityBlur; }, 7},
        {"mask.smoothness_range", 64, [](App& a) { return a.smoothnessRange; }, 64},
        {"mask.smoothness_falloff", 25, [](App& a) { return a.smoothnessFalloff; }, 0.25f},
        {"mask.peaks_range", 12, [](App& a) { return a.peaksRange; }, 12},
        {"mask.peaks_coverage", 90, [](App& a) { return a.peaksCoverage; }, 90},
        {"mask.mask_adjust_blur", 33, [](App& a) { return a.maskAdjustBlur; }, 33},
        {"mask.occlusion_intensity", 250, [](App& a) { return a.occlusionIntensity; }, 2.5f},
        {"mask.ao_scan_distance", 10, [](App& a) { return a.aoScanDistance; }, 0.1f},
        {"mask.ao_aperture", 75, [](App& a) { return a.aoAperture; }, 0.75f},
        {"mask.mask_strength", 30, [](App& a) { return a.scene.maskStrength; }, 0.3f},
        {"mask.mask_blend", 60, [](App& a) { return a.scene.maskBlend; }, 0.6f},
        {"mask.extract_thickness", 0.12f, [](App& a) { return a.extractThickness; }, 0.12f},
        {"tool.morph_amount", -33.9f, [](App& a) { return a.morphAmount; }, -33.9f},
    };
    Session s;
    for (const Case& c : cases) {
        Command& cmd = s.cmd(c.id);
        ASSERT_EQ(cmd.kind, kSlider) << c.id;
        cmd.set(c.shown);
        EXPECT_FLOAT_EQ(c.stored(s.app), c.expect) << c.id;
        // Reading back has to undo the conversion, so the slider shows 25 again and not 0.25.
        EXPECT_FLOAT_EQ(cmd.get(), c.shown) << c.id;
        // NaN compares false with any bound, so a plain range comparison need not catch it. The
        // value set just before must survive.
        cmd.set(NAN);  // refused
        EXPECT_FLOAT_EQ(c.stored(s.app), c.expect) << c.id;
    }
    // Start values as shown.
    Session fresh;
    // Read from a new session, since the loop above has changed the sliders of the first one.
    EXPECT_FLOAT_EQ(fresh.cmd("mask.cavity_intensity").get(), 50);
    EXPECT_FLOAT_EQ(fresh.cmd("mask.occlusion_intensity").get(), 100);
    EXPECT_FLOAT_EQ(fresh.cmd("mask.ao_aperture").get(), 60);
    EXPECT_FLOAT_EQ(fresh.cmd("mask.mask_strength").get(), 100);
    EXPECT_FLOAT_EQ(fresh.cmd("tool.morph_amount").get(), 100);
}

TEST(MaskByCommands, StrengthAndBlendReachTheOperationsAndTheDisplayGoesOnForNothing)
{
    // Blend 50 with strength 100: Mask By Hue moves each point half way.
    Session s;
    Twin fresh;
    // The session needs an old mask to blend from. The twin keeps none, so its result below is the
    // full hue mask, the far end of the blend.
    s.app.scene.maskRegion(true, vec3(0, 1, 0), vec3(), 1.0f, 0.8f);
    const std::vector<float> old = s.mesh().mask;
    fresh.scene.maskByColor(1);
    s.set("mask.mask_blend", 50);
    s.fire("mask.mask_by_hue");
    ASSERT_EQ(s.mesh().mask.size(), old.size());
    // Checks the blend point by point. With an old value of 0.8 and a hue value of 0.2, half the
    // way is 0.8 + (0.2 - 0.8) * 0.5 = 0.5.
    for (size_t i = 0; i < old.size(); ++i)
        ASSERT_NEAR(s.mesh().mask[i], old[i] + (fresh.mask()[i] - old[i]) * 0.5f, 1e-5f) << i;

    // Strength 0, blend 100: every mask-by command clears the mask, still
    // turns the display on and reports 0.
    const char* const makers[][2] = {{"mask.mask_by_cavity", "Masked the grooves"},
                                     {"mask.mask_by_smoothness", "Masked what is smooth"},
                                     {"mask.mask_peaks_and_valleys", "Masked the sharpest ridges and grooves"},
                                     {"mask.mask_by_intensity", "Masked by how bright the color is"},
                                     {"mask.mask_by_hue", "Masked by hue"},
                                     {"mask.mask_by_saturation", "Masked by saturation"}};
    for (const auto& maker : makers) {
        Session z;
        // Everything is masked first, so the zeros checked below must come from the command and
        // cannot be a mask that was empty all along.
        z.fire("mask.mask_all");
        z.set("mask.mask_strength", 0);
        z.fire(maker[0]);
        for (float v : z.mesh().mask) ASSERT_EQ(v, 0.0f) << maker[0];
        EXPECT_EQ(z.app.status(), reportOf(maker[1], 0));
        EXPECT_EQ(z.app.view.mask, 1) << maker[0];
    }
}

TEST(MaskByCommands, GrowShrinkAndUnmaskedCentre)
{
    Session s;
    s.app.scene.maskRegion(true, vec3(0, 0, 1), vec3(), 0.5f, 1);
    // A marker text: Grow Mask writes no status, so this has to be there still after the command.
    s.app.setStatus("before");
    // Counts the points masked by more than half. It reads the mask anew at each call, so the same
    // lambda serves before and after every command.
    auto masked = [&] {
        int n = 0;
        for (float v : s.mesh().mask) n += v > 0.5f;
        return n;
    };
    const int start = masked();
    s.fire("mask.grow_mask");
    EXPECT_GT(masked(), start);
    EXPECT_EQ(s.app.scene.undoStack.back()->label, "Grow Mask");
    EXPECT_EQ(s.app.view.mask, 1);
    EXPECT_EQ(s.app.status(), "before");
    // Pressed twice because the mask was grown once before: one press works against that growth,
    // and the second has to bring the count below where it started.
    s.fire("mask.shrink_mask");
    s.fire("mask.shrink_mask");
    EXPECT_LT(masked(), start);
    EXPECT_EQ(s.app.scene.undoStack.back()->label, "Shrink Mask");

    // The unmasked middle is on the far side of the mask at +z.
    s.fire("mask.go_to_unmasked_center");
    EXPECT_EQ(s.app.status(), "The view turns about the middle of what is not masked");
    vec3 c;
    ASSERT_TRUE(s.app.scene.unmaskedCenter(c));
    EXPECT_LT(c.z, 0);
    // The camera's target must be the very point the scene computes, so the two are compared
    // exactly.
    EXPECT_EQ(s.app.camera.target.z, c.z);
    s.fire("mask.mask_all");
    // A target no command would produce by itself. With everything masked there is no middle to go
    // to, so the camera has to keep it.
    s.app.camera.target = vec3(7, 8, 9);
    s.fire("mask.go_to_unmasked_center");
    EXPECT_EQ(s.app.status(), "Everything is masked");
    EXPECT_EQ(s.app.camera.target.x, 7);
}

TEST(MaskCommands, BlurAndSharpenPassesFollowTheirSettings)
{
    struct Case
    {
        const char* id;
        // A pointer to member, so that each row names the App field which holds its number of
        // passes.
        int App::*passes;
        int value;
    };
    const Case cases[] = {{"mask.blur_mask", &App::maskBlurStrength, 3},
                          {"mask.blur_mask", &App::maskBlurStrength, 1},
                          {"mask.blur_mask", &App::maskBlurStrength, 0},
                          {"mask.sharpen_mask", &App::maskSharpenStrength, 2},
                          {"mask.sharpen_mask", &App::maskSharpenStrength, 0}};
    for (const Case& c : cases) {
        Session s;
        Twin t;
        s.app.scene.maskRegion(true, vec3(0, 0, 1), vec3(), 0.6f, 1);
        t.scene.maskRegion(true, vec3(0, 0, 1), vec3(), 0.6f, 1);
        const size_t steps = s.app.scene.undoStack.size();
        // The dot in c.passes binds tighter than .*, so this writes the field of s.app that the
        // row points to.
        s.app.*c.passes = c.value;
        s.fire(c.id);
        // Each pass is an undo step of its own: a strength of 3 adds three steps, and 0 adds none
        // and leaves the mask alone.
        EXPECT_EQ(s.app.scene.undoStack.size(), steps + size_t(c.value)) << c.id << " " << c.value;
        // The twin repeats the single-pass operation as many times, and the field in the row
        // decides whether that is blur or sharpen.
        for (int k = 0; k < c.value; ++k)
            c.passes == &App::maskBlurStrength ? t.scene.maskBlur() : t.scene.maskSharpen();
        EXPECT_EQ(s.mesh().mask, t.mask()) << c.id << " " << c.value;
    }

    // Clear, All and Invert are one step each.
    Session s;
    // The mask goes to 1 with All, to 0 with Invert, back to 1 with the second Invert and to 0
    // with Clear. That makes four steps, and undoing the last one must bring back the fully masked
    // state, not the empty one.
    s.fire("mask.mask_all");
    s.fire("mask.invert_mask");
    for (float v : s.mesh().mask) ASSERT_EQ(v, 0.0f);
    s.fire("mask.invert_mask");
    s.fire("mask.clear_mask");
    for (float v : s.mesh().mask) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(s.app.scene.undoStack.size(), 4u);
    ASSERT_TRUE(s.app.scene.undo());
    for (float v : s.mesh().mask) ASSERT_EQ(v, 1.0f);
}

TEST(MaskCommands, LassoAndBoxToolsAndTheThroughSwitch)
{
    Session s;
    // A chord is the key combined with its modifier bits in one integer, so a missing or extra
    // modifier fails the comparison as well.
    EXPECT_EQ(s.cmd("mask.lasso_mask").chord, int(ImGuiKey_L));
    EXPECT_EQ(s.cmd("mask.box_mask").chord, int(ImGuiMod_Ctrl | ImGuiKey_B));
    EXPECT_EQ(s.cmd("mask.clear_mask").chord, int(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_A));
    EXPECT_EQ(s.cmd("mask.mask_all").chord, int(ImGuiMod_Ctrl | ImGuiKey_A));
    EXPECT_EQ(s.cmd("mask.invert_mask").chord, int(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_I));

    // A held stamp goes, the brush kind stays.
    s.app.brush.kind = 3;
    s.app.stampTool = 2;
    // The gizmo is switched on beforehand so that its return to 0 can be seen. Picking a mask tool
    // has to end both the stamp and the gizmo.
    s.app.gizmoMode = 1;
    s.fire("mask.lasso_mask");
    EXPECT_EQ(s.app.status(), "Lasso Mask: drag an outline around the part to mask. Hold Alt to unmask. Pick a brush "
                              "to sculpt again");
    EXPECT_TRUE(s.cmd("mask.lasso_mask").checked());
    EXPECT_EQ(s.app.stampTool, -1);
    EXPECT_EQ(s.app.gizmoMode, 0);
    EXPECT_EQ(s.app.brush.kind, 3);

    s.fire("mask.box_mask");  // Ctrl+B while the lasso is on
    EXPECT_EQ(s.app.status(),
              "Box Mask: drag a rectangle over the part to mask. Hold Alt to unmask. Pick a brush to sculpt again");
    EXPECT_FALSE(s.cmd("mask.lasso_mask").checked());
    EXPECT_TRUE(s.cmd("mask.box_mask").checked());
    // Firing the tool that is in use turns it off, and maskTool goes back to 0. Firing the other
    // one, as above, changes over directly without an off step between.
    s.fire("mask.box_mask");
    EXPECT_EQ(s.app.status(), "Box Mask off");
    EXPECT_EQ(s.app.maskTool, 0);
    s.fire("mask.lasso_mask");
    s.fire("mask.lasso_mask");
    EXPECT_EQ(s.app.status(), "Lasso Mask off");
    EXPECT_FALSE(s.cmd("mask.lasso_mask").checked());

    // The reference is kept across the fires below, and checked() is asked again each time, so it
    // must report the present state of the switch.
    Command& through = s.cmd("mask.lasso_and_box_mask_through_the_model");
    EXPECT_TRUE(through.keepOpen);
    EXPECT_FALSE(through.checked());
    s.fire("mask.lasso_and_box_mask_through_the_model");
    EXPECT_TRUE(s.app.maskThrough);
    EXPECT_TRUE(through.checked());
    EXPECT_EQ(s.app.status(), "Lasso and Box mask the far side too");
    s.fire("mask.lasso_and_box_mask_through_the_model");
    EXPECT_FALSE(s.app.maskThrough);
    EXPECT_EQ(s.app.status(), "Lasso and Box mask only what faces you");
}

TEST(MaskCommands, ExtractHandsOnItsSettingsWithTheThicknessScaledToTheModel)
{
    Session s;
    // With no mask painted the command only gives its hint: no subtool is added and no undo step
    // is left.
    s.fire("mask.extract_new_subtool_from_mask");
    EXPECT_EQ(s.app.status(), "Paint a mask first (hold Ctrl and drag), then extract");
    EXPECT_EQ(s.app.scene.tools.size(), 1u);
    EXPECT_TRUE(s.app.scene.undoStack.empty());

    struct Case
    {
        bool twoSided, corners, rim;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, true, true}}) {
        // A model of radius 50: the setting 0.04 hands on a thickness of 2.
        Session a;
        Twin t;
        // Session and twin are enlarged in the same way, and the masked region with them: its
        // centre lies at z = 50 and its size is 30, so it covers a part of the large sphere as 0.6
        // would on one of radius 1.
        for (Scene* sc : {&a.app.scene, &t.scene}) {
            for (vec3& p : sc->activeTool()->mesh().positions) p *= 50;
            sc->activeTool()->mesh().topologyChanged();
            sc->maskRegion(true, vec3(0, 0, 50), vec3(), 30, 1);
        }
        // The positions were changed directly, so the app has to measure the model again before
        // the thickness is scaled by modelRadius. The sphere is bumpy, hence the wide tolerance of
        // 10.
        a.app.updateScale();
        ASSERT_NEAR(a.app.modelRadius, 50, 10);
        a.app.extractDouble = c.twoSided;
        a.app.extractTCorner = c.corners;
        a.app.extractTBorder = c.rim;
        a.fire("mask.extract_new_subtool_from_mask");
        // The expected thickness uses the measured radius and not a plain 50, because the exact
        // comparison of the positions below would show even a small difference in it.
        const int n = t.scene.extractPreview(0.04f * a.app.modelRadius, 0.1f, c.twoSided, c.corners, c.rim);
        ASSERT_GT(n, 0);
        EXPECT_EQ(a.app.status(), "Extracted a piece of " + std::to_string(n) +
                                      " polygons as a new subtool. Change the settings and extract again to replace "
                                      "it, or press Accept Extract to keep it");
        ASSERT_EQ(a.app.scene.tools.size(), 2u);
        EXPECT_EQ(a.app.scene.tools[1]->mesh().positions, t.scene.tools[1]->mesh().positions);
        EXPECT_EQ(a.app.scene.tools[1]->mesh().groups, t.scene.tools[1]->mesh().groups);

        // Again with the same settings: the same piece in place of the
        // first, although that one made the model's box larger.
        ASSERT_GT(a.app.modelRadius, 50.5f);
        // The second press must replace the piece, so there are still two subtools and not three.
        // The positions have to equal the twin's single extraction, which shows that the thickness
        // did not grow with the larger model.
        a.fire("mask.extract_new_subtool_from_mask");
        ASSERT_EQ(a.app.scene.tools.size(), 2u);
        EXPECT_EQ(a.app.scene.tools[1]->mesh().positions, t.scene.tools[1]->mesh().positions);
    }
}

TEST(MorphCommands, StatusesAmountsAndSwitch)
{
    Session s;
    Scene& sc = s.app.scene;
    // Nothing stored yet.
    const std::pair<const char*, const char*> none[] = {
        {"tool.switch_morph_target", "Store a morph target first"},
        {"tool.morph", "Store a morph target first (on this subdivision level)"},
        {"tool.delete_morph_target", "There is no morph target"},
        {"tool.create_difference_mesh", "Store a morph target first"},
        {"tool.project_morph", "Store a morph target first"},
    };
    // The commands are fired in turn on one session. None of them may store a target or leave an
    // undo step, or the next sentence or the check after the loop would fail.
    for (const auto& [id, status] : none) {
        s.fire(id);
        EXPECT_EQ(s.app.status(), status) << id;
    }
    EXPECT_TRUE(sc.undoStack.empty());
    EXPECT_FALSE(s.cmd("tool.store_morph_target").checked());

    // A copy, as is the moved shape further down: the mesh changes in place, and both shapes are
    // needed to the end of the test as the two ends of every move.
    const std::vector<vec3> stored = s.mesh().positions;
    s.fire("tool.store_morph_target");
    EXPECT_EQ(s.app.status(), "Stored this shape as the morph target. Sculpt on, then Switch, Morph or the Morph brush "
                              "bring it back");
    EXPECT_TRUE(s.cmd("tool.store_morph_target").checked());
    // Asked for straight after storing, when model and target are equal, so no subtool is made.
    s.fire("tool.create_difference_mesh");
    EXPECT_EQ(s.app.status(), "Nothing has moved since the morph target was stored");
    EXPECT_EQ(sc.tools.size(), 1u);

    // Called on the scene and not by a command, just to move the model away from its target. The
    // undo steps are counted after it, so that only the switches are measured.
    sc.inflateAll(0.2f);
    const std::vector<vec3> moved = s.mesh().positions;
    const size_t steps = sc.undoStack.size();

    // Switch twice: model and target are back, two steps.
    s.fire("tool.switch_morph_target");
    EXPECT_EQ(s.app.status(), "Switched: the model has the stored shape; the shape it had is stored");
    // A switch exchanges the two shapes and loses neither: the model takes the stored one and the
    // target takes the one the model had.
    EXPECT_EQ(s.mesh().positions, stored);
    EXPECT_EQ(sc.activeTool()->morphTarget, moved);
    s.fire("tool.switch_morph_target");
    EXPECT_EQ(s.mesh().positions, moved);
    EXPECT_EQ(sc.activeTool()->morphTarget, stored);
    EXPECT_EQ(sc.undoStack.size(), steps + 2);

    // The amount is truncated in the sentence and used whole in the move;
    // masked points stay.
    struct Amount
    {
        float shown;
        const char* status;
    };
    // Truncation goes towards zero, so -50.7 is reported as -50 and not -51. The negative row
    // moves the model away from the target.
    const Amount amounts[] = {{33.9f, "Moved 33% of the way to the morph target"},
                              {-50.7f, "Moved -50% of the way to the morph target"},
                              {0, "Moved 0% of the way to the morph target"},
                              {100, "Moved 100% of the way to the morph target"}};
    sc.maskRegion(true, vec3(0, 1, 0), vec3(), 0.5f, 1);
    const std::vector<float> mask = s.mesh().mask;
    for (const Amount& a : amounts) {
        const size_t before = sc.undoStack.size();
        s.set("tool.morph_amount", a.shown);
        s.fire("tool.morph");
        EXPECT_EQ(s.app.status(), a.status);
        // An amount of 0 leaves a step too, so the undo at the end of the loop fits every row.
        EXPECT_EQ(sc.undoStack.size(), before + 1);
        const float f = a.shown / 100;
        for (size_t i = 0; i < moved.size(); ++i) {
            // The mask scales the move down: a point with mask 1 stays, and one with mask 0.5 at
            // an amount of 100 goes half way. At 33.9 a free point covers 0.339 of the distance,
            // not the 0.33 that the sentence suggests.
            const vec3 want = moved[i] + (stored[i] - moved[i]) * ((1 - mask[i]) * f);
            ASSERT_NEAR(length(s.mesh().positions[i] - want), 0, 1e-5f) << a.shown << " " << i;
        }
        // Puts the moved shape back, since every row is computed from it. Without the undo the
        // second amount would start where the first one ended.
        ASSERT_TRUE(sc.undo());
    }

    // A difference mesh after the move; Project Morph on the stored shape.
    s.fire("tool.create_difference_mesh");
    EXPECT_EQ(sc.tools.size(), 2u);
    EXPECT_EQ(s.app.status().rfind("The difference from the morph target is a new subtool of ", 0), 0u)
        << s.app.status();
    // Back to the first subtool, the one that holds the morph target; the difference mesh stands
    // second in the list.
    sc.active = 0;
    s.fire("tool.project_morph");
    EXPECT_EQ(s.app.status(), "Every point is brought onto the stored shape (masked points stay). The form is the "
                              "morph target's; the point layout is the one you made");
    EXPECT_EQ(sc.undoStack.back()->label, "Project Morph");

    // On another level the target is still held but not usable.
    sc.divide(true);
    EXPECT_TRUE(s.cmd("tool.store_morph_target").checked());
    s.fire("tool.switch_morph_target");
    EXPECT_EQ(s.app.status(), "The morph target belongs to another subdivision level: go to that level");
    s.fire("tool.morph");
    EXPECT_EQ(s.app.status(), "Store a morph target first (on this subdivision level)");

    // Deleting works from this other level too. The second press shows that the target is really
    // gone.
    s.fire("tool.delete_morph_target");
    EXPECT_EQ(s.app.status(), "Morph target deleted");
    s.fire("tool.delete_morph_target");
    EXPECT_EQ(s.app.status(), "There is no morph target");
    EXPECT_FALSE(s.cmd("tool.store_morph_target").checked());
}

// Guards the order in which the commands are registered as well as their kinds. The rows of one
// run must be direct neighbours, so a command put between two of them fails every later row of
// that run and has to be added to the table. Where the runs stand relative to each other is left
// open.
TEST(MaskByCommands, RowsInTheirOrderWithTheirKinds)
{
    struct Row
    {
        const char* id;
        CommandKind kind;
        bool keepOpen;
        const char* format;  // sliders only
    };
    // Each run registers its rows one after another.
    const std::vector<std::vector<Row>> runs = {
        {{"mask.clear_mask", kButton, false, ""},
         {"mask.mask_all", kButton, false, ""},
         {"mask.invert_mask", kButton, false, ""},
         {"mask.blur_mask", kButton, false, ""},
         {"mask.sharpen_mask", kButton, false, ""},
         {"mask.lasso_mask", kButton, false, ""},
         {"mask.box_mask", kButton, false, ""},
         {"mask.lasso_and_box_mask_through_the_model", kButton, true, ""},
         {"mask.extract_thickness", kSlider, false, "%.3f"},
         {"mask.extract_new_subtool_from_mask", kButton, false, ""}},
        {{"mask.grow_mask", kButton, true, ""},
         {"mask.shrink_mask", kButton, true, ""},
         {"mask.go_to_unmasked_center", kButton, false, ""},
         {"mask.mask_by_cavity", kButton, false, ""},
         {"mask.cavity_blur", kSlider, false, "%.0f"},
         {"mask.cavity_intensity", kSlider, false, "%.0f"},
         {"mask.mask_by_smoothness", kButton, false, ""},
         {"mask.smoothness_range", kSlider, false, "%.0f"},
         {"mask.mask_peaks_and_valleys", kButton, false, ""},
         {"mask.peaks_range", kSlider, false, "%.0f"},
         {"mask.peaks_coverage", kSlider, false, "%.0f%%"},
         {"mask.mask_by_intensity", kButton, false, ""},
         {"mask.mask_by_hue", kButton, false, ""},
         {"mask.mask_by_saturation", kButton, false, ""},
         {"tool.store_morph_target", kButton, true, ""},
         {"tool.switch_morph_target", kButton, true, ""},
         {"tool.delete_morph_target", kButton, true, ""},
         {"tool.morph", kButton, true, ""},
         {"tool.morph_amount", kSlider, false, "%.0f%%"}},
        {{"mask.mask_by_features", kButton, true, ""},
         {"mask.features_border", kButton, true, ""},
         {"mask.features_groups", kButton, true, ""},
         {"mask.apply_mask_adjust", kButton, true, ""},
         {"mask.mask_adjust_blur", kSlider, false, "%.0f"},
         {"mask.mask_adjust_profile", kWidget, false, ""},
         {"mask.mask_ambient_occlusion", kButton, true, ""},
         {"mask.occlusion_intensity", kSlider, false, "%.0f"},
         {"mask.ao_scan_distance", kSlider, false, "%.0f"},
         {"mask.ao_aperture", kSlider, false, "%.0f"},
         {"mask.cavity_profile", kWidget, false, ""},
         {"mask.smoothness_falloff", kSlider, false, "%.0f"},
         {"mask.mask_strength", kSlider, false, "%.0f"},
         {"mask.mask_blend", kSlider, false, "%.0f"},
         {"tool.create_difference_mesh", kButton, true, ""},
         {"tool.project_morph", kButton, true, ""}},
    };
    Session s;
    for (const std::vector<Row>& run : runs) {
        const Command* first = s.app.item(run[0].id);
        ASSERT_NE(first, nullptr) << run[0].id;
        for (size_t k = 0; k < run.size(); ++k) {
            const Row& r = run[k];
            const Command* c = s.app.item(r.id);
            ASSERT_NE(c, nullptr) << r.id;
            // The commands lie next to each other in one array, so the difference of the two
            // pointers is the distance in rows. The k-th row of a run has to be k places after its
            // first.
            EXPECT_EQ(c - first, std::ptrdiff_t(k)) << r.id;
            EXPECT_EQ(c->kind, r.kind) << r.id;
            EXPECT_EQ(c->keepOpen, r.keepOpen) << r.id;
            EXPECT_FALSE(c->placeholder) << r.id;
            if (r.kind == kSlider) {
                EXPECT_EQ(c->format, r.format) << r.id;
            }
            // Only the base Mask commands carry keys.
            if (&run != &runs[0]) {
                EXPECT_EQ(c->chord, 0) << r.id;
            }
        }
    }
    EXPECT_TRUE(s.app.item("mask.extract_thickness")->logScale);
    EXPECT_TRUE(s.app.item("mask.cavity_blur")->whole);
    EXPECT_TRUE(s.app.item("mask.mask_adjust_blur")->whole);
    EXPECT_FLOAT_EQ(s.app.item("mask.peaks_coverage")->min, 1);
    EXPECT_FLOAT_EQ(s.app.item("mask.occlusion_intensity")->max, 400);
    EXPECT_FLOAT_EQ(s.app.item("tool.morph_amount")->min, -100);
}

TEST(MaskByCommands, WithoutAnActiveSubtoolTheyReportNothingMasked)
{
    Session s;
    // The scene has a single subtool, so index 3 names none.
    s.app.scene.active = 3;
    const char* const makers[][2] = {{"mask.mask_by_cavity", "Masked the grooves"},
                                     {"mask.mask_by_smoothness", "Masked what is smooth"},
                                     {"mask.mask_by_hue", "Masked by hue"}};
    for (const auto& maker : makers) {
        // Reset in each round, as the command before has left the display at 1 and would hide one
        // that fails to turn it on.
        s.app.view.mask = 0;
        s.fire(maker[0]);
        EXPECT_EQ(s.app.status(), reportOf(maker[1], 0));
        EXPECT_EQ(s.app.view.mask, 1);
    }
    s.fire("mask.mask_ambient_occlusion");
    EXPECT_EQ(s.app.status(), "Mask Ambient Occlusion: 0 points are masked where the model shuts itself in");
    // From here the commands differ: Grow Mask and Store Morph Target stay silent without a
    // subtool, so the marker remains, while Switch and Create Difference Mesh still answer with
    // their sentence about a missing target.
    s.app.setStatus("before");
    s.fire("mask.grow_mask");
    EXPECT_EQ(s.app.status(), "before");
    s.fire("tool.store_morph_target");
    EXPECT_EQ(s.app.status(), "before");
    s.fire("tool.switch_morph_target");
    EXPECT_EQ(s.app.status(), "Store a morph target first");
    s.fire("tool.create_difference_mesh");
    EXPECT_EQ(s.app.status(), "Store a morph target first");
    // Although several of these commands reported a result, none may have left an undo step or
    // added a subtool.
    EXPECT_TRUE(s.app.scene.undoStack.empty());
    EXPECT_EQ(s.app.scene.tools.size(), 1u);
}
