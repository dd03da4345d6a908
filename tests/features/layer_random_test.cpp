// A seeded random run on the bumpy fixture mixing every layer operation
// (with indices in and out of range) with strokes, mask strokes, fills,
// undo and redo. After each action: no layer operation moves the level less
// weight x deltas of its fitting layers (bake all and merging the bottom
// layer move their layers into it, by exactly those layers at their
// intensity); an edit made while a layer records lands, at the next sync,
// in that layer alone; a refusal takes no step; the mask stays in 0..1.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "sculpt/brush.h"
#include "sculpt/stroke.h"
#include "tests/features/layer_fixture.h"

using namespace layertest;

namespace {

// The residual plus `f` x the deltas of L.
Residual withLayer(Residual r, const SculptLayer& L, float f)
{
    r.positions = plus(r.positions, L.shapeDeltas, f);
    if (L.colorDeltas.size() == r.colors.size()) r.colors = plus(r.colors, L.colorDeltas, f);
    return r;
}

void strokeAt(Scene& s, std::mt19937& rng, int kind)
{
    const Mesh& m = s.activeTool()->mesh();
    std::uniform_int_distribution<size_t> point(0, m.positions.size() - 1);
    BrushSettings b;
    b.kind = kind;
    b.radius = 0.35f;
    b.intensity = 0.6f;
    const vec3 a = m.positions[point(rng)], c = m.positions[point(rng)];
    Stroke stroke;
    if (!stroke.beginAt(s, b, a, 1)) return;
    for (int k = 1; k <= 6; ++k) stroke.moveTo(a + (c - a) * (float(k) / 6), 1);
    stroke.end();
}

}  // namespace

TEST(LayerRandom, OperationsKeepTheLevelLessItsLayers)
{
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    std::mt19937 rng(20240607);
    std::uniform_real_distribution<float> unit(0, 1);
    int refusals = 0, steps = 0, recordedEdits = 0;

    for (int round = 0; round < 600; ++round) {
        const int count = int(t.layers.size());
        std::uniform_int_distribution<int> index(-1, count);
        const int n = index(rng);
        const int action = std::uniform_int_distribution<int>(0, 17)(rng);
        SCOPED_TRACE("round " + std::to_string(round) + ", action " + std::to_string(action) + ", layer " +
                     std::to_string(n) + " of " + std::to_string(count));

        const SubTool before = synced(s, t);
        const Residual r0 = residualOf(before);
        const uint64_t top = s.topSerial();
        Residual expected = r0;
        bool layerOp = true, absorbs = false, refused = false;
        switch (action) {
        case 0:
            refused = s.layerNew(unit(rng) < 0.5f ? "" : "L" + std::to_string(round)) < 0;
            break;
        case 1: refused = !s.layerRecord(n); break;
        case 2: refused = !s.layerSetVisible(n, unit(rng) < 0.5f); break;
        case 3: refused = !s.layerSetIntensity(n, -1 + 3 * unit(rng)); break;
        case 4: refused = !s.layerMove(n, unit(rng) < 0.5f ? 1 : -1); break;
        case 5: refused = !s.layerRename(n, unit(rng) < 0.2f ? "" : "R"); break;
        case 6: refused = !s.layerDelete(n); break;
        case 7:
            refused = s.layerBakeAll() == 0;
            absorbs = true;
            for (size_t i = 0; i < before.layers.size(); ++i)
                if (layer::fits(before, before.layers[i]) && before.layers[i].shown)
                    expected = withLayer(expected, before.layers[i], before.layers[i].intensity);
            break;
        case 8:
            refused = !s.layerMergeDown(n);
            if (n == 0 && !refused && layer::fits(before, before.layers[0])) {
                absorbs = true;
                expected = withLayer(expected, before.layers[0], before.layers[0].intensity);
            }
            break;
        case 9: refused = s.layerSplit(n) == 0; break;
        case 10: refused = s.layerDuplicate(n) < 0; break;
        case 11: refused = !s.layerInvert(n); break;
        case 12:
        case 13:
            strokeAt(s, rng, kBrushStandard);
            layerOp = false;
            break;
        case 14:
            strokeAt(s, rng, kBrushMask);
            layerOp = false;
            break;
        case 15:
            s.fillColor(vec3(unit(rng), unit(rng), unit(rng)));
            layerOp = false;
            break;
        case 16:
            s.undo();
            continue;
        default:
            s.redo();
            continue;
        }

        const SubTool after = synced(s, t);
        if (layerOp) {
            if (refused) {
                ++refusals;
                EXPECT_EQ(s.topSerial(), top);
            } else {
                ++steps;
            }
            EXPECT_TRUE(sameResidual(residualOf(after), absorbs ? expected : r0, 1e-4f));
        } else if (before.recordingLayer >= 0) {
            // The edit goes into the recording layer and nowhere else.
            ++recordedEdits;
            EXPECT_EQ(after.recordingLayer, before.recordingLayer);
            EXPECT_TRUE(sameResidual(residualOf(after), r0, 1e-4f));
            for (size_t i = 0; i < after.layers.size(); ++i)
                if (int32_t(i) != before.recordingLayer) {
                    EXPECT_TRUE(sameLayer(after.layers[i], before.layers[i])) << i;
                }
        }
        for (float v : t.mesh().mask) ASSERT_TRUE(v >= 0 && v <= 1) << v;
    }
    // The run reached every kind of answer.
    EXPECT_GT(refusals, 20);
    EXPECT_GT(steps, 100);
    EXPECT_GT(recordedEdits, 20);
}
