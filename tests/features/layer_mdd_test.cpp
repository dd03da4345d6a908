// MDD point caches on layers: files the reader refuses (each leaving scene
// and undo stack as they were), a good import and its two undo steps, and
// showing frame times with blending, intensity, hidden layers and another
// layer recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/sysmem.h"
#include "tests/features/layer_fixture.h"
#include "tests/features/mdd_fixture.h"
#include "tests/test_files.h"

using namespace layertest;

namespace {

using mddtest::bef;
using mddtest::be32;
using mddtest::writeFile;

// Frame f of the cache: the mesh's points scaled by 1 + 0.01 (f + 1) and
// raised by 0.02 f (small moves, so offsets and sums are exact).
std::vector<vec3> cacheFrame(const std::vector<vec3>& base, int f)
{
    // The scale starts at 1.01, so even frame 0 differs from the base and a test can see that it
    // was applied. Frame 2, for example, scales by 1.03 and raises by 0.04.
    std::vector<vec3> r = base;
    for (vec3& p : r)
        p = p * (1 + 0.01f * float(f + 1)) + vec3(0, 0.02f * float(f), 0);
    return r;
}

// The bytes of an F-frame cache of `base` with `points` in the header.
std::string cacheBytes(const std::vector<vec3>& base, int F, int points)
{
    // Only the header takes `points`; the frames hold as many points as `base`. A different number
    // therefore makes a file whose header and data disagree.
    return mddtest::cacheBytes(F, points, [&](int f) { return cacheFrame(base, f); });
}

// A layer of `frames` hand-made frames (frame f: point i moved by
// (0.01 (f + 1), 0.001 (i % 7), -0.005 f)), shown at intensity 1, not
// recording, on frame 0 of nothing yet (its shape deltas zero).
void handLayer(Scene& s, SubTool& t, int frames)
{
    // Needs a subtool without layers, since index 0 is used throughout. A new layer starts out
    // recording, and the layerRecord call switches that off, so later changes to the mesh are not
    // taken up as edits.
    s.layerNew("Cache");
    s.layerRecord(0);
    SculptLayer& L = t.layers[0];
    const size_t P = t.mesh().positions.size();
    L.mddFrameCount = frames;
    // All frames lie in one flat array, frame after frame: point i of frame f is at f * P + i. Its
    // length must be exactly frames x P, or the layer is refused when a time is shown.
    L.mddFrames.resize(size_t(frames) * P);
    for (int f = 0; f < frames; ++f)
        for (size_t i = 0; i < P; ++i)
            L.mddFrames[size_t(f) * P + i] = vec3(0.01f * float(f + 1), 0.001f * float(i % 7), -0.005f * float(f));
}

// A copy of the P offsets of frame f. The frame must exist, as the range is not checked.
std::vector<vec3> frameOf(const SculptLayer& L, size_t P, int f)
{
    return std::vector<vec3>(L.mddFrames.begin() + long(size_t(f) * P), L.mddFrames.begin() + long(size_t(f + 1) * P));
}

// The expected offsets between frames a and b, where u is the share of b: 0 gives a alone, 0.5 the
// mean of both.
std::vector<vec3> blend(const SculptLayer& L, size_t P, int a, int b, float u)
{
    std::vector<vec3> r(P);
    for (size_t i = 0; i < P; ++i)
        r[i] = L.mddFrames[size_t(a) * P + i] * (1 - u) + L.mddFrames[size_t(b) * P + i] * u;
    return r;
}

}  // namespace

// Each case builds a scene with a recording layer and an edit not yet synced, so a refusal that
// had already run the sync or ended the recording would show up in the state.
TEST(LayerMDD, RefusedFilesChangeNothing)
{
    testfiles::TempDir dir("daskolin_mdd_");
    const Mesh m = bumpy();
    const std::vector<vec3>& base = m.positions;
    const int P = int(base.size());
    // Three frames of 218 points: 8 bytes of header, 12 of frame times and 3 x 218 x 12 = 7848 of
    // coordinates.
    const std::string good = cacheBytes(base, 3, P);
    std::string nan = good;
    {
        std::string v;
        bef(v, std::numeric_limits<float>::quiet_NaN());
        // Skips the header (8), three frame times (12), forty points of 12 bytes and the x of the
        // next, which comes to byte 504.
        nan.replace(8 + 12 + 12 * 40 + 4, 4, v);  // frame 0, point 40, y
    }
    std::string inf = good;
    {
        std::string v;
        bef(v, std::numeric_limits<float>::infinity());
        // The very last number in the file, so a reader that stops checking early would miss it.
        inf.replace(good.size() - 4, 4, v);  // the last z
    }
    std::string hugeHeader;
    // 100000 is the highest frame count let through, so this file fails for its length. One frame
    // more is refused as no MDD file at all.
    be32(hugeHeader, 100000);
    be32(hugeHeader, uint32_t(P));

    struct Case
    {
        const char* what;
        std::string bytes;  // empty: no file
        std::function<void(Scene&, SubTool&)> setup;
        int64_t freeBytes;  // free-memory override, -1 none
        std::string message;
    };
    const std::string missing = dir / "missing.mdd";
    // The messages also fix which check speaks first. The file with 500 points in its header is
    // too short for them as well, but must be refused for the point count. The memory case counts
    // the coordinates alone, 7848 bytes, in units of 1000: 7.8 KB.
    const Case cases[] = {
        {"no file", "", nullptr, -1, "cannot open " + missing},
        {"shorter than 8 bytes", good.substr(0, 7), nullptr, -1, "not an MDD file"},
        {"0 frames", cacheBytes(base, 0, P), nullptr, -1, "not an MDD file"},
        {"100001 frames", [&] { std::string b; be32(b, 100001); be32(b, uint32_t(P)); return b; }(), nullptr, -1,
         "not an MDD file"},
        {"a negative frame count", [&] { std::string b; be32(b, 0xffffffffu); be32(b, uint32_t(P)); return b; }(),
         nullptr, -1, "not an MDD file"},
        {"0 points", [&] { std::string b; be32(b, 2); be32(b, 0); return b; }(), nullptr, -1, "not an MDD file"},
        {"500 points on 218", cacheBytes(cacheFrame(base, 0), 1, 500), nullptr, -1,
         "the file has 500 points; this level has 218"},
        {"cut inside the frame times", good.substr(0, 8 + 6), nullptr, -1, "the file ends early"},
        {"cut inside the frames", good.substr(0, good.size() - 5), nullptr, -1, "the file ends early"},
        {"100000 frames announced, none there", hugeHeader, nullptr, -1, "the file ends early"},
        {"a NaN", nan, nullptr, -1, "not an MDD file"},
        {"an infinite coordinate", inf, nullptr, -1, "not an MDD file"},
        {"more than free memory", good, nullptr, 4000,
         "the cache needs 7.8 KB of memory; this computer has 4.0 KB free"},
        {"no subtool", good, [](Scene& s, SubTool&) { s.active = 1; }, -1, "there is no subtool"},
        {"a full stack", good, [](Scene&, SubTool& t) { t.layers.assign(999, SculptLayer()); }, -1,
         "A subtool holds 999 layers at most"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene s;
        s.reset(bumpy());
        SubTool& t = *s.tools[0];
        s.layerNew("Rec");  // a recording layer the refusal must not touch
        sculpt(t, 1);
        if (c.setup) c.setup(s, t);
        const std::string path = c.bytes.empty() ? missing : dir / "case.mdd";
        if (!c.bytes.empty()) writeFile(path, c.bytes);
        // Taken after the setup and with the edit still unsynced, so the comparison covers the
        // recording base and the layer's deltas too.
        const State before = stateOf(t);
        const size_t steps = s.undoStack.size();
        setFreeMemoryOverride(c.freeBytes);
        // A starting text that no case expects, so every refusal has to write its own message.
        std::string message = "unchanged";
        EXPECT_EQ(s.layerImportMDD(path, message), 0);
        // Taken back before the checks, so that the limit does not carry over into the next case.
        setFreeMemoryOverride(-1);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(sameState(stateOf(t), before));
        EXPECT_EQ(s.undoStack.size(), steps);
    }
}

TEST(LayerMDD, ImportShowsFrameZeroAndLeavesTwoSteps)
{
    testfiles::TempDir dir("daskolin_mdd_");
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    // A layer at 0.5 records: it ends at its intensity, as for any new layer.
    s.layerNew("Rec");
    s.layerSetIntensity(0, 0.5f);
    sculpt(t, 2);
    // Works out on a copy what the import's own sync will leave behind; the scene's subtool keeps
    // its pending edit.
    const SubTool synced = layertest::synced(s, t);
    std::vector<vec3> level = synced.mesh().positions;
    // While it records, the layer shows at full strength; when the import ends the recording it
    // falls to 0.5. Taking off half its deltas gives the level the cache is measured against: a
    // move of 0.02 leaves 0.01.
    level = plus(level, synced.layers[0].shapeDeltas, -0.5f);
    const State before = stateOf(t);
    const size_t steps = s.undoStack.size();

    const std::string path = dir / "walk.mdd";
    writeFile(path, cacheBytes(level, 4, int(level.size())));
    // A successful import must leave the message alone, and its result is the number of frames,
    // where a refusal gives 0.
    std::string message = "as it was";
    ASSERT_EQ(s.layerImportMDD(path, message), 4);
    EXPECT_EQ(message, "as it was");

    ASSERT_EQ(t.layers.size(), 2u);
    const SculptLayer& L = t.layers[1];
    EXPECT_EQ(L.name, "MDD");
    EXPECT_EQ(t.selectedLayer, 1);
    EXPECT_EQ(t.recordingLayer, -1);
    EXPECT_TRUE(L.shown);
    EXPECT_EQ(L.intensity, 1);
    EXPECT_EQ(L.mddFrameCount, 4);
    EXPECT_EQ(L.mddFrame, 0);
    ASSERT_EQ(L.mddFrames.size(), 4 * level.size());
    EXPECT_EQ(t.mesh().positions, cacheFrame(level, 0));  // exactly
    EXPECT_EQ(L.shapeDeltas, frameOf(L, level.size(), 0));
    // Frames are stored as offsets from the level, not as positions, so adding any of them to the
    // level must give back the file's points.
    for (int f = 0; f < 4; ++f)
        EXPECT_LT(maxDiff(plus(level, frameOf(L, level.size(), f), 1), cacheFrame(level, f)), 1e-6f) << f;

    ASSERT_EQ(s.undoStack.size(), steps + 2);
    // The import is a new layer followed by the end of its recording, one step for each.
    EXPECT_EQ(s.undoStack[steps]->label, "New Layer");
    EXPECT_EQ(s.undoStack[steps + 1]->label, "Record Layer");
    ASSERT_TRUE(s.undo());
    // The first undo goes back to between the two steps: the new layer is there and recording, but
    // holds no frames yet. Layers are read through t again, because undo may replace the array
    // that L refers to.
    ASSERT_EQ(t.layers.size(), 2u);
    EXPECT_EQ(t.recordingLayer, 1);
    EXPECT_EQ(t.layers[1].mddFrameCount, 0);
    ASSERT_TRUE(s.undo());
    // The second undo returns to the synced state and not to `before`, as the sync comes ahead of
    // the first step.
    EXPECT_TRUE(sameState(stateOf(t), stateOf(synced)));
    EXPECT_EQ(before.layers.size(), 1u);
}

TEST(LayerMDD, FrameTimes)
{
    struct Case
    {
        float time;
        int a, b;
        float u, shown;
    };
    // Wrapping this by adding 10 rounds to exactly 10 in a float, which is outside the range and
    // would point past the last frame. It has to come out as 0.
    const float tiny = -1e-7f;
    const Case cases[] = {
        {2.25f, 2, 3, 0.25f, 2.25f}, {9.5f, 9, 0, 0.5f, 9.5f}, {-0.5f, 9, 0, 0.5f, 9.5f},
        {12, 2, 3, 0, 2},            {0, 0, 1, 0, 0},          {tiny, 0, 1, 0, 0},
        {-30, 0, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        Scene s;
        s.reset(bumpy());
        SubTool& t = *s.tools[0];
        handLayer(s, t, 10);
        // The layer's deltas are still zero here, so these are the points without any frame.
        const std::vector<vec3> level = t.mesh().positions;
        const size_t P = level.size();
        const size_t steps = s.undoStack.size();
        ASSERT_TRUE(s.layerMDDFrame(0, c.time));
        const SculptLayer& L = t.layers[0];
        const std::vector<vec3> d = blend(L, P, c.a, c.b, c.u);
        EXPECT_LT(maxDiff(L.shapeDeltas, d), 1e-6f);
        EXPECT_LT(maxDiff(t.mesh().positions, plus(level, d, 1)), 1e-6f);
        EXPECT_NEAR(L.mddFrame, c.shown, 1e-5f);
        EXPECT_GE(L.mddFrame, 0);
        EXPECT_LT(L.mddFrame, 10);
        EXPECT_EQ(s.undoStack.size(), steps);  // no undo step
        // Normals follow the moved points.
        Mesh fresh = t.mesh();
        fresh.computeNormals();
        EXPECT_LT(maxDiff(fresh.normals, t.mesh().normals), 1e-6f);
    }
}

TEST(LayerMDD, WeightHiddenAndRefusals)
{
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    handLayer(s, t, 4);
    const std::vector<vec3> level = t.mesh().positions;
    const size_t P = level.size();

    // Intensity 0.5: half of each frame's offset.
    s.layerSetIntensity(0, 0.5f);
    ASSERT_TRUE(s.layerMDDFrame(0, 1));
    EXPECT_LT(maxDiff(t.mesh().positions, plus(level, frameOf(t.layers[0], P, 1), 0.5f)), 1e-6f);
    // Going from frame 1 to frame 3 must take the old offsets off first. The check is made against
    // the untouched level, so leftovers of frame 1 would show.
    ASSERT_TRUE(s.layerMDDFrame(0, 3));
    EXPECT_LT(maxDiff(t.mesh().positions, plus(level, frameOf(t.layers[0], P, 3), 0.5f)), 1e-6f);

    // Hidden: the deltas follow the time, the mesh stays; showing brings the frame.
    s.layerSetVisible(0, false);
    const std::vector<vec3> hidden = t.mesh().positions;
    ASSERT_TRUE(s.layerMDDFrame(0, 2));
    // Compared exactly: a hidden layer must not touch the mesh at all, not even by adding and
    // removing the same offset with rounding.
    EXPECT_EQ(t.mesh().positions, hidden);
    EXPECT_LT(maxDiff(t.layers[0].shapeDeltas, frameOf(t.layers[0], P, 2)), 1e-7f);
    s.layerSetVisible(0, true);
    EXPECT_LT(maxDiff(t.mesh().positions, plus(level, frameOf(t.layers[0], P, 2), 0.5f)), 1e-6f);

    // Refusals change nothing.
    struct Refusal
    {
        const char* what;
        std::function<void(Scene&, SubTool&)> spoil;
        int32_t layer;
        float time;
    };
    // Covers bad arguments as well as layers that cannot be shown. Dropping one offset leaves 4 x
    // 218 - 1 = 871 where the frame count calls for 872. The plain layer is taken out of
    // recording, so its lack of frames is what gets it refused.
    const Refusal refusals[] = {
        {"no such layer", nullptr, 3, 1},
        {"a negative index", nullptr, -1, 1},
        {"a time that is not a number", nullptr, 0, std::numeric_limits<float>::quiet_NaN()},
        {"an infinite time", nullptr, 0, std::numeric_limits<float>::infinity()},
        {"a plain layer", [](Scene& sc, SubTool&) { sc.layerNew("Plain"); sc.layerRecord(1); }, 1, 1},
        {"frames of the wrong length", [](Scene&, SubTool& tt) { tt.layers[0].mddFrames.pop_back(); }, 0, 1},
        {"a layer of another level", [](Scene&, SubTool& tt) { tt.layers[0].level = 1; }, 0, 1},
        {"no subtool", [](Scene& sc, SubTool&) { sc.active = 1; }, 0, 1},
    };
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.what);
        Scene sc;
        sc.reset(bumpy());
        SubTool& tt = *sc.tools[0];
        handLayer(sc, tt, 4);
        if (r.spoil) r.spoil(sc, tt);
        const State before = stateOf(tt);
        EXPECT_FALSE(sc.layerMDDFrame(r.layer, r.time));
        EXPECT_TRUE(sameState(stateOf(tt), before));
    }
}

// Showing a frame moves the mesh while another layer records. The pending edit must be synced into
// that layer first, and the movement of the frame must not be recorded as an edit.
TEST(LayerMDD, AnotherLayerRecordingKeepsItsEdits)
{
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    handLayer(s, t, 4);
    const size_t P = t.mesh().positions.size();
    s.layerNew("Rec");  // records
    const std::vector<vec3> start = t.mesh().positions;
    sculpt(t, 0, kShape);  // not synced yet
    // The edit as plain offsets, worked out before any frame is shown and the mesh moves for a
    // second reason.
    const std::vector<vec3> edit = [&] {
        std::vector<vec3> d(P);
        for (size_t i = 0; i < P; ++i) d[i] = t.mesh().positions[i] - start[i];
        return d;
    }();
    ASSERT_TRUE(s.layerMDDFrame(0, 2));
    // A second frame checks that the change from one to the next stays out of the recording layer
    // as well.
    ASSERT_TRUE(s.layerMDDFrame(0, 3));
    // The edit went into the recording layer before the frames moved the mesh.
    EXPECT_LT(maxDiff(t.layers[1].shapeDeltas, edit), 1e-6f);
    // The recording base has to move along with the mesh. The next sync takes the difference
    // between the two as the user's edit, so an old base would put the frame's offsets into the
    // recording layer.
    EXPECT_EQ(t.recBasePositions, t.mesh().positions);
    // The mesh holds the edit and the frame shown.
    EXPECT_LT(maxDiff(t.mesh().positions, plus(plus(start, edit, 1), frameOf(t.layers[0], P, 3), 1)), 1e-6f);
}
