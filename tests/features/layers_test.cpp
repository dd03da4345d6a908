// Sculpt layers and recording: each operation's answer, selection and
// recording afterwards, its one undo step (none when refused or unchanged)
// and what undo and redo bring back; the arithmetic, the stack cap, saving
// while recording and undone edits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/features/layer_fixture.h"
#include "tests/test_files.h"

using namespace layertest;

namespace {

// For values reached through float sums and differences of deltas. An array that must stay
// untouched is compared with EXPECT_EQ in the tables, which catches even a write that moves it by
// a rounding error.
void near(const std::vector<vec3>& a, const std::vector<vec3>& b, const char* what)
{
    EXPECT_LT(maxDiff(a, b), 2e-5f) << what;
}

// Built once, at the first call, as the reference for an unsculpted mesh. The scenes start from
// their own bumpy(), so comparing with it relies on that function giving the same mesh at each
// call.
const Mesh& fixture()
{
    static const Mesh m = bumpy();
    return m;
}

}  // namespace

TEST(Layers, Operations)
{
    // NaN compares false with everything, so a plain range test such as v < lo or v > hi lets it
    // through; the refusal below needs a check of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The numbers are answer, selection and recording layer, -1 standing for none or for a refused
    // layerNew. kUnchanged differs from kRefused: showing a shown layer answers 1 and takes no
    // step, while an index out of range answers 0. kStepBare is a step taken without a sync.
    const Case cases[] = {
        {"new names the third layer Layer 3 and records into it", twoLayers,
         [](Scene& s) { return s.layerNew(""); }, 2, 2, 2, kStep, "New Layer", false,
         [](const State&, const SubTool&, const SubTool& t) {
             EXPECT_EQ(t.layers[2].name, "Layer 3");
             EXPECT_EQ(t.layers[2].level, 0);
             // A new layer starts with full-length zero deltas and the mesh as its base, so a sync
             // before the first stroke would find nothing to record.
             EXPECT_EQ(t.layers[2].shapeDeltas, std::vector<vec3>(t.mesh().positions.size()));
             EXPECT_EQ(t.recBasePositions, t.mesh().positions);
         }},
        {"new takes the name given", nullptr, [](Scene& s) { return s.layerNew("Detail"); }, 0, 0, 0, kStep,
         "New Layer", false,
         [](const State&, const SubTool&, const SubTool& t) { EXPECT_EQ(t.layers[0].name, "Detail"); }},
        {"new while a layer at 0.5 records leaves that one at half strength",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             // Stored but not yet visible, since a recording layer shows at weight 1. It takes
             // effect when layerNew moves the recording away from R.
             s.layerSetIntensity(0, 0.5f);
             sculpt(t, 2);
         },
         [](Scene& s) { return s.layerNew(""); }, 1, 1, 1, kStep, "New Layer", false,
         [](const State&, const SubTool& sync, const SubTool& t) {
             // R goes from weight 1 to 0.5, a change of -0.5: a delta of 0.2 now shows as 0.1. The
             // new layer adds nothing, its deltas being zero.
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[0].shapeDeltas, -0.5f), "positions");
             near(t.mesh().colors, plus(sync.mesh().colors, sync.layers[0].colorDeltas, -0.5f), "colours");
         }},
        {"new without a subtool", [](Scene& s, SubTool&) { s.active = 1; }, [](Scene& s) { return s.layerNew(""); },
         -1, -1, -1, kRefused, nullptr, false, nullptr},
        {"new on a stack of 999", [](Scene&, SubTool& t) { t.layers.assign(999, SculptLayer()); },
         [](Scene& s) { return s.layerNew(""); }, -1, -1, -1, kRefused, nullptr, false, nullptr},

        {"record on the recording layer stops it at its intensity",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
             // Setting the intensity also syncs, so the first edit is already in the layer while
             // the second is still pending when recording stops. Both must be in the deltas before
             // the mesh goes down to 0.5.
             s.layerSetIntensity(0, 0.5f);
             sculpt(t, 1);
         },
         [](Scene& s) { return int(s.layerRecord(0)); }, 1, 0, -1, kStep, "Record Layer", false,
         [](const State&, const SubTool& sync, const SubTool& t) {
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[0].shapeDeltas, -0.5f), "positions");
         }},
        {"record on a hidden layer shows it at weight 1",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerSetVisible(1, false);
         },
         [](Scene& s) { return int(s.layerRecord(1)); }, 1, 1, 1, kStep, "Record Layer", false,
         [](const State&, const SubTool& sync, const SubTool& t) {
             EXPECT_TRUE(t.layers[1].shown);
             // The layer was hidden, so the synced mesh has none of it and gains the deltas in
             // full. Its stored intensity of 0.5 has no say while it records.
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[1].shapeDeltas, 1), "positions");
         }},
        {"record on another layer moves the recording there",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerRecord(0);
             // Pending when the recording moves, so this edit belongs to layer 0. It must be
             // synced there first, or layer 1 would start from a base that does not match.
             sculpt(t, 2);
         },
         [](Scene& s) { return int(s.layerRecord(1)); }, 1, 1, 1, kStep, "Record Layer", false, nullptr},
        {"record on a layer of another level is refused",
         [](Scene& s, SubTool& t) {
             s.layerNew("A");
             sculpt(t, 0);
             // Recording is stopped before the divide, so the refusal comes from the level alone
             // and not from a recording still running.
             s.layerRecord(0);
             s.divide(true);
         },
         [](Scene& s) { return int(s.layerRecord(0)); }, 0, 0, -1, kRefused, nullptr, false, nullptr},
        {"record past the end", twoLayers, [](Scene& s) { return int(s.layerRecord(2)); }, 0, 1, -1, kRefused,
         nullptr, false, nullptr},

        {"hiding the recording layer takes the sculpting off and stops recording",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
         },
         [](Scene& s) { return int(s.layerSetVisible(0, false)); }, 1, 0, -1, kStep, "Hide Layer", false,
         [](const State&, const SubTool&, const SubTool& t) {
             // The recorded deltas were in the mesh at weight 1, so taking them off at weight 1
             // leads back to the untouched fixture.
             near(t.mesh().positions, fixture().positions, "positions");
             near(t.mesh().colors, fixture().colors, "colours");
         }},
        {"showing it again brings it back at its intensity",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
             s.layerSetIntensity(0, 0.5f);
             // Hiding ended the recording, so the layer returns as an ordinary one at its stored
             // 0.5 instead of the weight 1 it had while recording.
             s.layerSetVisible(0, false);
         },
         [](Scene& s) { return int(s.layerSetVisible(0, true)); }, 1, 0, -1, kStep, "Show Layer", false,
         [](const State&, const SubTool&, const SubTool& t) {
             near(t.mesh().positions, plus(fixture().positions, t.layers[0].shapeDeltas, 0.5f), "positions");
         }},
        {"showing a shown layer takes no step", twoLayers, [](Scene& s) { return int(s.layerSetVisible(0, true)); },
         1, 1, -1, kUnchanged, nullptr, false, nullptr},
        {"hiding a layer of another level changes only the record",
         [](Scene& s, SubTool& t) {
             s.layerNew("A");
             sculpt(t, 0);
             s.layerRecord(0);
             s.divide(true);
         },
         [](Scene& s) { return int(s.layerSetVisible(0, false)); }, 1, 0, -1, kStep, "Hide Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_FALSE(t.layers[0].shown);
             // The flag belongs to the record and changes; the deltas were made for another level
             // and must not be taken off this mesh.
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},

        {"the recording layer's intensity waits for the recording to stop",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
         },
         [](Scene& s) { return int(s.layerSetIntensity(0, 0.3f)); }, 1, 0, 0, kStep, "Layer Intensity", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_FLOAT_EQ(t.layers[0].intensity, 0.3f);
             // The mesh keeps showing the layer at 1 and must not be touched; applying 0.3 now
             // would be read as an edit at the next sync.
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},
        {"intensity of a shown layer moves the mesh by the difference", twoLayers,
         [](Scene& s) { return int(s.layerSetIntensity(0, -1.2f)); }, 1, 1, -1, kStep, "Layer Intensity", false,
         [](const State&, const SubTool& sync, const SubTool& t) {
             // From 0.8 to -1.2 is a change of -2.0, so a delta of 0.1 moves the vertex by -0.2.
             // Negative intensities are valid and push the layer the other way.
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[0].shapeDeltas, -2.0f), "positions");
         }},
        {"intensity at its value takes no step", twoLayers,
         [](Scene& s) { return int(s.layerSetIntensity(0, 0.8f)); }, 1, 1, -1, kUnchanged, nullptr, false, nullptr},
        {"intensity NaN is refused", twoLayers, [nan](Scene& s) { return int(s.layerSetIntensity(0, nan)); }, 0, 1,
         -1, kRefused, nullptr, false, nullptr},
        {"intensity infinite is refused",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
         },
         [inf](Scene& s) { return int(s.layerSetIntensity(0, -inf)); }, 0, 0, 0, kRefused, nullptr, false, nullptr},
        {"intensity of a hidden layer leaves the mesh",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerSetVisible(0, false);
         },
         [](Scene& s) { return int(s.layerSetIntensity(0, 1.7f)); }, 1, 1, -1, kStep, "Layer Intensity", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             // A hidden layer has no share in the mesh, so the new value is stored and takes
             // effect when the layer shows.
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},

        {"move up from the top is refused", twoLayers, [](Scene& s) { return int(s.layerMove(1, 1)); }, 0, 1, -1,
         kRefused, nullptr, false, nullptr},
        {"move down from the bottom is refused", twoLayers, [](Scene& s) { return int(s.layerMove(0, -1)); }, 0, 1,
         -1, kRefused, nullptr, false, nullptr},
        {"move keeps the mesh and the recording follows its record",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerRecord(0);
             sculpt(t, 2);
         },
         [](Scene& s) { return int(s.layerMove(0, 1)); }, 1, 1, 1, kStep, "Move Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_EQ(t.layers[1].name, "A");
             // The layers are summed, so their order does not change the result and the move has
             // no reason to write the mesh. The recording index must go along with A from 0 to 1,
             // or later edits would land in B.
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},

        {"rename takes no sync",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
         },
         [](Scene& s) { return int(s.layerRename(0, "Base")); }, 1, 0, 0, kStepBare, "Rename Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_EQ(t.layers[0].name, "Base");
             // The edit from the setup is still pending. Had rename synced, these deltas would
             // have taken it in and differed from the state before.
             EXPECT_EQ(t.layers[0].shapeDeltas, before.layers[0].shapeDeltas);
         }},
        {"rename to nothing is refused", twoLayers, [](Scene& s) { return int(s.layerRename(0, "")); }, 0, 1, -1,
         kRefused, nullptr, false, nullptr},

        {"deleting the recording layer takes its whole change off and ends recording",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
             // Two traps for the delete: the stored 0.5 must not be used, as the layer shows at
             // weight 1 while recording, and the second edit is not yet synced. Taking off half,
             // or only the first edit, would leave sculpting behind in the mesh.
             s.layerSetIntensity(0, 0.5f);
             sculpt(t, 1);
         },
         [](Scene& s) { return int(s.layerDelete(0)); }, 1, -1, -1, kStep, "Delete Layer", false,
         [](const State&, const SubTool&, const SubTool& t) {
             EXPECT_TRUE(t.layers.empty());
             near(t.mesh().positions, fixture().positions, "positions");
             near(t.mesh().colors, fixture().colors, "colours");
         }},
        {"deleting below the recording layer",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             // With layer 0 gone, the recording layer moves from 1 to 0; an index left at 1 would
             // point past the end of the stack.
             s.layerRecord(1);
         },
         [](Scene& s) { return int(s.layerDelete(0)); }, 1, 0, 0, kStep, "Delete Layer", false, nullptr},
        {"deleting a layer of another level leaves that level's mesh",
         [](Scene& s, SubTool& t) {
             s.layerNew("A");
             sculpt(t, 0);
             s.layerRecord(0);
             s.divide(true);
         },
         [](Scene& s) { return int(s.layerDelete(0)); }, 1, -1, -1, kStep, "Delete Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},
        {"delete past the end", twoLayers, [](Scene& s) { return int(s.layerDelete(2)); }, 0, 1, -1, kRefused,
         nullptr, false, nullptr},

        {"a divide while recording ends it at the next operation; what was recorded stays",
         [](Scene& s, SubTool& t) {
             s.layerNew("R");
             sculpt(t, 0);
             s.layerSetIntensity(0, 1);  // syncs
             sculpt(t, 1);
             s.divide(true);
         },
         [](Scene& s) { return int(s.layerSetIntensity(0, 0.5f)); }, 1, 0, -1, kStep, "Layer Intensity", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             // The deltas belong to the level they were recorded on, so an operation after the
             // divide must add nothing to them from the finer mesh. The new intensity is stored
             // without moving that mesh.
             EXPECT_EQ(t.layers[0].shapeDeltas, before.layers[0].shapeDeltas);
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},

        {"bake all leaves the mesh as it showed and removes every layer",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerSetVisible(1, false);
             s.layerRecord(0);
             sculpt(t, 2);
         },
         [](Scene& s) { return s.layerBakeAll(); }, 2, -1, -1, kStep, "Bake All Layers", true,
         [](const State&, const SubTool& sync, const SubTool& t) {
             EXPECT_TRUE(t.layers.empty());
             // A recorded at weight 1 and is baked at its intensity of 0.8, a change of -0.2: a
             // delta of 0.1 pulls the vertex back by 0.02. B is hidden and adds nothing, yet it is
             // removed and counted in the answer of 2.
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[0].shapeDeltas, 0.8f - 1), "positions");
             near(t.mesh().colors, plus(sync.mesh().colors, sync.layers[0].colorDeltas, 0.8f - 1), "colours");
         }},
        {"bake all without layers", nullptr, [](Scene& s) { return s.layerBakeAll(); }, 0, -1, -1, kRefused,
         nullptr, false, nullptr},
    };
    for (const Case& c : cases) runCase(c);
}

TEST(Layers, EveryOperationRefusesWithoutASubtoolOrLayer)
{
    struct Op
    {
        const char* name;
        // A plain function pointer is enough, as these lambdas capture nothing and get the index
        // as an argument.
        int (*call)(Scene&, int32_t n);
        // layerDuplicate answers with the index of the copy, so its refusal has to be -1; for the
        // others 0 stands for refused.
        int refused;
    };
    const Op ops[] = {
        {"record", [](Scene& s, int32_t n) { return int(s.layerRecord(n)); }, 0},
        {"show", [](Scene& s, int32_t n) { return int(s.layerSetVisible(n, false)); }, 0},
        {"intensity", [](Scene& s, int32_t n) { return int(s.layerSetIntensity(n, 0.1f)); }, 0},
        {"move", [](Scene& s, int32_t n) { return int(s.layerMove(n, 1)); }, 0},
        {"rename", [](Scene& s, int32_t n) { return int(s.layerRename(n, "x")); }, 0},
        {"delete", [](Scene& s, int32_t n) { return int(s.layerDelete(n)); }, 0},
        {"merge", [](Scene& s, int32_t n) { return int(s.layerMergeDown(n)); }, 0},
        {"split", [](Scene& s, int32_t n) { return s.layerSplit(n); }, 0},
        {"duplicate", [](Scene& s, int32_t n) { return s.layerDuplicate(n); }, -1},
        {"invert", [](Scene& s, int32_t n) { return int(s.layerInvert(n)); }, 0},
    };
    // With two layers, -1 and 2 lie just outside the stack on either side. Index 0 is a valid
    // layer, so that round tests the other reason to refuse, an active index of 3 in a scene with
    // one subtool. A fresh scene for each pair keeps one call from hiding the effect of another.
    for (const Op& op : ops)
        for (int32_t n : {-1, 2, 0}) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(n));
            Scene s;
            s.reset(bumpy());
            SubTool& t = *s.tools[0];
            twoLayers(s, t);
            s.layerRecord(0);
            sculpt(t, 2);  // pending: a refusal must not sync it
            if (n == 0) s.active = 3;
            // Taken after the pending edit and the change of `active`, so the comparison at the
            // end covers the call alone. An unwanted sync would show up as changed deltas even
            // without an undo step.
            const State before = stateOf(t);
            const uint64_t top = s.topSerial();
            EXPECT_EQ(op.call(s, n), op.refused);
            EXPECT_EQ(s.topSerial(), top);
            EXPECT_TRUE(sameState(stateOf(t), before));
        }
}

TEST(Layers, ApplyLayerSkipsDeltasOfAnotherCount)
{
    Mesh m = bumpy();
    const Mesh before = m;
    SculptLayer L = looseLayer("L", 0, m.positions.size());
    // At weight 2 this adds 1.4, which takes a mask anywhere in 0..1 to the upper limit, so the
    // expected 1.0 holds whatever mask the vertex started with.
    L.maskDeltas.assign(m.positions.size(), 0.7f);
    L.colorDeltas.pop_back();  // holds one colour too few: left alone
    applyLayer(m, L, 2);
    near(m.positions, plus(before.positions, L.shapeDeltas, 2), "positions");
    // The arrays are judged one by one: the short colour array is skipped while shape and mask of
    // the same layer still apply.
    EXPECT_EQ(m.colors, before.colors);
    for (size_t i = 0; i < m.mask.size(); ++i) ASSERT_EQ(m.mask[i], 1.0f) << i;  // held to 1

    // A layer whose colours do not fit is recorded, hidden and shown
    // without its colours ever being read or written.
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    s.layerNew("A");
    // Shortened while the layer records, so the sync inside layerSetVisible meets a colour array
    // that does not match the mesh and has to pass it over.
    t.layers[0].colorDeltas.resize(3);
    sculpt(t, 0);
    ASSERT_TRUE(s.layerSetVisible(0, false));
    EXPECT_EQ(t.layers[0].colorDeltas, std::vector<vec3>(3));
    // Since the paint was not recorded, hiding has no colour deltas to take off; the shape goes
    // back to the fixture all the same.
    EXPECT_NE(t.mesh().colors, fixture().colors);  // the paint stays in the mesh
    near(t.mesh().positions, fixture().positions, "positions");
    ASSERT_TRUE(s.layerInvert(0));
    EXPECT_EQ(t.layers[0].colorDeltas, std::vector<vec3>(3));
}

TEST(Layers, SplitAndDuplicateStopAt999)
{
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    s.layerNew("A");
    sculpt(t, 0, kShape | kPaint);
    s.layerRecord(0);
    // Fills the stack so that splitting layer 0 in two, a net gain of one, lands exactly on the
    // limit of 999.
    t.layers.resize(998);  // inert records above
    EXPECT_EQ(s.layerSplit(0), 2);  // 999 layers: still kept by a project file
    EXPECT_EQ(t.layers.size(), 999u);
    const uint64_t top = s.topSerial();
    EXPECT_EQ(s.layerDuplicate(0), -1);
    EXPECT_EQ(s.layerNew("B"), -1);
    // Without this the split would answer 0 for holding a single kind and prove nothing about the
    // limit. With two kinds it would need a 1000th layer, so the 0 comes from the cap.
    t.layers[1].shapeDeltas = t.layers[0].shapeDeltas;  // "A paint" now holds two kinds
    EXPECT_EQ(s.layerSplit(1), 0);
    EXPECT_EQ(s.topSerial(), top);
    EXPECT_EQ(t.layers.size(), 999u);
}

TEST(Layers, SavedWhileRecordingGoesOnRecordingAfterLoading)
{
    testfiles::TempDir dir("daskolin_layers_");
    Scene a;
    a.reset(bumpy());
    SubTool& t = *a.tools[0];
    a.layerNew("R");
    // Left pending on purpose: no layer operation follows before the save, so saving has to bring
    // this edit into the layer by itself.
    sculpt(t, 0);
    const std::string path = dir / "rec.dskvo";
    std::string err;
    ASSERT_TRUE(a.saveProject(path, err)) << err;

    Scene b;
    ASSERT_TRUE(b.loadProject(path, err)) << err;
    SubTool& u = *b.tools[0];
    ASSERT_EQ(u.recordingLayer, 0);
    EXPECT_EQ(u.layers[0].shapeDeltas, t.layers[0].shapeDeltas);
    // The loaded base matches the loaded mesh, so nothing counts as pending. A base from before
    // the first edit would have it recorded a second time at the next sync.
    EXPECT_EQ(u.recBasePositions, u.mesh().positions);
    sculpt(u, 1);
    b.layerSync(u);
    // Both edits are in the layer: hiding it gives the fixture back.
    ASSERT_TRUE(b.layerSetVisible(0, false));
    // Hiding takes the deltas off at weight 1. An edit missing from the layer would stay in the
    // mesh, and one recorded twice would overshoot the fixture.
    near(u.mesh().positions, fixture().positions, "positions");
    near(u.mesh().colors, fixture().colors, "colours");
}

TEST(Layers, UndoneEditsLeaveNoTraceInTheRecordingLayer)
{
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    s.layerNew("R");
    const std::vector<vec3> zero(t.mesh().positions.size());

    // Undone before the next sync: nothing reaches the layer.
    s.fillColor(vec3(1, 0, 0));
    ASSERT_TRUE(s.undo());
    // Works as a bare sync because 1 is already the layer's intensity. Another value would put a
    // step of its own on the undo stack.
    s.layerSetIntensity(0, 1);  // a sync, no step
    EXPECT_EQ(t.layers[0].colorDeltas, zero);

    // Undone after a sync: the next sync takes it out again.
    s.fillColor(vec3(1, 0, 0));
    s.layerSetVisible(0, true);  // a sync, no step
    EXPECT_NE(t.layers[0].colorDeltas, zero);
    // Undoes the fill, as showing a shown layer left no step on top of it. The layer then holds
    // colour the mesh no longer has, which the sync below has to remove.
    ASSERT_TRUE(s.undo());
    s.layerSync(t);
    // The colour was added to the deltas and taken out again in floats, so a tiny remainder is
    // allowed; the first half, where nothing was recorded, demands exact zeros.
    EXPECT_LT(maxDiff(t.layers[0].colorDeltas, zero), 1e-6f);
}

TEST(Layers, ProjectReaderMakesANonFiniteIntensityInert)
{
    testfiles::TempDir dir("daskolin_layers_");
    Scene a;
    a.reset(bumpy());
    a.layerNew("A");
    sculpt(*a.tools[0], 0);
    a.layerRecord(0);
    // Written into the record directly, since layerSetIntensity refuses NaN. Recording has been
    // stopped, so this is an ordinary shown layer.
    a.tools[0]->layers[0].intensity = std::numeric_limits<float>::quiet_NaN();
    const std::string path = dir / "nan.dskvo";
    std::string err;
    ASSERT_TRUE(a.saveProject(path, err)) << err;
    Scene b;
    ASSERT_TRUE(b.loadProject(path, err)) << err;
    SubTool& u = *b.tools[0];
    ASSERT_EQ(u.layers.size(), 1u);
    EXPECT_EQ(u.layers[0].intensity, 1.0f);
    // Replacing the NaN by 1 is not enough: the reader also makes the layer one that does not fit,
    // so later operations leave the mesh alone.
    EXPECT_FALSE(layer::fits(u, u.layers[0]));
    const std::vector<vec3> loaded = u.mesh().positions;
    ASSERT_TRUE(b.layerSetIntensity(0, 0.5f));
    // The call succeeds and stores the value, yet the mesh must stay exactly as loaded. For a
    // fitting layer, going from 1 to 0.5 would move a vertex with a delta of 0.1 by -0.05.
    EXPECT_EQ(u.mesh().positions, loaded);
}
