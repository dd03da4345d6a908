// Faces grouped by a number each, and the meshes of the groups: what the
// splits of a level into subtools build on.
#include <cstdint>

#include "core/parallel_sort.h"
#include "scene/mask_common.h"

namespace masks {

namespace {

// Runs with at least this many faces are built one at a time, each with
// every thread; smaller ones side by side, one thread each.
constexpr size_t kWideRun = 200000;

}  // namespace

std::vector<FaceRun> faceRuns(const std::vector<int>& values, std::vector<uint64_t>& keys)
{
    const int64_t F = int64_t(values.size());
    keys.resize(values.size());
    // The sign bit flipped, so negative values sort first.
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        keys[size_t(f)] = (uint64_t(uint32_t(values[size_t(f)]) ^ 0x80000000u) << 32) | uint64_t(f);
    parallelSort(keys.begin(), keys.end());
    std::vector<FaceRun> runs;
    for (size_t j = 0; j < keys.size(); ++j)
    {
        const int value = int(uint32_t(keys[j] >> 32) ^ 0x80000000u);
        if (runs.empty() || runs.back().value != value)
            runs.push_back({value, j, 0});
        ++runs.back().count;
    }
    return runs;
}

std::vector<Mesh> buildRuns(const Mesh& src, const std::vector<uint64_t>& keys, const std::vector<FaceRun>& runs,
                            const std::function<int(int, size_t)>& word)
{
    auto build = [&](size_t r, std::vector<int>& map) {
        const FaceRun& run = runs[r];
        Mesh part = subMesh(
            src, run.count, [&](size_t j) { return int(uint32_t(keys[run.first + j])); },
            [&](int f) { return word(f, r); }, map);
        part.topologyChanged();
        return part;
    };
    std::vector<Mesh> parts(runs.size());
    std::vector<int> map(src.vertexCount(), -1);
    std::vector<int> narrow;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        if (runs[r].count >= kWideRun)
            parts[r] = build(r, map);
        else
            narrow.push_back(int(r));
    }
    std::vector<int>().swap(map);
    const int64_t N = int64_t(narrow.size());
#pragma omp parallel if (N > 1)
    {
        // Each thread's own point map, cleared run by run as it is used.
        std::vector<int> own;
#pragma omp for schedule(dynamic, 1)
        for (int64_t j = 0; j < N; ++j)
        {
            if (own.empty())
                own.assign(src.vertexCount(), -1);
            const size_t r = size_t(narrow[size_t(j)]);
            parts[r] = build(r, own);
        }
    }
    return parts;
}

}  // namespace masks
