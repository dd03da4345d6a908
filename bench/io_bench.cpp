// Mesh file benchmarks: load and save of a 1M-quad OBJ and binary PLY and of a
// 2M-triangle binary STL (with the weld of equal corners), and an OBJ polygon
// line of millions of corners.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/io.h"
#include "core/io_util.h"

namespace {

// 1000 x 1000 quads on a wavy sheet, coloured, so numbers use all their digits.
const Mesh& sheet1M()
{
    // Built on the first call and shared by the load, read, save and rebuild benchmarks. Callers
    // fetch it, or the file made from it, before their timed loop, so building it is not measured.
    static Mesh m = [] {
        const int n = 1000;
        Mesh s;
        // 1000 quads a side need 1001 points a side, so 1,002,001 points in all.
        s.positions.reserve(size_t(n + 1) * (n + 1));
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
            {
                // Maps 0..1000 to -1..1: i = 0 gives -1, 500 gives 0 and 1000 gives 1.
                float x = float(i) / n * 2 - 1, y = float(j) / n * 2 - 1;
                s.addVertex(vec3(x, y, 0.05f * std::sin(x * 17) * std::cos(y * 13)));
                s.colors.push_back(vec3(0.5f + 0.5f * x, 0.5f + 0.5f * y, 0.7f));
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                // Points lie row by row, 1001 to a row. For i = 0, j = 1, a is 1001 and the
                // corners are 1001, 1002, 2003, 2002, going round the quad.
                int a = j * (n + 1) + i;
                s.addFace(a, a + 1, a + n + 2, a + n + 1, 0);
            }
        // Must follow the last addFace, since adjacency, normals and BVH are built from the
        // finished faces.
        s.topologyChanged();
        return s;
    }();
    return m;
}

// The process id in the folder name keeps two runs at the same time from overwriting each other's
// files. The folder is made once, on the first call.
std::string benchPath(const char* ext)
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("daskolin_io_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return (dir / (std::string("sheet.") + ext)).string();
}

// The file, written once per run.
const std::string& benchFile(const char* ext)
{
    static std::string files[3];
    // The first letter alone picks the slot: o is 0, p is 1, anything else is 2.
    std::string& f = files[ext[0] == 'o' ? 0 : ext[0] == 'p' ? 1 : 2];
    if (f.empty())
    {
        // An empty slot means not written yet. A failed save empties it again, so the next call
        // retries and the caller gets an empty path.
        f = benchPath(ext);
        std::string msg;
        if (!io::saveAny(f, sheet1M(), msg))
            f.clear();
    }
    return f;
}

void loadBench(benchmark::State& state, const char* ext)
{
    // Fetched before the loop, so writing the file on first use is not timed.
    const std::string& path = benchFile(ext);
    for (auto _ : state)
    {
        // A new mesh each pass, so allocating and freeing its arrays is part of the measured time.
        Mesh m;
        std::string msg;
        if (!io::loadAny(path, m, msg))
            state.SkipWithError(msg.c_str());
        benchmark::DoNotOptimize(m.positions.data());
    }
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

// The file reading alone, without the rebuild of adjacency, normals and BVH.
void readBench(benchmark::State& state, const char* ext)
{
    const std::string& path = benchFile(ext);
    for (auto _ : state)
    {
        io::ReadMesh r;
        std::string msg;
        // Picks the reader by the same first letter as benchFile, so the two must stay in step
        // when a format is added.
        bool ok = ext[0] == 'o' ? io::readOBJ(path, r, msg) : ext[0] == 'p' ? io::readPLY(path, r, msg) : io::readSTL(path, r, msg);
        if (!ok)
            state.SkipWithError(msg.c_str());
        benchmark::DoNotOptimize(r.positions.data());
    }
}

void saveBench(benchmark::State& state, const char* ext)
{
    const Mesh& m = sheet1M();
    // Gives names such as sheet.obj.out.obj: the extension stays last, and the file that the load
    // and read benchmarks share is not overwritten or removed.
    const std::string path = benchPath(ext) + ".out." + ext;
    for (auto _ : state)
    {
        std::string msg;
        if (!io::saveAny(path, m, msg))
            state.SkipWithError(msg.c_str());
    }
    std::filesystem::remove(path);
}

void BM_LoadOBJ1M(benchmark::State& s) { loadBench(s, "obj"); }
void BM_LoadPLY1M(benchmark::State& s) { loadBench(s, "ply"); }
void BM_LoadSTL2MTriangles(benchmark::State& s) { loadBench(s, "stl"); }
void BM_ReadOBJ1M(benchmark::State& s) { readBench(s, "obj"); }
void BM_ReadPLY1M(benchmark::State& s) { readBench(s, "ply"); }
void BM_ReadSTL2MTriangles(benchmark::State& s) { readBench(s, "stl"); }
void BM_SaveOBJ1M(benchmark::State& s) { saveBench(s, "obj"); }
void BM_SavePLY1M(benchmark::State& s) { saveBench(s, "ply"); }
void BM_SaveSTL2MTriangles(benchmark::State& s) { saveBench(s, "stl"); }

// The part of every load that builds adjacency, normals and BVH.
void BM_TopologyChanged1M(benchmark::State& state)
{
    // A copy, because topologyChanged modifies the mesh and the shared sheet is const.
    Mesh m = sheet1M();
    for (auto _ : state)
    {
        m.topologyChanged();
        benchmark::DoNotOptimize(m.normals.data());
    }
}

// A 10 MB file whose one polygon line has 5 million corners going round
// four points: read in one pass over the corners, it gives one quad.
void BM_LoadOBJLongRepeatingLine(benchmark::State& state)
{
    const std::string path = benchPath("round.obj");
    {
        // The inner block frees this 10 MB string before timing starts.
        std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf";
        // 1,250,000 rounds of 4 corners make 5 million, at 8 bytes a round.
        for (int i = 0; i < 1250000; ++i)
            text += " 1 2 3 4";
        text += "\n";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size())
            state.SkipWithError("cannot write the file");
        // Closing flushes the buffered text, so it must come before the first load.
        if (f)
            std::fclose(f);
    }
    for (auto _ : state)
    {
        Mesh m;
        std::string msg;
        if (!io::loadAny(path, m, msg))
            state.SkipWithError(msg.c_str());
        benchmark::DoNotOptimize(m.faces.data());
        state.counters["faces"] = double(m.faces.size());
    }
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
    // Only after file_size has read the length.
    std::filesystem::remove(path);
}

// Wall time rather than the main thread's processor time, so waiting on the disk and work on other
// threads count too.
BENCHMARK(BM_LoadOBJLongRepeatingLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadOBJ1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPLY1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSTL2MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOBJ1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPLY1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSTL2MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOBJ1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePLY1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSTL2MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TopologyChanged1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
