// The small bumpy subtool the sculpt-layer tests share, edits made the way a
// tool makes them (straight into the level's arrays), what a subtool's layer
// state is, and the level with its fitting layers taken off.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/prim.h"
#include "features/layers.h"
#include "scene/scene.h"

namespace layertest {

// A closed quad sphere (218 points) with bumps, colours and a mask inside
// 0..1, built (adjacency, normals, BVH).
inline Mesh bumpy()
{
    Mesh m = prim::sphere(1.0f, 6);
    for (vec3& p : m.positions)
        p = p * (1 + 0.08f * std::sin(5 * p.x) * std::cos(4 * p.y + p.z));
    m.ensureAttributes();
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        const vec3 p = m.positions[i];
        m.colors[i] = vec3(0.5f + 0.4f * std::sin(3 * p.x), 0.5f + 0.4f * std::cos(2 * p.y), 0.6f);
        m.mask[i] = float(i % 5) * 0.1f;
    }
    m.topologyChanged();
    return m;
}

// Kinds of edit of sculpt().
constexpr unsigned kShape = 1, kPaint = 2, kMask = 4, kAll = 7;

// An edit of the current level: a bump, a tint and more mask (held to 1) on
// every third point from `seed`, of the kinds asked for.
inline void sculpt(SubTool& t, int seed, unsigned kinds = kAll)
{
    Mesh& m = t.mesh();
    for (size_t i = size_t(seed % 3); i < m.positions.size(); i += 3)
    {
        if (kinds & kShape) m.positions[i] = m.positions[i] * (1 + 0.01f * float(seed + 1));
        if (kinds & kPaint) m.colors[i] = m.colors[i] + vec3(0.05f, -0.03f, 0.02f * float(seed % 4 + 1));
        if (kinds & kMask) m.mask[i] = std::min(1.0f, m.mask[i] + 0.1f);
    }
}

// Everything a layer operation and its undo step touch.
struct State
{
    std::vector<vec3> positions, colors;
    std::vector<float> mask;
    std::vector<SculptLayer> layers;
    int32_t selected = -1, recording = -1;
    std::vector<vec3> basePositions, baseColors;
    std::vector<float> baseMask;
};

inline State stateOf(const SubTool& t)
{
    const Mesh& m = t.mesh();
    return {m.positions, m.colors,          m.mask,           t.layers,          t.selectedLayer,
            t.recordingLayer, t.recBasePositions, t.recBaseColors, t.recBaseMask};
}

inline bool sameLayer(const SculptLayer& a, const SculptLayer& b)
{
    return a.name == b.name && a.intensity == b.intensity && a.shown == b.shown && a.level == b.level &&
           a.shapeDeltas == b.shapeDeltas && a.colorDeltas == b.colorDeltas && a.maskDeltas == b.maskDeltas &&
           a.mddFrames == b.mddFrames && a.mddFrameCount == b.mddFrameCount && a.mddFrame == b.mddFrame;
}

// Exact equality; the base counts only while a layer records.
inline ::testing::AssertionResult sameState(const State& a, const State& b)
{
    if (a.positions != b.positions) return ::testing::AssertionFailure() << "positions differ";
    if (a.colors != b.colors) return ::testing::AssertionFailure() << "colours differ";
    if (a.mask != b.mask) return ::testing::AssertionFailure() << "mask differs";
    if (a.layers.size() != b.layers.size())
        return ::testing::AssertionFailure() << a.layers.size() << " layers against " << b.layers.size();
    for (size_t i = 0; i < a.layers.size(); ++i)
        if (!sameLayer(a.layers[i], b.layers[i])) return ::testing::AssertionFailure() << "layer " << i << " differs";
    if (a.selected != b.selected) return ::testing::AssertionFailure() << "selected " << a.selected << " " << b.selected;
    if (a.recording != b.recording)
        return ::testing::AssertionFailure() << "recording " << a.recording << " " << b.recording;
    if (a.recording >= 0 &&
        (a.basePositions != b.basePositions || a.baseColors != b.baseColors || a.baseMask != b.baseMask))
        return ::testing::AssertionFailure() << "recording base differs";
    return ::testing::AssertionSuccess();
}

// The current level's positions and colours less weight x deltas of every
// layer that fits: what no layer operation changes.
struct Residual
{
    std::vector<vec3> positions, colors;
};

inline Residual residualOf(const SubTool& t)
{
    const Mesh& m = t.mesh();
    Residual r{m.positions, m.colors};
    for (size_t k = 0; k < t.layers.size(); ++k)
    {
        const SculptLayer& L = t.layers[k];
        if (!layer::fits(t, L)) continue;
        const float w = layer::weight(t, int32_t(k));
        for (size_t i = 0; i < r.positions.size(); ++i)
            r.positions[i] = r.positions[i] - L.shapeDeltas[i] * w;
        if (L.colorDeltas.size() == r.colors.size())
            for (size_t i = 0; i < r.colors.size(); ++i)
                r.colors[i] = r.colors[i] - L.colorDeltas[i] * w;
    }
    return r;
}

inline float maxDiff(const std::vector<vec3>& a, const std::vector<vec3>& b)
{
    if (a.size() != b.size()) return INFINITY;
    float d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::max(std::fabs(a[i].x - b[i].x), std::max(std::fabs(a[i].y - b[i].y), std::fabs(a[i].z - b[i].z))));
    return d;
}

inline ::testing::AssertionResult sameResidual(const Residual& a, const Residual& b, float tolerance = 2e-5f)
{
    const float p = maxDiff(a.positions, b.positions), c = maxDiff(a.colors, b.colors);
    if (p <= tolerance && c <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "residual moved: positions " << p << ", colours " << c;
}

// t after the sync a layer operation starts with.
inline SubTool synced(Scene& s, const SubTool& t)
{
    SubTool copy = t;
    s.layerSync(copy);
    return copy;
}

// Two layers made by recording: "A" (intensity 0.8) below "B" (0.5), both
// shown, none recording, B selected.
inline void twoLayers(Scene& s, SubTool& t)
{
    s.layerNew("A");
    sculpt(t, 0);
    s.layerSetIntensity(0, 0.8f);
    s.layerNew("B");
    sculpt(t, 1);
    s.layerSetIntensity(1, 0.5f);
    s.layerRecord(1);
}

// A layer record of `count` points at `level` that the mesh does not hold.
inline SculptLayer looseLayer(const char* name, int level, size_t count)
{
    SculptLayer L;
    L.name = name;
    L.level = level;
    L.shapeDeltas.assign(count, vec3(0.1f, 0, 0));
    L.colorDeltas.assign(count, vec3(0, 0.1f, 0));
    L.maskDeltas.assign(count, 0.1f);
    return L;
}

// What a case expects of the undo stack.
enum Outcome
{
    kRefused,    // nothing changes, not even the sync
    kUnchanged,  // the sync runs, no step
    kStep,       // one step after the sync; undo gives the synced state
    kStepBare,   // one step without a sync; undo gives the state before
};

// One call of a layer operation on the fixture: what it answers, the
// selected and recording layers after, and the undo step. Unless `absorbs`,
// a step leaves the residual (the level less its fitting layers) as it was.
struct Case
{
    const char* what;
    std::function<void(Scene&, SubTool&)> setup;
    std::function<int(Scene&)> act;
    int result;
    int selected, recording;
    Outcome outcome;
    const char* label;
    bool absorbs;
    // Further checks: the state before, the subtool as the sync left it, and after.
    std::function<void(const State& before, const SubTool& synced, const SubTool& after)> check;
};

inline void runCase(const Case& c)
{
    SCOPED_TRACE(c.what);
    Scene s;
    s.reset(bumpy());
    SubTool& t = *s.tools[0];
    if (c.setup) c.setup(s, t);
    const uint64_t top = s.topSerial();
    const size_t depth = s.undoStack.size();
    const State before = stateOf(t);
    const SubTool sync = synced(s, t);

    EXPECT_EQ(c.act(s), c.result);
    EXPECT_EQ(t.selectedLayer, c.selected);
    EXPECT_EQ(t.recordingLayer, c.recording);
    const State after = stateOf(t);
    if (c.outcome == kRefused || c.outcome == kUnchanged)
    {
        EXPECT_EQ(s.topSerial(), top);
        EXPECT_TRUE(sameState(after, c.outcome == kRefused ? before : stateOf(sync)));
    }
    else
    {
        EXPECT_EQ(s.undoStack.size(), depth + 1);
        EXPECT_EQ(s.undoStack.back()->label, c.label);
        if (!c.absorbs) {
            EXPECT_TRUE(sameResidual(residualOf(sync), residualOf(synced(s, t))));
        }
        // Undo and redo bring back mesh, layers, selection, recording and base.
        ASSERT_TRUE(s.undo());
        EXPECT_TRUE(sameState(stateOf(t), c.outcome == kStepBare ? before : stateOf(sync))) << "undo";
        ASSERT_TRUE(s.redo());
        EXPECT_TRUE(sameState(stateOf(t), after)) << "redo";
    }
    if (c.check) c.check(before, sync, t);
}

// positions of a + f x d, point by point.
inline std::vector<vec3> plus(const std::vector<vec3>& a, const std::vector<vec3>& d, float f)
{
    std::vector<vec3> r = a;
    for (size_t i = 0; i < r.size() && i < d.size(); ++i) r[i] = r[i] + d[i] * f;
    return r;
}

}  // namespace layertest
