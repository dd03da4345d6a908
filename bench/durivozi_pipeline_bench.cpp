// The whole DuriVozi remesh on the 1M-triangle bumpy warped sphere, closed and
// with a cap cut off, and Scene::duriVozi end to end: stage times and the
// quality figures of each result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include <omp.h>

#include "bench/bench_meshes.h"
#include "ops/durivozi.h"
#include "ops/mesh_faults.h"
#include "scene/scene.h"
#include "tests/ops/remesh_fixtures.h"

namespace
{

// Takes its mesh by value, so a caller's original stays as it was. The attributes are filled in
// before topologyChanged rebuilds the data derived from the faces.
Mesh prepared(Mesh m)
{
    m.ensureAttributes();
    m.topologyChanged();
    return m;
}

// 1,009,200 triangles; `open` takes off the faces whose centre lies above
// y = 0.8.
const Mesh& scan(bool open)
{
    // The closed sphere is built on the first call whichever variant is asked for, since the cut
    // one starts as a copy of it.
    static const Mesh closed = prepared(benchmesh::warpedSphere(290, true));
    static Mesh cut;
    if (!open)
        return closed;
    // An empty face list doubles as the "not built yet" mark, so the cap is cut off only once and
    // only when an open scan is requested.
    if (cut.faces.empty())
    {
        cut = closed;
        std::vector<Face> kept;
        for (size_t f = 0; f < cut.faces.size(); ++f)
            if (cut.faceCenter(int(f)).y <= 0.8f)
                kept.push_back(cut.faces[f]);
        cut.faces = kept;
        // groups holds one entry per face, so it is resized along with the shortened face list.
        // The copied adjacency still describes the closed sphere until topologyChanged runs.
        cut.groups.assign(kept.size(), 0);
        cut.topologyChanged();
    }
    return cut;
}

// Sets the OpenMP thread count for one scope. saved is initialised before the constructor body
// changes the count, and the destructor puts it back on early returns too, so one benchmark's
// setting doesn't leak into the next.
struct Threads
{
    int saved = omp_get_max_threads();
    explicit Threads(int n) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
};

// Share of points with four neighbours, edges of three or more faces, and
// the mesh check.
void quality(const Mesh& m, benchmark::State& state)
{
    std::map<std::pair<int, int>, int> use;
    for (const Face& f : m.faces)
    {
        const int n = Mesh::cornerCount(f);
        for (int k = 0; k < n; ++k)
        {
            const int a = f[size_t(k)], b = f[size_t((k + 1) % n)];
            // Ordering the two ends gives both directions of an edge the same key, so the count is
            // the number of faces on that edge: 1 on a border, 2 inside a surface, 3 or more where
            // it is non-manifold.
            ++use[{std::min(a, b), std::max(a, b)}];
        }
    }
    std::vector<int> degree(m.positions.size(), 0);
    size_t nonManifold = 0;
    for (const auto& e : use)
    {
        // The map holds each edge once, so a point's degree is its number of distinct neighbours,
        // however many faces share the edges. An inner point of a regular quad grid gets 4.
        ++degree[size_t(e.first.first)];
        ++degree[size_t(e.first.second)];
        nonManifold += e.second >= 3;
    }
    size_t four = 0;
    for (int d : degree)
        four += d == 4;
    // Points that no face uses have degree 0 and still count in the divisor, lowering the share.
    state.counters["fourNbrShare"] = m.positions.empty() ? 0.0 : double(four) / double(m.positions.size());
    state.counters["nonManifoldEdges"] = double(nonManifold);
    // The mesh check: 1 when manifold and clean (holes allowed), and pieces.
    const ops::MeshFaults f = ops::meshFaults(m);
    state.counters["clean"] = f.clean() ? 1 : 0;
    state.counters["pieces"] = double(f.pieces);
}

// Args: open, request in quads, threads.
void BM_DuriVoziPipeline(benchmark::State& state)
{
    // Fetched before the loop, so building the scan is not timed.
    const Mesh& in = scan(state.range(0) != 0);
    flow::Settings st;
    st.polygons = int(state.range(1));
    Threads t(int(state.range(2)));
    flow::Report r;
    flow::StageTimes tm, sum;
    Mesh out;
    for (auto _ : state)
    {
        std::string err;
        out = flow::duriVozi(in, st, &r, &err, &tm);
        // An empty result means the remesh failed. Returning here also leaves out the counters
        // below, which would otherwise describe no mesh.
        if (out.faces.empty())
        {
            state.SkipWithError(err.c_str());
            return;
        }
        // Stage times are summed over the runs and averaged below, while r and out keep only the
        // last run's result.
        sum.reference += tm.reference;
        sum.prePass += tm.prePass;
        sum.ladder += tm.ladder;
        sum.fields += tm.fields;
        sum.extraction += tm.extraction;
        sum.finishing += tm.finishing;
    }
    const double n = double(state.iterations());
    state.counters["s_reference"] = sum.reference / n;
    state.counters["s_prePass"] = sum.prePass / n;
    state.counters["s_ladder"] = sum.ladder / n;
    state.counters["s_fields"] = sum.fields / n;
    state.counters["s_extraction"] = sum.extraction / n;
    state.counters["s_finishing"] = sum.finishing / n;
    state.counters["polygons"] = double(r.polygons);
    // 1.0 means the request was met exactly; 10,200 polygons for a request of 10,000 gives 1.02.
    state.counters["vsRequest"] = double(r.polygons) / double(st.polygons);
    state.counters["quadShare"] = double(r.quads) / double(std::max<uint64_t>(1, r.polygons));
    state.counters["edgeSpread"] = r.edgeSpread;
    state.counters["holesLeft"] = double(out.boundaryLoops().size());
    quality(out, state);
    state.counters["threads"] = double(omp_get_max_threads());
}
// One remesh per repetition, so the three repetitions show the spread between single runs. Wall
// time is used because the work is spread over OpenMP threads.
BENCHMARK(BM_DuriVoziPipeline)
    ->ArgNames({"open", "quads", "threads"})
    ->Args({0, 10000, 8})
    ->Args({0, 10000, 1})
    ->Args({1, 10000, 8})
    ->Args({1, 10000, 1})
    ->Args({0, 50000, 8})
    ->Args({0, 50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

// The box of 12 triangles to 5,000 quads: a small input costs what its
// request costs, not what a large one does.
void BM_DuriVoziTwelveTriangleBox(benchmark::State& state)
{
    // The box is made once outside the loop and only read by the remesh, so every run starts from
    // the same input.
    Mesh box;
    fixture::addBox(box, vec3(-1, -1, -1), vec3(1, 1, 1), true);
    box = fixture::built(box);
    flow::Settings st;
    st.polygons = int(state.range(0));
    Threads t(int(state.range(1)));
    flow::Report r;
    Mesh out;
    for (auto _ : state)
    {
        std::string err;
        out = flow::duriVozi(box, st, &r, &err);
        if (out.faces.empty())
        {
            state.SkipWithError(err.c_str());
            return;
        }
    }
    state.counters["polygons"] = double(r.polygons);
    state.counters["vsRequest"] = double(r.polygons) / double(st.polygons);
    quality(out, state);
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_DuriVoziTwelveTriangleBox)
    ->ArgNames({"quads", "threads"})
    ->Args({5000, 8})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every awkward fixture of under 1,000 faces to 5,000 quads: small inputs
// of every kind, each labelled with its fixture.
void BM_DuriVoziSmallFixture(benchmark::State& state)
{
    // range(0) is an index into this full list, so it names the right fixture only if awkward()
    // returns the same cases in the same order here as at registration.
    static const std::vector<fixture::Case> cases = fixture::awkward();
    const fixture::Case& c = cases[size_t(state.range(0))];
    flow::Settings st;
    st.polygons = 5000;
    Threads t(int(state.range(1)));
    flow::Report r;
    Mesh out;
    for (auto _ : state)
    {
        std::string err;
        out = flow::duriVozi(c.mesh, st, &r, &err);
        if (out.faces.empty())
        {
            state.SkipWithError(err.c_str());
            return;
        }
    }
    state.SetLabel(c.name);
    state.counters["polygons"] = double(r.polygons);
    state.counters["vsRequest"] = double(r.polygons) / double(st.polygons);
    quality(out, state);
}
BENCHMARK(BM_DuriVoziSmallFixture)
    ->ArgNames({"fixture", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        // Runs while the benchmarks are being registered, so the fixtures are built at program
        // start even if a filter leaves this benchmark out. Larger cases are skipped but k still
        // counts them: if case 2 were too large, the arguments would run 0, 1, 3.
        const std::vector<fixture::Case> cases = fixture::awkward();
        for (size_t k = 0; k < cases.size(); ++k)
            if (cases[k].mesh.faces.size() < 1000)
                b->Args({long(k), 8});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Scene::duriVozi on the closed scan to 10,000 quads: the remesh, the undo
// step and the install.
void BM_DuriVoziScene(benchmark::State& state)
{
    Threads t(int(state.range(0)));
    Scene scene;
    // scan returns a const reference, so the shared sphere can't be moved from and stays available
    // to the other benchmarks.
    scene.reset(scan(false));
    flow::Settings st;
    st.polygons = 10000;
    for (auto _ : state)
    {
        std::string err;
        if (!scene.duriVozi(st, nullptr, err))
        {
            state.SkipWithError(err.c_str());
            return;
        }
        state.PauseTiming();
        // Undo brings the scan back, so a further iteration would remesh the same input and not
        // its own output. Clearing both stacks then drops the stored steps, and all of this
        // happens while the timer is paused.
        scene.undo();
        scene.undoStack.clear();
        scene.redoStack.clear();
        state.ResumeTiming();
    }
    state.counters["threads"] = double(omp_get_max_threads());
}
BENCHMARK(BM_DuriVoziScene)
    ->ArgName("threads")
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
