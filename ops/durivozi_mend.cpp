// The last mend of the DuriVozi result: whatever the stages before left of
// points on points, folded or stacked faces, pinches, stray pieces and holes
// is mended until the result is manifold and clean, and closed where the
// input is; and the weld of an input's points at equal positions.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ops/durivozi.h"
#include "ops/mesh_faults.h"
#include "ops/weld.h"

namespace flow
{
namespace
{
int rootOf(std::vector<int>& up, int i)
{
    while (up[size_t(i)] != i)
    {
        up[size_t(i)] = up[size_t(up[size_t(i)])];
        i = up[size_t(i)];
    }
    return i;
}

// Renames every face's corners through `to` (a point's surviving point);
// corners that repeat in a row go, a face left naming a point twice or with
// fewer than three corners goes. Returns the faces dropped.
int renameCorners(Mesh& m, const std::vector<int>& to)
{
    std::vector<uint8_t> keep(m.faces.size(), 1);
    int dropped = 0;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        int out[4], k = 0;
        for (int i = 0; i < n; ++i)
        {
            const int v = to[size_t(c[size_t(i)])];
            if (k == 0 || out[k - 1] != v)
                out[k++] = v;
        }
        while (k > 1 && out[0] == out[k - 1])
            --k;
        bool ok = k >= 3;
        for (int i = 0; ok && i < k; ++i)
            for (int j = i + 1; j < k; ++j)
                ok = ok && out[i] != out[j];
        if (!ok)
        {
            keep[f] = 0;
            ++dropped;
            continue;
        }
        c = {out[0], out[1], out[2], k == 4 ? out[3] : -1};
    }
    if (dropped)
        keepFaces(m, keep);
    return dropped;
}

// Points nearer each other than `eps` become one, the one of lowest index.
// Returns the points merged away.
int mergeNearPoints(Mesh& m, float eps)
{
    const size_t V = m.positions.size();
    if (V == 0 || !(eps > 0))
        return 0;
    auto cell = [eps](float x) { return int64_t(std::floor(double(x) / double(eps))); };
    auto key = [](int64_t i, int64_t j, int64_t k) {
        return uint64_t(i * 73856093) ^ uint64_t(j * 19349663) ^ uint64_t(k * 83492791);
    };
    std::unordered_map<uint64_t, std::vector<int>> grid;
    grid.reserve(V);
    for (size_t v = 0; v < V; ++v)
    {
        const vec3 p = m.positions[v];
        grid[key(cell(p.x), cell(p.y), cell(p.z))].push_back(int(v));
    }
    std::vector<int> up(V);
    for (size_t v = 0; v < V; ++v)
        up[v] = int(v);
    const float eps2 = eps * eps;
    int merged = 0;
    for (size_t v = 0; v < V; ++v)
    {
        const vec3 p = m.positions[v];
        const int64_t ci = cell(p.x), cj = cell(p.y), ck = cell(p.z);
        for (int64_t di = -1; di <= 1; ++di)
            for (int64_t dj = -1; dj <= 1; ++dj)
                for (int64_t dk = -1; dk <= 1; ++dk)
                {
                    const auto it = grid.find(key(ci + di, cj + dj, ck + dk));
                    if (it == grid.end())
                        continue;
                    for (int w : it->second)
                    {
                        if (size_t(w) <= v || length2(m.positions[size_t(w)] - p) >= eps2)
                            continue;
                        const int a = rootOf(up, int(v)), b = rootOf(up, w);
                        if (a != b)
                        {
                            up[size_t(std::max(a, b))] = std::min(a, b);
                            ++merged;
                        }
                    }
                }
    }
    if (merged == 0)
        return 0;
    for (size_t v = 0; v < V; ++v)
        up[v] = rootOf(up, int(v));
    renameCorners(m, up);
    return merged;
}

// Keeps, for every piece of the reference, the largest piece of `m` (by
// faces) that lies on it: a piece lies on the reference piece most of its
// sampled face centres are nearest to. Returns the faces dropped.
int keepOnePiecePerPiece(Mesh& m, const Mesh& reference, const std::vector<int>& referencePiece)
{
    const std::vector<int> piece = ops::facePieces(m);
    int count = 0;
    for (int p : piece)
        count = std::max(count, p + 1);
    if (count <= 1)
        return 0;
    std::vector<std::vector<int>> faces;
    faces.resize(size_t(count));
    for (size_t f = 0; f < piece.size(); ++f)
        if (piece[f] >= 0)
            faces[size_t(piece[f])].push_back(int(f));
    // Per piece: the reference piece it lies on (-1 when none is found).
    std::vector<int> on;
    on.assign(size_t(count), -1);
    for (int p = 0; p < count; ++p)
    {
        std::unordered_map<int, int> votes;
        const std::vector<int>& list = faces[size_t(p)];
        const size_t step = std::max<size_t>(1, list.size() / 8);
        for (size_t i = 0; i < list.size(); i += step)
        {
            int face = -1;
            reference.closestPoint(m.faceCenter(list[i]), nullptr, &face);
            if (face >= 0 && size_t(face) < referencePiece.size())
                ++votes[referencePiece[size_t(face)]];
        }
        int best = 0;
        for (const auto& v : votes)
            if (v.second > best || (v.second == best && v.first < on[size_t(p)]))
            {
                best = v.second;
                on[size_t(p)] = v.first;
            }
    }
    // The largest piece on each reference piece stays (the first on ties).
    std::unordered_map<int, int> largest;
    for (int p = 0; p < count; ++p)
    {
        auto it = largest.find(on[size_t(p)]);
        if (it == largest.end() || faces[size_t(p)].size() > faces[size_t(it->second)].size())
            largest[on[size_t(p)]] = p;
    }
    std::vector<uint8_t> keep(m.faces.size(), 1);
    int dropped = 0;
    for (size_t f = 0; f < piece.size(); ++f)
        if (piece[f] >= 0 && largest[on[size_t(piece[f])]] != piece[f])
        {
            keep[f] = 0;
            ++dropped;
        }
    if (dropped)
        keepFaces(m, keep);
    return dropped;
}

}  // namespace

void weldEqualPoints(Mesh& m)
{
    std::vector<int> newIndex, kept;
    ops::weldEqualMap(m.positions, newIndex, kept);
    // Each point's first point at its position.
    std::vector<int> to(newIndex.size());
    for (size_t v = 0; v < to.size(); ++v)
        to[v] = kept[size_t(newIndex[v])];
    renameCorners(m, to);
}

bool resultSound(const Mesh& R, bool closed)
{
    const ops::MeshFaults f = ops::meshFaults(R);
    return closed ? f.sound() : f.clean();
}

int mendResult(Mesh& R, const Mesh& reference, const std::vector<int>& referencePiece, float s, bool closed)
{
    int changes = 0;
    for (int round = 0; round < 4; ++round)
    {
        R.ensureAttributes();
        changes += keepOnePiecePerPiece(R, reference, referencePiece);
        if (resultSound(R, closed))
            break;
        // Points on points (a folded quad has two corners on one spot).
        changes += mergeNearPoints(R, 1e-4f * s);
        // Faces without area, stacked, or on edges of more than two faces or
        // of two running one way.
        const std::vector<uint8_t> faulty = ops::faultyFaces(R);
        std::vector<uint8_t> keep(faulty.size());
        int dropped = 0;
        for (size_t f = 0; f < faulty.size(); ++f)
        {
            keep[f] = !faulty[f];
            dropped += faulty[f];
        }
        if (dropped)
            keepFaces(R, keep);
        changes += dropped;
        R.ensureAttributes();
        changes += ops::splitPinchedPoints(R);
        changes += closed ? closeAll(R, reference, s) : fillNewHoles(R, reference, s);
    }
    if (changes == 0)
        return 0;
    // Only the points some face uses stay, in order of first use.
    std::vector<int> map(R.positions.size(), -1);
    Mesh kept;
    kept.name = R.name;
    kept.xf = R.xf;
    R.ensureAttributes();
    for (Face& f : R.faces)
        for (int k = 0; k < Mesh::cornerCount(f); ++k)
        {
            int& to = map[size_t(f[size_t(k)])];
            if (to < 0)
            {
                to = kept.addVertex(R.positions[size_t(f[size_t(k)])]);
                kept.colors.push_back(R.colors[size_t(f[size_t(k)])]);
                kept.mask.push_back(R.mask[size_t(f[size_t(k)])]);
            }
            f[size_t(k)] = to;
        }
    kept.faces = std::move(R.faces);
    kept.groups.assign(kept.faces.size(), 0);
    R = std::move(kept);
    R.ensureAttributes();
    R.topologyChanged();
    return changes;
}

}  // namespace flow
