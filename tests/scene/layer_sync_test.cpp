// Recording into a sculpt layer, and the program-wide change stamp.
#include <gtest/gtest.h>

#include <functional>

#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace {

// A subtool whose current level (a 2 x 2 grid) records into layer 0.
struct Recording
{
    Scene s;
    // Points into s, which owns the subtool, so it is good only while the scene keeps its first
    // subtool.
    SubTool* t = nullptr;
    Recording()
    {
        Mesh m = testmesh::grid(2);
        // Gives the mesh a colour and a mask value per point, which the tests index and the bases
        // below copy.
        m.ensureAttributes();
        s.reset(std::move(m));
        t = s.tools[0].get();
        const size_t V = t->mesh().positions.size();
        SculptLayer L;
        // Starts at z = 1 instead of 0, so a sync that overwrote the layer instead of adding to it
        // would be noticed.
        L.shapeDeltas.assign(V, vec3(0, 0, 1));
        L.colorDeltas.assign(V, vec3());
        L.maskDeltas.assign(V, 0.0f);
        t->layers = {L};
        t->recordingLayer = 0;
        // The bases hold the mesh as of the last sync; what a sync records is the mesh minus
        // these.
        t->recBasePositions = t->mesh().positions;
        t->recBaseColors = t->mesh().colors;
        t->recBaseMask = t->mesh().mask;
    }
};

TEST(LayerSync, AddsTheChangeSinceTheBaseAndRenewsIt)
{
    Recording r;
    Mesh& m = r.t->mesh();
    m.positions[4] = m.positions[4] + vec3(0, 0.5f, 0);
    m.colors[4] = vec3(0.5f, 1, 1);
    m.mask[4] = 0.25f;
    r.s.layerSync(*r.t);
    const SculptLayer& L = r.t->layers[0];
    EXPECT_EQ(r.t->recordingLayer, 0);
    EXPECT_FLOAT_EQ(L.shapeDeltas[4].y, 0.5f);
    EXPECT_FLOAT_EQ(L.shapeDeltas[4].z, 1.0f);
    // Points start at colour 1, so setting 0.5 records 0.5 - 1 = -0.5: deltas are signed.
    EXPECT_FLOAT_EQ(L.colorDeltas[4].x, -0.5f);
    EXPECT_FLOAT_EQ(L.maskDeltas[4], 0.25f);
    EXPECT_FLOAT_EQ(L.shapeDeltas[3].y, 0.0f);
    // The base has caught up with the mesh, which is what keeps the next sync from adding the same
    // change again.
    EXPECT_FLOAT_EQ(r.t->recBasePositions[4].y, m.positions[4].y);
    EXPECT_FLOAT_EQ(r.t->recBaseMask[4], 0.25f);

    // Only the net change since the last sync goes in: a second sync adds nothing.
    r.s.layerSync(*r.t);
    EXPECT_FLOAT_EQ(L.shapeDeltas[4].y, 0.5f);
}

TEST(LayerSync, ColoursAndMaskTakePartOnlyWhenEveryCountFits)
{
    Recording r;
    // Colour loses its base and the mask deltas are one entry short. Each is left out by itself,
    // while the shape still fits and goes on recording.
    r.t->recBaseColors.clear();
    r.t->layers[0].maskDeltas.pop_back();
    Mesh& m = r.t->mesh();
    m.colors[1] = vec3(0, 0, 0);
    m.mask[1] = 1;
    m.positions[1].z = 2;
    r.s.layerSync(*r.t);
    const SculptLayer& L = r.t->layers[0];
    EXPECT_EQ(r.t->recordingLayer, 0);
    // The layer held 1 and the point rose from 0 to 2, which makes 3.
    EXPECT_FLOAT_EQ(L.shapeDeltas[1].z, 3.0f);
    EXPECT_FLOAT_EQ(L.colorDeltas[1].x, 0.0f);
    EXPECT_FLOAT_EQ(L.maskDeltas[1], 0.0f);
    // A skipped channel does not renew its base either, so the change stays pending.
    EXPECT_FLOAT_EQ(r.t->recBaseMask[1], 0.0f);
}

TEST(LayerSync, StopsWhenTheLayerNoLongerFits)
{
    // Each entry spoils one condition: the layer's level, an index past the end, a negative index
    // other than -1, a base that is too short, and a mesh that has grown.
    const std::function<void(SubTool&)> breaks[] = {
        [](SubTool& t) { t.layers[0].level = 1; },
        [](SubTool& t) { t.recordingLayer = 1; },
        [](SubTool& t) { t.recordingLayer = -2; },
        [](SubTool& t) { t.recBasePositions.pop_back(); },
        [](SubTool& t) { t.mesh().positions.push_back(vec3()); },
    };
    for (size_t k = 0; k < std::size(breaks); ++k)
    {
        SCOPED_TRACE(k);
        Recording r;
        // A pending change, made before the break: if the sync recorded it or renewed the base in
        // spite of the mismatch, one of the last two checks would fail.
        r.t->mesh().positions[0].x = 5;
        breaks[k](*r.t);
        r.s.layerSync(*r.t);
        EXPECT_EQ(r.t->recordingLayer, -1);
        EXPECT_FLOAT_EQ(r.t->layers[0].shapeDeltas[0].x, 0.0f);
        EXPECT_FLOAT_EQ(r.t->recBasePositions[0].x, 0.0f);
    }
}

TEST(LayerSync, LargeLevelMatchesPointByPoint)
{
    Scene s;
    Mesh m = testmesh::grid(200);  // above the threshold of the parallel loop
    m.ensureAttributes();
    s.reset(std::move(m));
    SubTool& t = *s.tools[0];
    const size_t V = t.mesh().positions.size();
    SculptLayer L;
    L.shapeDeltas.assign(V, vec3());
    L.colorDeltas.assign(V, vec3());
    L.maskDeltas.assign(V, 0.0f);
    t.layers = {L};
    t.recordingLayer = 0;
    t.recBasePositions = t.mesh().positions;
    t.recBaseColors = t.mesh().colors;
    t.recBaseMask = t.mesh().mask;
    // Neighbouring points get different heights, so a value written to the wrong index shows. The
    // layer starts at 0 and small whole numbers are exact in float, which allows the exact
    // comparison.
    for (size_t i = 0; i < V; ++i)
        t.mesh().positions[i].z = float(i % 7);
    s.layerSync(t);
    for (size_t i = 0; i < V; ++i)
        ASSERT_EQ(t.layers[0].shapeDeltas[i].z, float(i % 7));
}

TEST(NextStamp, CountsUpFromAbove1000)
{
    // The counter is shared by the whole program and other tests may have advanced it, so just a
    // lower bound can be checked for a. The two calls run in order, a first, and b follows
    // directly as long as no other thread takes a stamp in between.
    const int a = Scene::nextStamp(), b = Scene::nextStamp();
    EXPECT_GT(a, 1000);
    EXPECT_EQ(b, a + 1);
}

}  // namespace
