// Project file benchmarks on one subtool of three levels, the finest 4M quads
// (a 250k-quad sphere divided twice), with colours, mask, creases and stored
// detail: encoding into a discarding sink, a real save next to one plain
// sequential write + fsync of the same bytes, reading into a new subtool list,
// and the whole load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "bench/bench_meshes.h"
#include "scene/project.h"
#include "scene/scene.h"

namespace {

// Gives a level colours, a mask and creases that vary over the surface, all worked out from
// positions and face numbers, so each run encodes the same data.
void paintLevel(Mesh& m)
{
    // Sizes the colour and mask arrays before the threads write into them by index.
    m.ensureAttributes();
    const long V = long(m.positions.size());
#pragma omp parallel for schedule(static)
    // Each pass writes only its own point's entries, so the threads need no lock.
    for (long i = 0; i < V; ++i)
    {
        const vec3 p = m.positions[size_t(i)];
        m.colors[size_t(i)] = vec3(0.5f + 0.5f * p.x, 0.5f + 0.5f * p.y, 0.7f);
        m.mask[size_t(i)] = 0.5f + 0.5f * std::sin(p.z * 11);
    }
    m.creases.assign(m.faces.size(), 0);
    // Faces 0, 97, 194 and so on get the value 5, which makes 2,575 of the 249,696 base faces; the
    // rest stay 0.
    for (size_t f = 0; f < m.creases.size(); f += 97)
        m.creases[f] = 5;
}

Scene& benchScene()
{
    // Made on first use and kept until the process ends, so the benchmarks share one scene and the
    // costly divides run once.
    static Scene* scene = [] {
        auto* s = new Scene();
        Mesh m = benchmesh::bumpySphere(204);  // 249,696 quads
        paintLevel(m);
        m.topologyChanged();
        s->reset(std::move(m));
        // Two divides give three levels: 249,696 quads, then 998,784, then 3,995,136.
        s->divide(true);
        s->divide(true);
        SubTool& t = *s->tools[0];
        for (size_t l = 0; l < t.levels.size(); ++l)
        {
            paintLevel(t.levels[l]);
            // Each level but the finest also gets a stored copy of its state. It is taken after
            // painting, so it matches the level as it now stands. With three levels, l = 0 and l =
            // 1 are filled.
            if (l + 1 < t.levels.size())
                t.levelSync[l] = {t.levels[l].positions, t.levels[l].colors, t.levels[l].mask};
        }
        return s;
    }();
    return *scene;
}

// A folder of this run's files, removed when the program ends.
struct BenchDir
{
    std::string path;
    BenchDir()
    {
        auto d = std::filesystem::temp_directory_path() / ("daskolin_project_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        path = d.string();
    }
    ~BenchDir()
    {
        std::error_code ec;
        // The form with an error code does not throw, which matters in a destructor that runs at
        // program exit.
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& benchDir()
{
    // The folder is made at the first call and removed when this static is destroyed.
    static const BenchDir dir;
    return dir.path;
}

// The saved file, written once per run.
const std::string& benchFile()
{
    static const std::string path = [] {
        std::string p = benchDir() + "/sphere.dskvo", err;
        // The read and load benchmarks can't run without this file, so a failed save ends the
        // program.
        if (!benchScene().saveProject(p, err))
            std::abort();
        return p;
    }();
    return path;
}

void BM_ProjectEncode(benchmark::State& state)
{
    const Scene& s = benchScene();
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        // Reset on each pass, so that after the loop it holds the size of one encoding and not the
        // sum.
        bytes = 0;
        // encode runs only if blockProblem returns an empty string. The sink counts the bytes and
        // drops them, so no disk time is included.
        bool ok = project::blockProblem(s).empty() && project::encode(s, [&bytes](const void*, size_t n) {
                      bytes += n;
                      return true;
                  });
        benchmark::DoNotOptimize(ok);
    }
    state.counters["MB"] = double(bytes) / 1e6;
    // Widened to 64 bits before multiplying, since the total over all passes can exceed 32 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ProjectEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectSave(benchmark::State& state)
{
    Scene& s = benchScene();
    const std::string path = benchDir() + "/save.dskvo";
    std::string err;
    for (auto _ : state)
        if (!s.saveProject(path, err))
            state.SkipWithError(err.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for a save: the same bytes, already in memory, written to a new
// file in one sequential pass and synced.
void BM_ProjectPlainWriteSync(benchmark::State& state)
{
    std::string bytes;
    // Encoded once before the loop, so only writing and syncing are timed.
    project::encode(benchScene(), [&bytes](const void* p, size_t n) {
        bytes.append(static_cast<const char*>(p), n);
        return true;
    });
    const std::string path = benchDir() + "/plain.bin";
    for (auto _ : state)
    {
        std::filesystem::remove(path);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        // write may take fewer bytes than it is given, so the loop goes on from where it stopped.
        // An error or a zero leaves done short, which the check below reports.
        while (fd >= 0 && done < bytes.size())
        {
            ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
            if (w <= 0)
                break;
            done += size_t(w);
        }
        // fsync comes before close, as it needs the open descriptor, and it puts the wait for the
        // disk into the measured time.
        if (fd < 0 || done != bytes.size() || fsync(fd) != 0 || close(fd) != 0)
            state.SkipWithError("plain write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ProjectPlainWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectRead(benchmark::State& state)
{
    const std::string& path = benchFile();
    for (auto _ : state)
    {
        project::Loaded out;
        if (project::read(path, out, false, nullptr) != project::ReadResult::Ok)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.tools.data());
        // The meshes just read are freed off the clock, so only reading is measured.
        state.PauseTiming();
        out.tools.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectLoad(benchmark::State& state)
{
    const std::string& path = benchFile();
    // Kept between passes, so from the second load on the scene already holds the same project
    // when the next load begins.
    static Scene target;
    std::string err;
    for (auto _ : state)
        if (!target.loadProject(path, err))
            state.SkipWithError(err.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
