// Mask, derived-mask, visibility and polygroup edits and Split Groups on the
// closed warped cube-sphere of 4M quads (1M for ambient occlusion); every
// figure includes the edit's undo step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/parallel_sort.h"
#include "core/screen_view.h"
#include "scene/scene.h"

namespace {

// A closed bumpy sphere: a cube whose faces are n x n quad grids, lattice
// coordinates warped by tan(pi/4 c), c in [-1, 1], put on the unit sphere,
// points shared along the cube's edges (6 n^2 + 2 points), then scaled by
// r(p) = 1 + 0.060 sin(5x+0.3) sin(4y+1.1) sin(6z+2.0) + 0.025 sin(17x-11y+0.7)
//          + 0.012 sin(29y+23z+1.9) + 0.006 sin(61z-53x+0.4).
Mesh warpedSphere(int n)
{
    // Lattice coordinates run from 0 to n, so L = n + 1 values per axis, and the key writes a
    // point as a three-digit number in base L. With n = 2, (2, 0, 1) becomes (2 * 3 + 0) * 3 + 1 =
    // 19, and 19 / 9, 19 / 3 % 3 and 19 % 3 give 2, 0, 1 back. For n = 816 the largest key is
    // 545,338,512.
    const int64_t L = n + 1;
    auto key = [&](int64_t a, int64_t b, int64_t c) { return uint64_t((a * L + b) * L + c); };
    // Face: normal axis, sign; u and v axes with u x v outward.
    struct Side
    {
        int axis, sign, u, v;
    };
    // The negative sides swap u and v against the positive ones; that keeps u x v outward and with
    // it the winding of the faces.
    const Side sides[6] = {{0, 1, 1, 2}, {0, -1, 2, 1}, {1, 1, 2, 0}, {1, -1, 0, 2}, {2, 1, 0, 1}, {2, -1, 1, 0}};
    // Pins one axis to 0 or n and fills the other two. Working in integers gives a point on a cube
    // edge the same coordinates from both sides, so it can be matched exactly.
    auto lattice = [&](const Side& s, int i, int j, int64_t out[3]) {
        out[s.axis] = s.sign > 0 ? n : 0;
        out[s.u] = i;
        out[s.v] = j;
    };
    // Each side lists its full grid, so edge points appear twice and cube corners three times: n =
    // 1 gives 24 keys, of which 8 are distinct.
    std::vector<uint64_t> keys;
    keys.reserve(size_t(6 * L * L));
    for (const Side& s : sides)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
            {
                int64_t c[3];
                lattice(s, i, j, c);
                keys.push_back(key(c[0], c[1], c[2]));
            }
    // The order is needed twice: unique removes only neighbouring duplicates, and the binary
    // search in `index` relies on it. A point's place in the sorted list becomes its number.
    parallelSort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    Mesh m;
    m.positions.resize(keys.size());
#pragma omp parallel for schedule(static)
    // A pass writes only its own position, so the result doesn't depend on the number of threads.
    for (int64_t k = 0; k < int64_t(keys.size()); ++k)
    {
        const uint64_t kk = keys[size_t(k)];
        const int64_t c[3] = {int64_t(kk / uint64_t(L * L)), int64_t(kk / uint64_t(L) % uint64_t(L)),
                              int64_t(kk % uint64_t(L))};
        // The warp makes equal lattice steps equal angles, which evens out the quads. With n = 4,
        // c = 3 maps to 0.5 and then to tan(pi/8), about 0.414; c = 0 and c = n give -1 and 1.
        double w[3];
        for (int a = 0; a < 3; ++a)
            w[a] = std::tan(M_PI / 4 * (2.0 * double(c[a]) / n - 1));
        // One coordinate is always -1 or 1 up to rounding, so the length is about 1 or more and
        // the division can't meet zero.
        const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        const double x = w[0] / len, y = w[1] / len, z = w[2] / len;
        // The four amplitudes add up to 0.103, so r stays between 0.897 and 1.103 and the surface
        // never reaches the centre.
        const double r = 1 + 0.060 * std::sin(5 * x + 0.3) * std::sin(4 * y + 1.1) * std::sin(6 * z + 2.0) +
                         0.025 * std::sin(17 * x - 11 * y + 0.7) + 0.012 * std::sin(29 * y + 23 * z + 1.9) +
                         0.006 * std::sin(61 * z - 53 * x + 0.4);
        m.positions[size_t(k)] = vec3(float(x * r), float(y * r), float(z * r));
    }
    // Looks up a point's number. The key is certain to be present, since the list was filled from
    // the same lattice function, so the lower bound is an exact hit. It only reads, which lets the
    // parallel loop below call it.
    auto index = [&](const Side& s, int i, int j) {
        int64_t c[3];
        lattice(s, i, j, c);
        return int(std::lower_bound(keys.begin(), keys.end(), key(c[0], c[1], c[2])) - keys.begin());
    };
    // Sized in advance so threads can write by slot: side, then row, then column. With n = 2, side
    // 1, row 0, column 1 lands at (2 + 0) * 2 + 1 = 5. The faces of a side are thus contiguous,
    // and the benchmarks that number groups by face index get compact patches.
    m.faces.resize(size_t(6) * size_t(n) * size_t(n));
    for (int f = 0; f < 6; ++f)
    {
#pragma omp parallel for schedule(static)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                m.faces[(size_t(f) * size_t(n) + size_t(j)) * size_t(n) + size_t(i)] = {
                    index(sides[f], i, j), index(sides[f], i + 1, j), index(sides[f], i + 1, j + 1),
                    index(sides[f], i, j + 1)};
    }
    // Must come after both positions and faces are final.
    m.topologyChanged();
    return m;
}

// One scene per size, built once; n = 816 gives 3,995,136 quads.
Scene& sphereScene(int n)
{
    // Sizes other than 816 share `mid`, so the first of them to be asked for is the one that
    // stays; here that is 408.
    static std::unique_ptr<Scene> big, mid;
    std::unique_ptr<Scene>& s = n == 816 ? big : mid;
    if (!s)
    {
        s = std::make_unique<Scene>();
        s->reset(warpedSphere(n));
    }
    return *s;
}

// The benchmarks that delete faces or split the tool call this again in each pass instead of
// keeping the reference across the edit.
Mesh& level(Scene& s) { return s.activeTool()->mesh(); }

// A soft mask over the upper half.
void halfMask(Scene& s)
{
    Mesh& m = level(s);
    // A ramp: 0 at y = 0 and below, 0.6 at y = 0.2, 1 from y = 1/3 up. It is written straight into
    // the mesh, so no undo step is made.
    for (size_t i = 0; i < m.vertexCount(); ++i)
        m.mask[i] = std::fmin(std::fmax(m.positions[i].y * 3, 0.0f), 1.0f);
}

void clearHidden(Mesh& m)
{
    // A group word carries both the group number and the hidden flag; only the flag is dropped.
    for (int& w : m.groups)
        w &= ~kHiddenBit;
}

// Hides the faces whose first corner lies below y = 0 (about half).
void hideLowerHalf(Mesh& m)
{
    // Setting the bit with OR leaves the group number as it was.
    for (size_t f = 0; f < m.faceCount(); ++f)
        if (m.positions[size_t(m.faces[f][0])].y < 0)
            m.groups[f] |= kHiddenBit;
}

ScreenView frontView()
{
    Camera c;
    c.distance = 4;
    c.yaw = 0.3f;
    c.pitch = 0.2f;
    return screenView(c, 1.6f);
}

// A closed outline with five lobes, its radius varying between 0.20 and 0.30 around the middle of
// the view. x is divided by the same 1.6 that frontView uses, so the shape isn't stretched; change
// the two together. The last point stops one step short of the first instead of repeating it.
std::vector<vec2> lasso(int points)
{
    std::vector<vec2> out;
    for (int k = 0; k < points; ++k)
    {
        const float a = 2 * kPi * float(k) / float(points);
        const float r = 0.25f + 0.05f * std::sin(5 * a);
        out.push_back({0.5f + r * std::cos(a) / 1.6f, 0.5f + r * std::sin(a)});
    }
    return out;
}

// Drops the undo steps but does not undo the edit, so from the second pass on `op` works on its
// own earlier result: Invert flips back and forth, and Blur goes on softening. It therefore suits
// edits that leave the mesh usable for another pass.
template <class Op>
void runEdit(benchmark::State& state, Scene& s, Op op)
{
    for (auto _ : state)
    {
        op(s);
        state.PauseTiming();
        s.undoStack.clear();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(level(s).faceCount());
}

// --- masks ---

// The floor every whole-level mask edit stands on: its step over all points.
void BM_StepOverAllPoints(benchmark::State& state)
{
    Scene& s = sphereScene(816);
    // Builds and pushes a step without changing the mask; the time is that of the bookkeeping
    // alone.
    runEdit(state, s, [](Scene& sc) { sc.pushSparse(sc.sparseAll("Step")); });
}
BENCHMARK(BM_StepOverAllPoints)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_MaskEdit(benchmark::State& state)
{
    Scene& s = sphereScene(816);
    // The library may call this function several times while it settles on a pass count, and the
    // scene is shared, so the starting mask is set here on each call.
    halfMask(s);
    const ScreenView view = frontView();
    const std::vector<vec2> rect = {{0.3f, 0.3f}, {0.7f, 0.3f}, {0.7f, 0.7f}, {0.3f, 0.7f}};
    const std::vector<vec2> ring = lasso(64);
    // The argument picks the edit. A value without a case would never enter the timing loop.
    switch (state.range(0))
    {
    case 0: state.SetLabel("Clear"); runEdit(state, s, [](Scene& sc) { sc.maskClear(); }); break;
    case 1: state.SetLabel("All"); runEdit(state, s, [](Scene& sc) { sc.maskAll(); }); break;
    case 2: state.SetLabel("Invert"); runEdit(state, s, [](Scene& sc) { sc.maskInvert(); }); break;
    case 3: state.SetLabel("Blur"); runEdit(state, s, [](Scene& sc) { sc.maskBlur(); }); break;
    case 4: state.SetLabel("Sharpen"); runEdit(state, s, [](Scene& sc) { sc.maskSharpen(); }); break;
    case 5: state.SetLabel("Grow"); runEdit(state, s, [](Scene& sc) { sc.maskGrow(false); }); break;
    case 6: state.SetLabel("Shrink"); runEdit(state, s, [](Scene& sc) { sc.maskGrow(true); }); break;
    case 7:
        state.SetLabel("Region sphere");
        runEdit(state, s, [](Scene& sc) { sc.maskRegion(true, vec3(0.5f, 0.5f, 0), vec3(), 0.6f, 1); });
        break;
    case 8:
        state.SetLabel("Region box");
        runEdit(state, s, [](Scene& sc) { sc.maskRegion(false, vec3(-0.5f, -0.2f, -1), vec3(0.4f, 0.9f, 1), 0, 1); });
        break;
    case 9:
        state.SetLabel("Rectangle");
        runEdit(state, s, [&](Scene& sc) { benchmark::DoNotOptimize(sc.maskScreen(view, rect, 1, false)); });
        break;
    case 10:
        state.SetLabel("Lasso 64, through");
        runEdit(state, s, [&](Scene& sc) { benchmark::DoNotOptimize(sc.maskScreen(view, ring, 1, true)); });
        break;
    }
    // The edits were not undone, so the ramp is put back for whoever uses the scene next.
    halfMask(s);
}
// The range includes both ends: eleven runs for cases 0 to 10. A new case needs the upper bound
// raised as well.
BENCHMARK(BM_MaskEdit)->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_DerivedMask(benchmark::State& state)
{
    Scene& s = sphereScene(816);
    // Set once per call and not per pass; later passes start from the mask the previous one left.
    halfMask(s);
    switch (state.range(0))
    {
    case 0:
        state.SetLabel("Cavity, blur 1");
        runEdit(state, s, [](Scene& sc) { benchmark::DoNotOptimize(sc.maskByCavity(0.5f, 1)); });
        break;
    case 1:
        state.SetLabel("Peaks and valleys 15 %, range 0.2");
        runEdit(state, s, [](Scene& sc) { benchmark::DoNotOptimize(sc.maskPeaksValleys(0.2f, 0.15f)); });
        break;
    case 2:
        state.SetLabel("Smoothness");
        runEdit(state, s, [](Scene& sc) { benchmark::DoNotOptimize(sc.maskBySmoothness(0.3f, 0)); });
        break;
    case 3:
        state.SetLabel("Hue");
        runEdit(state, s, [](Scene& sc) { benchmark::DoNotOptimize(sc.maskByColor(1)); });
        break;
    case 4:
        state.SetLabel("Features");
        runEdit(state, s, [](Scene& sc) { benchmark::DoNotOptimize(sc.maskByFeatures(true, true)); });
        break;
    case 5:
        state.SetLabel("Adjust, blur 2");
        runEdit(state, s, [](Scene& sc) { benchmark::DoNotOptimize(sc.maskAdjust(2, {0, 0.2f, 0.5f, 1})); });
        break;
    }
    halfMask(s);
}
BENCHMARK(BM_DerivedMask)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_MaskAO1M(benchmark::State& state)
{
    // This is the smaller scene, with 998,784 quads, and it is the only benchmark here that uses
    // it.
    Scene& s = sphereScene(408);
    runEdit(state, s, [](Scene& sc) { benchmark::DoNotOptimize(sc.maskByAO(1, 0.3f, 0.6f)); });
}
BENCHMARK(BM_MaskAO1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// --- visibility ---

void BM_Visibility(benchmark::State& state)
{
    Scene& s = sphereScene(816);
    Mesh& m = level(s);
    halfMask(s);
    // Eight equal runs of 499,392 faces, numbered 1 to 8: the first face gives 0 + 1 and the last
    // gives 7 + 1. Isolating group 3 therefore keeps an eighth of the sphere.
    for (size_t f = 0; f < m.faceCount(); ++f)
        m.groups[f] = int(f * 8 / m.faceCount()) + 1;
    const ScreenView view = frontView();
    const std::vector<vec2> ring = lasso(64);
    const int which = int(state.range(0));
    // Indexed by the same number as the switch below, so the two orders have to agree.
    const char* labels[] = {"Show All",       "Invert",     "Hide Masked", "Isolate Group", "Hide Part (lasso)",
                            "Grow Visible",   "Shrink",     "Grow All",    "Outer Ring",    "Show Unmasked"};
    state.SetLabel(labels[which]);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Visibility is reset before every pass, since the edits are not undone and a second Show
        // All would find nothing to show.
        clearHidden(m);
        // The edits that reveal, grow or invert start with the lower half hidden; the others start
        // with the whole sphere visible.
        if (which == 0 || which == 1 || which == 5 || which == 7 || which == 9)
            hideLowerHalf(m);
        state.ResumeTiming();
        int r = 0;
        switch (which)
        {
        case 0: r = s.showAll(); break;
        case 1: r = s.invertVisible(); break;
        case 2: r = s.hideMasked(true); break;
        case 3: r = s.isolateGroup(3); break;
        case 4: r = s.hideScreen(view, ring, true); break;
        case 5: r = s.visGrow(false); break;
        case 6: r = s.visGrow(true); break;
        case 7: r = s.visGrowAll(); break;
        case 8: r = s.visOuterRing(); break;
        case 9: r = s.showUnmasked(); break;
        }
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        // Nothing was undone, so there are no redo steps to clear here.
        s.undoStack.clear();
        state.ResumeTiming();
    }
    // Returns the shared scene fully visible and with group 0 throughout, as the later benchmarks
    // expect.
    clearHidden(m);
    for (int& w : m.groups)
        w = 0;
}
BENCHMARK(BM_Visibility)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_DeleteHiddenHalf(benchmark::State& state)
{
    Scene& s = sphereScene(816);
    for (auto _ : state)
    {
        state.PauseTiming();
        clearHidden(level(s));
        hideLowerHalf(level(s));
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.deleteHidden());
        state.PauseTiming();
        // Deleting removes faces, so a real undo is needed to get the sphere back, and it has to
        // come before the stack is cleared or the step would be lost.
        s.undo();
        s.undoStack.clear();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    // The faces brought back by the last undo can still carry their hidden bits.
    clearHidden(level(s));
}
BENCHMARK(BM_DeleteHiddenHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// --- polygroups ---

void BM_Groups(benchmark::State& state)
{
    Scene& s = sphereScene(816);
    Mesh& m = level(s);
    // Two of the cases, Group Masked and Groups From Masking, take their selection from this ramp.
    halfMask(s);
    const int which = int(state.range(0));
    const char* labels[] = {"Auto Groups", "Groups by Normals 30", "Group Masked", "Group Front 60",
                            "Merge Similar", "Groups From Masking"};
    state.SetLabel(labels[which]);
    const vec3 dir = frontView().forward;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Zeroing the whole word clears the group number and the hidden flag, so the passes don't
        // build on one another's groups.
        for (int& w : m.groups)
            w = 0;
        state.ResumeTiming();
        int r = 0;
        switch (which)
        {
        case 0: r = s.groupsAuto(); break;
        case 1: r = s.groupsByNormals(30); break;
        case 2: r = s.groupMasked(); break;
        case 3: r = s.groupFront(dir, 60, false); break;
        case 4: r = s.groupsMergeSimilar(); break;
        case 5: r = s.groupsFromMask(0.5f); break;
        }
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        s.undoStack.clear();
        state.ResumeTiming();
    }
    for (int& w : m.groups)
        w = 0;
}
BENCHMARK(BM_Groups)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_SplitGroups(benchmark::State& state)
{
    Scene& s = sphereScene(816);
    const int groups = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        Mesh& m = level(s);
        // Cuts the face list into equal runs: 64 groups get 62,424 faces each, 10,000 groups get
        // 399 or 400. The product reaches about 4.0e10, beyond 32 bits, hence the 64-bit casts.
        for (size_t f = 0; f < m.faceCount(); ++f)
            m.groups[f] = int(uint64_t(f) * uint64_t(groups) / m.faceCount()) + 1;
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.splitGroups());
        state.PauseTiming();
        // Joins the parts again before the steps are dropped; the next pass has to split one whole
        // sphere, not a piece of it.
        s.undo();
        s.undoStack.clear();
        s.redoStack.clear();
        state.ResumeTiming();
    }
    for (int& w : level(s).groups)
        w = 0;
}
// A few large groups against many small ones, to show how the cost grows with the number of parts
// at the same face count.
BENCHMARK(BM_SplitGroups)->Arg(64)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
