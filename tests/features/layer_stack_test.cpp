// Layer stack edits: merge down, split, duplicate and invert, each with its
// answer, selection and recording afterwards and its one undo step.
#include <gtest/gtest.h>

#include "tests/features/layer_fixture.h"

using namespace layertest;

namespace {

// Tolerance for meshes and deltas reached by another order of float additions than the expected
// value; 2e-5 absorbs that rounding. Where an operation must not write an array at all, the checks
// use EXPECT_EQ instead, so do not loosen those to this.
void near(const std::vector<vec3>& a, const std::vector<vec3>& b, const char* what)
{
    EXPECT_LT(maxDiff(a, b), 2e-5f) << what;
}

std::vector<std::string> namesOf(const SubTool& t)
{
    std::vector<std::string> names;
    for (const SculptLayer& L : t.layers) names.push_back(L.name);
    return names;
}

// A layer "A" holding only the kinds asked for, not recording.
void kindsLayer(Scene& s, SubTool& t, unsigned kinds)
{
    // Needs an empty stack: layerNew appends the layer and starts recording into it, so sculpt
    // lands in "A" at index 0. The layerRecord(0) that follows is a toggle and stops the
    // recording, leaving "A" shown at intensity 1. With a layer already there, index 0 would be
    // the wrong one.
    s.layerNew("A");
    sculpt(t, 0, kinds);
    s.layerRecord(0);
}

}  // namespace

TEST(LayerStack, Operations)
{
    using V = std::vector<std::string>;
    // After the operation come its answer, the selected layer, the recording layer (-1 for none),
    // the kind of outcome, the step's name and a flag, true here just where layer 0 merges and its
    // deltas stay in the mesh. In the checks `before` is the state ahead of the operation and
    // `sync` the subtool after a sync, so what the operation itself moved is measured from `sync`.
    const Case cases[] = {
        {"merging 0.5 into 0.8 leaves one layer at 1 holding both; the mesh stays", twoLayers,
         [](Scene& s) { return int(s.layerMergeDown(1)); }, 1, 0, -1, kStep, "Merge Layer Down", false,
         [](const State& before, const SubTool& sync, const SubTool& t) {
             // ASSERT leaves the check at once, so the indexing below cannot run past a stack of
             // the wrong size.
             ASSERT_EQ(namesOf(t), V{"A"});
             EXPECT_EQ(t.layers[0].intensity, 1.0f);
             const SculptLayer &A = sync.layers[0], &B = sync.layers[1];
             // The old intensities are multiplied into the merged deltas, which is why the result
             // has to stand at 1. A delta of 0.1 in A and 0.2 in B gives 0.8 x 0.1 + 0.5 x 0.2 =
             // 0.18, just what the two layers showed before.
             std::vector<vec3> want = plus(std::vector<vec3>(A.shapeDeltas.size()), A.shapeDeltas, 0.8f);
             near(t.layers[0].shapeDeltas, plus(want, B.shapeDeltas, 0.5f), "shape");
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},
        {"merging the hidden bottom layer puts it into the mesh at its intensity",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerSetVisible(0, false);
         },
         [](Scene& s) { return int(s.layerMergeDown(0)); }, 1, 0, -1, kStep, "Merge Layer Down", true,
         [](const State&, const SubTool& sync, const SubTool& t) {
             ASSERT_EQ(namesOf(t), V{"B"});
             // Hidden does not mean dropped here: the bottom layer goes in at its stored 0.8, so a
             // delta of 0.1 moves the vertex by 0.08. B is already part of the synced mesh and
             // must not be added again.
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[0].shapeDeltas, 0.8f), "positions");
         }},
        {"merging a layer of another level drops it and sets the one below to 1",
         [](Scene& s, SubTool& t) {
             kindsLayer(s, t, kAll);
             s.layerSetIntensity(0, 0.8f);
             s.layerSetVisible(0, false);
             // Pushed straight into the stack, which takes no undo step. Its level of 1 against
             // the mesh's 0 sets it apart.
             t.layers.push_back(looseLayer("Other", 1, t.mesh().positions.size()));
         },
         [](Scene& s) { return int(s.layerMergeDown(1)); }, 1, 0, -1, kStep, "Merge Layer Down", false,
         [](const State& before, const SubTool& sync, const SubTool& t) {
             ASSERT_EQ(namesOf(t), V{"A"});
             EXPECT_TRUE(t.layers[0].shown);
             EXPECT_EQ(t.layers[0].intensity, 1.0f);
             // Exact equality rules out two things: that the deltas of "Other" were added, and
             // that A's own were scaled by 0.8. Since they stay unscaled while the intensity
             // becomes 1, A returns stronger than it was before it was hidden.
             EXPECT_EQ(t.layers[0].shapeDeltas, before.layers[0].shapeDeltas);
             // A shows again, at weight 1.
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[0].shapeDeltas, 1), "positions");
         }},
        {"merging the recording layer ends recording",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             // The sculpting after this call is still pending when the merge starts, so it belongs
             // to B and has to reach B's deltas before they are merged.
             s.layerRecord(1);
             sculpt(t, 2);
         },
         [](Scene& s) { return int(s.layerMergeDown(1)); }, 1, 0, -1, kStep, "Merge Layer Down", false, nullptr},
        {"merging into the recording layer keeps it recording",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             // A records, so the merged layer must go on with a fresh base. The check wants
             // recBasePositions equal to the mesh: any difference left there would be taken for a
             // new edit at the next sync.
             s.layerRecord(0);
             sculpt(t, 2);
         },
         [](Scene& s) { return int(s.layerMergeDown(1)); }, 1, 0, 0, kStep, "Merge Layer Down", false,
         [](const State&, const SubTool&, const SubTool& t) { EXPECT_EQ(t.recBasePositions, t.mesh().positions); }},
        {"merging the only layer", [](Scene& s, SubTool& t) { kindsLayer(s, t, kAll); },
         [](Scene& s) { return int(s.layerMergeDown(0)); }, 1, -1, -1, kStep, "Merge Layer Down", true,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_TRUE(t.layers.empty());
             // The layer was shown at 1, so the mesh already holds its deltas in full. Merging it
             // down drops the record and has nothing to move.
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},

        {"splitting a layer of one kind takes no step", [](Scene& s, SubTool& t) { kindsLayer(s, t, kShape); },
         [](Scene& s) { return s.layerSplit(0); }, 0, 0, -1, kUnchanged, nullptr, false, nullptr},
        {"splitting shape and paint makes two layers in place; the mesh stays",
         [](Scene& s, SubTool& t) {
             kindsLayer(s, t, kShape | kPaint);
             s.layerSetIntensity(0, 0.8f);
             // B sits above so that the check can tell parts inserted in place of A from parts
             // appended at the end of the stack.
             s.layerNew("B");
             sculpt(t, 1);
             s.layerRecord(1);
         },
         [](Scene& s) { return s.layerSplit(0); }, 2, 0, -1, kStep, "Split Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             // The extra parentheses keep the commas in the braces from being read as further
             // macro arguments.
             EXPECT_EQ(namesOf(t), (V{"A shape", "A paint", "B"}));
             // Both parts take over the 0.8 and keep raw deltas, so their sum is what A showed and
             // the mesh needs no write. The paint part still has a full-length shape array, filled
             // with zeros.
             EXPECT_EQ(t.layers[1].intensity, 0.8f);
             EXPECT_EQ(t.layers[0].shapeDeltas, before.layers[0].shapeDeltas);
             EXPECT_EQ(t.layers[1].colorDeltas, before.layers[0].colorDeltas);
             EXPECT_EQ(t.layers[1].shapeDeltas, std::vector<vec3>(t.mesh().positions.size()));
             EXPECT_EQ(t.mesh().positions, before.positions);
             EXPECT_EQ(t.mesh().colors, before.colors);
         }},
        {"splitting makes no layer for a kind the layer does not hold",
         [](Scene& s, SubTool& t) { kindsLayer(s, t, kShape | kMask); }, [](Scene& s) { return s.layerSplit(0); }, 2,
         0, -1, kStep, "Split Layer", false,
         [](const State&, const SubTool&, const SubTool& t) { EXPECT_EQ(namesOf(t), (V{"A shape", "A mask"})); }},
        {"splitting the recording layer at 0.5: the shape part records, the others show at 0.5",
         [](Scene& s, SubTool& t) {
             s.layerNew("A");
             s.layerSetIntensity(0, 0.5f);
             sculpt(t, 0);
         },
         [](Scene& s) { return s.layerSplit(0); }, 3, 0, 0, kStep, "Split Layer", false,
         [](const State&, const SubTool& sync, const SubTool& t) {
             // While recording, the layer showed at weight 1; its paint part no longer records and
             // falls to 0.5. The factor is 0.5 - 1 = -0.5, so a colour delta of 0.2 now shows as
             // 0.1.
             near(t.mesh().colors, plus(sync.mesh().colors, sync.layers[0].colorDeltas, -0.5f), "colours");
             // The base has to follow that drop, or the next sync would record it as an edit.
             EXPECT_EQ(t.recBaseColors, t.mesh().colors);
         }},
        {"splitting below the recording layer moves its index up",
         [](Scene& s, SubTool& t) {
             kindsLayer(s, t, kAll);
             // B records at index 1. Three parts take the place of one layer, so it ends up at 1 +
             // 2 = 3.
             s.layerNew("B");
         },
         [](Scene& s) { return s.layerSplit(0); }, 3, 0, 3, kStep, "Split Layer", false, nullptr},

        {"duplicating a shown layer doubles its effect", twoLayers, [](Scene& s) { return s.layerDuplicate(0); }, 1,
         1, -1, kStep, "Duplicate Layer", false,
         [](const State&, const SubTool& sync, const SubTool& t) {
             EXPECT_EQ(namesOf(t), (V{"A", "A copy", "B"}));
             // The copy lands right above its source and takes its 0.8 too, so the mesh gains the
             // deltas at 0.8 a second time.
             near(t.mesh().positions, plus(sync.mesh().positions, sync.layers[0].shapeDeltas, 0.8f), "positions");
         }},
        {"duplicating a hidden layer leaves the mesh",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerSetVisible(0, false);
         },
         [](Scene& s) { return s.layerDuplicate(0); }, 1, 1, -1, kStep, "Duplicate Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_EQ(t.mesh().positions, before.positions);
         }},
        {"the copy of the recording layer shows at its intensity and does not record",
         [](Scene& s, SubTool& t) {
             // A has to be synced before it is copied, as its sculpting is pending. The selection
             // goes to the copy at 1 while recording stays at 0.
             s.layerNew("A");
             s.layerSetIntensity(0, 0.5f);
             sculpt(t, 0);
         },
         [](Scene& s) { return s.layerDuplicate(0); }, 1, 1, 0, kStep, "Duplicate Layer", false, nullptr},
        {"the copy of an MDD layer is a plain layer",
         [](Scene& s, SubTool& t) {
             kindsLayer(s, t, kShape);
             t.layers[0].mddFrameCount = 2;
             // Two frames of one vector per vertex, end to end. They stay with the source; the
             // copy must come out without frames.
             t.layers[0].mddFrames.assign(2 * t.mesh().positions.size(), vec3(0, 0.1f, 0));
         },
         [](Scene& s) { return s.layerDuplicate(0); }, 1, 1, -1, kStep, "Duplicate Layer", false,
         [](const State&, const SubTool&, const SubTool& t) {
             EXPECT_EQ(t.layers[1].mddFrameCount, 0);
             EXPECT_TRUE(t.layers[1].mddFrames.empty());
             EXPECT_EQ(t.layers[0].mddFrameCount, 2);
         }},
        {"duplicating below the recording layer moves its index up",
         [](Scene& s, SubTool& t) {
             twoLayers(s, t);
             s.layerRecord(1);
         },
         [](Scene& s) { return s.layerDuplicate(0); }, 1, 1, 2, kStep, "Duplicate Layer", false, nullptr},

        {"inverting a shown layer at 1 moves the mesh by -2 x its deltas",
         [](Scene& s, SubTool& t) { kindsLayer(s, t, kShape | kPaint); },
         [](Scene& s) { return int(s.layerInvert(0)); }, 1, 0, -1, kStep, "Invert Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             // The mesh holds +1 x the deltas and has to hold -1 x them, hence -2. With a delta of
             // 0.1, a vertex at 1.0 has its base at 0.9 and goes to 0.8.
             near(t.mesh().positions, plus(before.positions, before.layers[0].shapeDeltas, -2), "positions");
             near(t.mesh().colors, plus(before.colors, before.layers[0].colorDeltas, -2), "colours");
             EXPECT_EQ(t.layers[0].shapeDeltas, plus(std::vector<vec3>(t.mesh().positions.size()),
                                                     before.layers[0].shapeDeltas, -1));
         }},
        {"inverting a layer of another level changes only its deltas",
         [](Scene& s, SubTool& t) {
             kindsLayer(s, t, kAll);
             // The divide puts the mesh on another level, so the layer's deltas can be negated but
             // must not be applied to it.
             s.divide(true);
         },
         [](Scene& s) { return int(s.layerInvert(0)); }, 1, 0, -1, kStep, "Invert Layer", false,
         [](const State& before, const SubTool&, const SubTool& t) {
             EXPECT_EQ(t.mesh().positions, before.positions);
             EXPECT_EQ(t.layers[0].maskDeltas[0], -before.layers[0].maskDeltas[0]);
         }},
    };
    for (const Case& c : cases) runCase(c);
}

TEST(LayerStack, InvertingTwiceGivesTheDeltasBack)
{
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    kindsLayer(s, t, kAll);
    const State before = stateOf(t);
    ASSERT_TRUE(s.layerInvert(0));
    ASSERT_TRUE(s.layerInvert(0));
    // Negating a float twice is exact, so the deltas are held to sameLayer, while the mesh was
    // moved by -2 and then +2 x the deltas and may have rounded. The mask is not compared: it is
    // held to 0..1, so 0.7 less 1.4 stops at 0, and 1.4 more then stops at 1 instead of coming
    // back to 0.7.
    EXPECT_TRUE(sameLayer(t.layers[0], before.layers[0]));
    EXPECT_LT(maxDiff(t.mesh().positions, before.positions), 2e-5f);
    EXPECT_LT(maxDiff(t.mesh().colors, before.colors), 2e-5f);
}
