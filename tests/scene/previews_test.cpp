/*
 * Checks the Scene commands that switch the two previews, tiles and live divisions, and those that
 * turn them into real levels. vazedEzar and liveSubdivision store settings, bring the preview up
 * to date and return a text, with no undo step. applyVazedEzar and applyLiveSubdivision need their
 * preview to be on; they return false with a reason in msg, or change the levels as one undoable
 * step and write to status. Live divisions over tiles have to wait until the tiles are applied or
 * turned off.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

Mesh built(Mesh m)
{
    m.topologyChanged();
    return m;
}

// F degenerate quads on four points: enough for the polygon estimates.
Mesh manyQuads(size_t F)
{
    Mesh m;
    // The bits of i give the points (0,0), (1,0), (0,1) and (1,1). Walking round the square
    // therefore takes the order 0, 1, 3, 2 used for the faces.
    for (int i = 0; i < 4; ++i)
        m.addVertex(vec3(float(i & 1), float(i >> 1), 0));
    m.faces.assign(F, Face{0, 1, 3, 2});
    m.ensureAttributes();
    return m;
}


struct Previews : ::testing::Test
{
    Scene s;
    void SetUp() override { s.reset(built(testmesh::cube())); }
    // Goes to the first subtool and not the active one, so it still works in the test that sets
    // active out of range.
    SubTool& tool() { return *s.tools[0]; }
};

}  // namespace

TEST_F(Previews, SwitchingTextsAndNoUndoStep)
{
    EXPECT_EQ(s.vazedEzar(true, 0, 1), "VazedEzar: studs on each of 6 polygons, showing 582 polygons");
    // The tiles are numbered 0 to 4; 5 and -1 lie just outside at either end.
    EXPECT_EQ(s.vazedEzar(true, 5, 1), "error: unknown tile");
    EXPECT_EQ(s.vazedEzar(true, -1, 1), "error: unknown tile");
    EXPECT_EQ(tool().micro.kind, 0);  // the refused call kept what shows
    EXPECT_EQ(s.vazedEzar(false, 0, 1), "VazedEzar off");
    EXPECT_EQ(s.vazedEzar(false, 0, 1), "VazedEzar off");
    // The smooth count comes before the flat one. Three divisions in all give 6 x 4 x 4 x 4 = 384
    // polygons.
    EXPECT_EQ(s.liveSubdivision(true, 2, 1),
              "Live Subdivision: 1 flat and 2 smooth, showing 384 polygons (you sculpt the 6 underneath)");
    // Asking for no divisions at all turns into one smooth one, 6 x 4 = 24 polygons.
    EXPECT_EQ(s.liveSubdivision(true, 0, 0),
              "Live Subdivision: 0 flat and 1 smooth, showing 24 polygons (you sculpt the 6 underneath)");
    EXPECT_EQ(tool().live.smooth, 1);
    // Counts are clamped: 9 becomes 4 and -4 becomes 0, which gives 6 x 256 = 1536 polygons.
    EXPECT_EQ(s.liveSubdivision(true, 9, -4),
              "Live Subdivision: 0 flat and 4 smooth, showing 1536 polygons (you sculpt the 6 underneath)");
    EXPECT_EQ(s.liveSubdivision(false, 0, 0), "Live Subdivision off");
    EXPECT_TRUE(tool().live.preview.empty());
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_EQ(tool().levels.size(), 1u);

    std::string msg;
    EXPECT_FALSE(s.applyVazedEzar(msg));
    EXPECT_EQ(msg, "VazedEzar is off");
    EXPECT_FALSE(s.applyLiveSubdivision(msg));
    EXPECT_EQ(msg, "Live Subdivision is off");

    // There is just one subtool, so index 3 points at none. The switching commands put "error: "
    // before the reason, the apply ones leave it out.
    s.active = 3;
    EXPECT_EQ(s.vazedEzar(true, 0, 1), "error: there is no active subtool");
    EXPECT_EQ(s.liveSubdivision(true, 1, 0), "error: there is no active subtool");
    EXPECT_FALSE(s.applyVazedEzar(msg));
    EXPECT_EQ(msg, "there is no active subtool");
    EXPECT_FALSE(s.applyLiveSubdivision(msg));
    EXPECT_EQ(msg, "there is no active subtool");
}

TEST_F(Previews, TileSizeIsClampedAndNonFiniteSizesKeepTheStoredOne)
{
    const struct
    {
        float size, stored;
    } cases[] = {{0.05f, 0.2f}, {10, 3}, {1.7f, 1.7f}, {std::nanf(""), 1.7f}, {INFINITY, 1.7f}, {-INFINITY, 1.7f}};
    // The cases share one subtool and depend on their order: the NaN and the infinities are
    // expected to keep the 1.7 stored by the case before them. Finite sizes are clamped to 0.2 to
    // 3.
    for (const auto& c : cases)
    {
        s.vazedEzar(true, 2, c.size);
        EXPECT_EQ(tool().micro.size, c.stored) << c.size;
        // The layout has to be built with the stored size, not the one asked for.
        EXPECT_EQ(tool().micro.layout.size, c.stored) << c.size;
    }
}

TEST_F(Previews, LiveSubdivisionWorksOnTheHighestLevel)
{
    s.divide(true);
    // Leaves the subtool on the lower of two levels, where switching on is refused but switching
    // off still works.
    s.lower();
    EXPECT_EQ(s.liveSubdivision(true, 1, 0),
              "error: Live Subdivision works on the highest level: go up, or use Delete Higher Levels first");
    EXPECT_FALSE(tool().live.on);
    EXPECT_EQ(s.liveSubdivision(false, 1, 0), "Live Subdivision off");
    s.higher();
    s.liveSubdivision(true, 1, 0);
    std::string msg;
    // Sets the level directly while the preview is on, to reach the check that applying makes for
    // itself.
    tool().level = 0;
    EXPECT_FALSE(s.applyLiveSubdivision(msg));
    EXPECT_EQ(msg, "go to the highest level first");
    // Any level may carry VazedEzar.
    EXPECT_EQ(s.vazedEzar(true, 4, 1), "VazedEzar: plates on each of 6 polygons, showing 60 polygons");
}

TEST(PreviewLimits, EstimatesRefuseOrGiveUpDivisions)
{
    Scene s;
    // 250000 x 97 stud polygons are 24.25 million, just over the limit, though the text shows both
    // as 24 million.
    s.reset(manyQuads(250000));
    EXPECT_EQ(s.vazedEzar(true, 0, 1),
              "error: 250000 polygons with studs on each would show 24 million; VazedEzar shows up to 24 million. Use "
              "DuriVozi or Decimate for fewer, bigger polygons first");
    EXPECT_FALSE(s.tools[0]->micro.on);

    // 20863 polygons, a grid of 17 x 17 and seven divisions: 98,785,804,288
    // polygons, which would wrap to 1,556,480 in 32 bits. Even one division
    // is too many.
    s.reset(manyQuads(20863));
    // Set on the subtool because liveSubdivision has no argument for the grid. 20863 x 289 x 4
    // gives the 24117628 in the message.
    s.tools[0]->live.dozod = 4;
    EXPECT_EQ(s.liveSubdivision(true, 4, 3),
              "error: this level has too many polygons for Live Subdivision (one division would show 24117628)");
    EXPECT_FALSE(s.tools[0]->live.on);
    // 2 is the starting value; the refused call asked for 4.
    EXPECT_EQ(s.tools[0]->live.smooth, 2);  // nothing stored
}

TEST(PreviewLimits, DivisionsGoSmoothFirst)
{
    const struct
    {
        uint64_t F, P1;
        int q, smooth, flat;
        uint64_t estimate;
        int keptSmooth, keptFlat;
    } cases[] = {
        {7000000, 28000000, 0, 2, 0, 28000000, 1, 0},  // refused: even one division is too many
        {2000000, 8000000, 0, 3, 1, 8000000, 0, 1},    // 512M -> 128M -> 32M -> 8M: the flat one stays
        {6, 24, 0, 4, 3, 98304, 4, 3},                 // fits as asked
        {0, 0, 0, 2, 0, 0, 2, 0},                      // no faces
        {6, 24, 2, 1, 0, 600, 1, 0},                   // a grid of 5 x 5 per polygon, then one division
        {6, 24, 9, 0, 0, 1734, 0, 0},                  // the grid level counts as at most 4
    };
    // Smooth divisions are given up before flat ones, each dividing the estimate by 4, until it
    // fits or one division is left. A grid level n multiplies by (2^n + 1) squared: 6 x 25 x 4 =
    // 600 at level 2, and 6 x 289 = 1734 when 9 is cut to 4.
    for (const auto& c : cases)
    {
        // Copies, because the call writes the counts it kept back into them.
        int smooth = c.smooth, flat = c.flat;
        EXPECT_EQ(Scene::liveEstimate(c.F, c.P1, c.q, smooth, flat), c.estimate) << c.F;
        EXPECT_EQ(smooth, c.keptSmooth) << c.F;
        EXPECT_EQ(flat, c.keptFlat) << c.F;
    }
}

TEST_F(Previews, ApplyLiveSubdivisionAddsLevelsAsOneStep)
{
    s.liveSubdivision(true, 1, 2);
    // Read now, as applying clears the preview.
    const size_t shown = tool().live.preview.back().faces.size();
    std::string msg;
    ASSERT_TRUE(s.applyLiveSubdivision(msg)) << msg;
    EXPECT_EQ(s.status, "Live Subdivision applied: level 4, " + std::to_string(shown) + " polygons");
    ASSERT_EQ(tool().levels.size(), 4u);
    EXPECT_EQ(tool().level, 3);
    // levelSmooth[i] tells how level i was made from the one below: the two flat divisions come
    // first, then the smooth one, as in the preview.
    EXPECT_EQ(tool().levelSmooth[1], 0);
    EXPECT_EQ(tool().levelSmooth[2], 0);
    EXPECT_EQ(tool().levelSmooth[3], 1);
    EXPECT_EQ(tool().levelSync[0].positions, tool().levels[0].positions);
    EXPECT_EQ(tool().levels[3].name, tool().name);
    EXPECT_TRUE(tool().mesh().hasBVH());
    EXPECT_FALSE(tool().live.on);
    EXPECT_TRUE(tool().live.preview.empty());
    EXPECT_EQ(tool().live.flat, 2);  // the settings stay for the next time
    ASSERT_EQ(s.undoStack.size(), 1u);
    EXPECT_EQ(s.undoStack.back()->label, "Apply Live Subdivision");

    // Edits of the new top level carry down like divided ones.
    ASSERT_TRUE(s.lower());
    // Going down and up again has to pass through the new levels without changing the polygon
    // count, 6 x 64 = 384.
    ASSERT_TRUE(s.higher());
    EXPECT_EQ(tool().mesh().faces.size(), shown);

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(tool().levels.size(), 1u);
    EXPECT_EQ(tool().level, 0);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(tool().levels.size(), 4u);
    EXPECT_EQ(tool().mesh().faces.size(), shown);
}

TEST_F(Previews, ApplyGridSubdivision)
{
    tool().live.dozod = 1;
    s.liveSubdivision(true, 1, 0);
    ASSERT_EQ(tool().live.preview.size(), 2u);
    std::string msg;
    ASSERT_TRUE(s.applyLiveSubdivision(msg)) << msg;
    EXPECT_EQ(s.status, "Grid Subdivision applied: 2 levels, 216 polygons");
    ASSERT_EQ(tool().levels.size(), 2u);
    // The 3 x 3 grid on each of the 6 polygons replaces the base level, 54 polygons, and the
    // smooth division above it has 216. The old base is gone, so there are two levels and not
    // three.
    EXPECT_EQ(tool().levels[0].faces.size(), 54u);
    EXPECT_EQ(tool().levelSmooth[1], 1);
    EXPECT_EQ(tool().level, 1);
    EXPECT_EQ(s.undoStack.back()->label, "Apply Grid Subdivision");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(tool().levels.size(), 1u);
    EXPECT_EQ(tool().mesh().faces.size(), 6u);
    EXPECT_TRUE(tool().live.on);
    // Undo switches the setting back on, but the preview mesh itself has to be built again by a
    // sync.
    EXPECT_TRUE(tool().liveSync());  // the preview is made again
    EXPECT_EQ(tool().live.preview.back().faces.size(), 216u);

    // Two levels: refused, nothing changed.
    s.divide(true);
    // Switching the preview on is allowed with lower levels present; only applying is refused,
    // because a new base would not match them.
    s.liveSubdivision(true, 1, 0);
    const size_t steps = s.undoStack.size();
    EXPECT_FALSE(s.applyLiveSubdivision(msg));
    EXPECT_EQ(msg, "Quick Grid makes new base polygons: delete the lower levels first");
    EXPECT_EQ(tool().levels.size(), 2u);
    EXPECT_EQ(s.undoStack.size(), steps);
    EXPECT_TRUE(tool().live.on);
}

TEST_F(Previews, ApplyVazedEzarReplacesEveryLevel)
{
    s.divide(true);
    s.divide(true);
    s.lower();  // level 2 of three
    const size_t steps = s.undoStack.size();
    s.vazedEzar(true, 4, 1);
    // The middle level has 24 polygons, so with 10 to a tile this is 240. Read before applying
    // empties the tiled mesh.
    const size_t tiled = tool().micro.mesh.faces.size();
    std::string msg;
    ASSERT_TRUE(s.applyVazedEzar(msg)) << msg;
    EXPECT_EQ(s.status, "VazedEzar applied: " + std::to_string(tiled) + " polygons");
    // The tiled form of the level being worked on becomes the only level; the ones above and below
    // it go too.
    ASSERT_EQ(tool().levels.size(), 1u);
    EXPECT_EQ(tool().mesh().faces.size(), tiled);
    EXPECT_EQ(tool().mesh().name, tool().name);
    EXPECT_TRUE(tool().mesh().hasBVH());
    EXPECT_FALSE(tool().micro.on);
    EXPECT_TRUE(tool().micro.mesh.faces.empty());
    ASSERT_EQ(s.undoStack.size(), steps + 1);
    EXPECT_EQ(s.undoStack.back()->label, "Apply VazedEzar");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(tool().levels.size(), 3u);
    // Undo returns to the middle level, index 1, and not to the top.
    EXPECT_EQ(tool().level, 1);
    EXPECT_TRUE(tool().micro.on);
    EXPECT_TRUE(tool().microSync());
    EXPECT_EQ(tool().micro.mesh.faces.size(), tiled);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(tool().levels.size(), 1u);

    // A level without polygons: nothing to apply.
    Mesh points;
    // A point without faces: the preview can be switched on, but there are no tiles to turn into a
    // level.
    points.addVertex(vec3(0, 0, 0));
    s.reset(points);
    s.vazedEzar(true, 0, 1);
    EXPECT_FALSE(s.applyVazedEzar(msg));
    EXPECT_EQ(msg, "nothing to apply");
    EXPECT_TRUE(s.undoStack.empty());
}

TEST_F(Previews, LiveSubdivisionOverTilesIsNotApplied)
{
    s.vazedEzar(true, 4, 1);
    s.liveSubdivision(true, 1, 0);
    // The 6 polygons become 60 with tiles, and one division makes 240. The preview divides the
    // tiles, not the base level, so its levels could not be stacked on that base.
    ASSERT_EQ(tool().live.preview.back().faces.size(), 240u);
    std::string msg;
    EXPECT_FALSE(s.applyLiveSubdivision(msg));
    EXPECT_EQ(msg, "turn VazedEzar off or apply it first");
    EXPECT_EQ(tool().levels.size(), 1u);
    EXPECT_TRUE(s.undoStack.empty());
    EXPECT_TRUE(tool().live.on);

    tool().live.dozod = 2;  // the grid form too
    EXPECT_FALSE(s.applyLiveSubdivision(msg));
    EXPECT_EQ(msg, "turn VazedEzar off or apply it first");
    EXPECT_EQ(tool().mesh().faces.size(), 6u);

    // With VazedEzar applied first, the divisions stack on the tiled level.
    ASSERT_TRUE(s.applyVazedEzar(msg));
    // Live Subdivision stayed on through all of this, so with the grid off it can be applied at
    // once: 60 tiled polygons at the base and 240 above.
    tool().live.dozod = 0;
    ASSERT_TRUE(s.applyLiveSubdivision(msg)) << msg;
    EXPECT_EQ(tool().levels.size(), 2u);
    EXPECT_EQ(tool().mesh().faces.size(), 240u);
}
