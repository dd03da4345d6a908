// Keeping a subtool's VazedEzar tiles and live-subdivision preview current:
// each sync compares its base with the copies taken at its last build,
// rebuilds after a change of topology, face words or settings, and
// otherwise carries only the changed points.
#include <omp.h>

#include <algorithm>
#include <cstring>

#include "ops/carry_up.h"
#include "ops/dozod.h"
#include "ops/subdivide.h"
#include "ops/vazedezar.h"
#include "scene/subtool.h"

namespace {

// Point loops below this run on the calling thread.
constexpr long kParallelPoints = 32768;
// The per-sync scan for changed points, below this on the calling thread:
// it runs after every dab, where waking the team costs more than the scan.
constexpr long kParallelScan = 262144;

// Face lists compared as raw memory, in parallel chunks when long.
bool sameFaces(const std::vector<Face>& a, const std::vector<Face>& b)
{
    if (a.size() != b.size())
        return false;
    const size_t n = a.size();
    if (n == 0)
        return true;
    constexpr size_t kChunk = 65536;
    const long chunks = long((n + kChunk - 1) / kChunk);
    int differ = 0;
#pragma omp parallel for schedule(static) reduction(| : differ) if (chunks >= 16)
    for (long c = 0; c < chunks; ++c)
    {
        const size_t first = size_t(c) * kChunk, count = std::min(kChunk, n - first);
        differ |= std::memcmp(a.data() + first, b.data() + first, count * sizeof(Face)) != 0;
    }
    return differ == 0;
}

template <class T>
bool sameValues(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return false;
    const long n = long(a.size());
    int differ = 0;
#pragma omp parallel for schedule(static, 4096) reduction(| : differ) if (n >= kParallelPoints)
    for (long i = 0; i < n; ++i)
        differ |= !(a[size_t(i)] == b[size_t(i)]);
    return differ == 0;
}

// The base points whose position, colour or mask differ from the copies;
// colours and mask count only when both sides hold one entry per point.
// Each thread keeps its own list and merges it under a lock, so the order
// across threads is not fixed.
std::vector<ops::PointDelta> pointDeltas(const Mesh& base, const std::vector<vec3>& oldPos,
                                           const std::vector<vec3>& oldCol, const std::vector<float>& oldMask)
{
    const size_t V = base.positions.size();
    const bool colors = base.colors.size() == V && oldCol.size() == V;
    const bool mask = base.mask.size() == V && oldMask.size() == V;
    std::vector<ops::PointDelta> out;
    const long n = long(V);
#pragma omp parallel if (n >= kParallelScan)
    {
        std::vector<ops::PointDelta> mine;
#pragma omp for schedule(static, 4096) nowait
        for (long i = 0; i < n; ++i)
        {
            const vec3 p = base.positions[size_t(i)], q = oldPos[size_t(i)];
            const bool moved = !(p == q);
            const bool recoloured = colors && !(base.colors[size_t(i)] == oldCol[size_t(i)]);
            const bool remasked = mask && base.mask[size_t(i)] != oldMask[size_t(i)];
            if (!moved && !recoloured && !remasked)
                continue;
            ops::PointDelta d;
            d.point = int(i);
            d.dPos = p - q;
            if (colors)
                d.dColor = base.colors[size_t(i)] - oldCol[size_t(i)];
            if (mask)
                d.dMask = base.mask[size_t(i)] - oldMask[size_t(i)];
            mine.push_back(d);
        }
        if (!mine.empty())
        {
#pragma omp critical(daskolin_preview_scan)
            out.insert(out.end(), mine.begin(), mine.end());
        }
    }
    return out;
}

// Brings the copies of the changed points up to date.
void takeChanges(const Mesh& base, const std::vector<ops::PointDelta>& deltas, std::vector<vec3>& pos,
                 std::vector<vec3>& col, std::vector<float>& mask)
{
    const size_t V = base.positions.size();
    const bool colors = base.colors.size() == V && col.size() == V;
    const bool masks = base.mask.size() == V && mask.size() == V;
    for (const ops::PointDelta& d : deltas)
    {
        const size_t i = size_t(d.point);
        pos[i] = base.positions[i];
        if (colors)
            col[i] = base.colors[i];
        if (masks)
            mask[i] = base.mask[i];
    }
}

void sortUnique(std::vector<int>& v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Appends to a preview's pending points unless it is due for a full upload;
// past a third of the shown points plus 4096 it falls back to one.
template <class Rec>
void notePending(Rec& r, const std::vector<int>& points, size_t shownPoints)
{
    if (r.refreshAll)
        return;
    r.changedPoints.insert(r.changedPoints.end(), points.begin(), points.end());
    r.hasChanges = 1;
    const size_t limit = shownPoints / 3 + 4096;
    if (r.changedPoints.size() > limit)
        sortUnique(r.changedPoints);
    if (r.changedPoints.size() > limit)
    {
        r.refreshAll = 1;
        r.changedPoints.clear();
    }
}

// The side flags of the faces one division makes from `parent`: child k of
// a face with n corners takes bit 0 from the parent's bit k and bit 3 from
// its bit k - 1 (mod n).
std::vector<uint8_t> childFlags(const Mesh& parent, const std::vector<uint8_t>& flags)
{
    const size_t F = parent.faces.size();
    std::vector<int> start(F + 1, 0);
    for (size_t f = 0; f < F; ++f)
        start[f + 1] = start[f] + Mesh::cornerCount(parent.faces[f]);
    std::vector<uint8_t> out(static_cast<size_t>(start[F]), 0);
    const long nf = long(F);
#pragma omp parallel for schedule(static, 4096) if (nf >= kParallelPoints)
    for (long f = 0; f < nf; ++f)
    {
        const int n = Mesh::cornerCount(parent.faces[size_t(f)]);
        const uint8_t b = size_t(f) < flags.size() ? flags[size_t(f)] : 0;
        for (int k = 0; k < n; ++k)
            out[size_t(start[size_t(f)] + k)] =
                uint8_t(((b >> k) & 1) | (((b >> ((k - 1 + n) % n)) & 1) << 3));
    }
    return out;
}

// One division for the preview: adjacency and normals, no BVH.
Mesh divideForPreview(const Mesh& m, bool smooth)
{
    Mesh next = ops::subdivideUnsynced(m, smooth, false);
    next.ensureAttributes();
    next.buildAdjacency();
    next.computeNormals();
    return next;
}

}  // namespace

const Mesh& SubTool::shown() const
{
    if (micro.on && !micro.mesh.faces.empty())
        return micro.mesh;
    return mesh();
}

bool SubTool::microSync()
{
    MicroSub& z = micro;
    if (!z.on)
    {
        if (!z.mesh.faces.empty() || !z.basePositions.empty())
            z.clear();
        return false;
    }
    if (!hasLevel())
        return false;
    const Mesh& base = mesh();
    if (base.faces.empty())
        return false;

    // With the mask held per point on both sides, a face's plain flag can
    // change only where a corner's mask did; the flags are then checked on
    // the faces of the remasked points alone.
    const size_t V = base.positions.size();
    bool current = !z.mesh.faces.empty() && z.builtKind == z.kind && z.builtSize == z.size &&
                   z.basePositions.size() == V && z.basePlain.size() == base.faces.size() &&
                   sameFaces(z.baseFaces, base.faces);
    const bool maskPerPoint = base.mask.size() == V && z.baseMask.size() == V;
    std::vector<ops::PointDelta> deltas;
    if (current && !maskPerPoint)
        current = z.basePlain == micro::plainFaces(base);
    if (current)
    {
        deltas = pointDeltas(base, z.basePositions, z.baseColors, z.baseMask);
        if (maskPerPoint)
            for (const ops::PointDelta& d : deltas)
            {
                if (base.mask[size_t(d.point)] == z.baseMask[size_t(d.point)])
                    continue;
                const IdxSpan own = base.facesOf(d.point);
                for (size_t i = 0; i < own.size() && current; ++i)
                    current = micro::facePlain(base, own[i]) == z.basePlain[size_t(own[i])];
                if (!current)
                    break;
            }
    }
    if (!current)
    {
        z.mesh = micro::build(base, z.kind, z.size, z.layout);
        z.edgeFlags.assign(z.mesh.faces.size(), 0);
        std::fill(z.edgeFlags.begin(), z.edgeFlags.begin() + long(base.faces.size()), uint8_t(15));
        z.basePositions = base.positions;
        z.baseColors = base.colors;
        z.baseMask = base.mask;
        z.baseFaces = base.faces;
        z.basePlain = z.layout.plain;
        z.refreshAll = 1;
        z.builtKind = z.kind;
        z.builtSize = z.size;
        z.changedPoints.clear();
        return true;
    }

    if (deltas.empty())
        return false;
    takeChanges(base, deltas, z.basePositions, z.baseColors, z.baseMask);

    // A moved point turns the normals of every corner of its faces (the
    // diagonal corners of its quads too, not only its side neighbours): the
    // tiles of all faces around those corners follow.
    std::vector<int> ring;
    for (const ops::PointDelta& d : deltas)
    {
        const IdxSpan own = base.facesOf(d.point);
        for (size_t i = 0; i < own.size(); ++i)
        {
            const Face& f = base.faces[size_t(own[i])];
            ring.insert(ring.end(), f.begin(), f.begin() + Mesh::cornerCount(f));
        }
    }
    sortUnique(ring);
    std::vector<int> faces;
    for (int p : ring)
    {
        const IdxSpan fs = base.facesOf(p);
        faces.insert(faces.end(), fs.begin, fs.end);
    }
    sortUnique(faces);
    micro::update(base, faces, z.layout, z.mesh);

    if (!z.refreshAll)
    {
        std::vector<int> points;
        for (int f : faces)
        {
            const Face& fc = base.faces[size_t(f)];
            for (int k = 0, n = Mesh::cornerCount(fc); k < n; ++k)
                points.push_back(fc[size_t(k)]);
            for (int i = z.layout.vertStart[size_t(f)]; i < z.layout.vertStart[size_t(f) + 1]; ++i)
                points.push_back(i);
        }
        notePending(z, points, z.mesh.positions.size());
    }
    return true;
}

bool SubTool::liveSync()
{
    microSync();
    LiveSub& s = live;
    if (!s.on)
    {
        if (!s.preview.empty() || !s.basePositions.empty())
            s.clear();
        return false;
    }
    if (!hasLevel())
        return false;
    const Mesh& base = micro.on && !micro.mesh.faces.empty() ? micro.mesh : mesh();
    const int N = (s.dozod > 0 ? 1 : 0) + s.smooth + s.flat;
    if (N <= 0 || base.faces.empty())
    {
        if (!s.preview.empty())
            s.clear();
        return false;
    }

    bool current = int(s.preview.size()) == N && s.builtSmooth == s.smooth && s.builtFlat == s.flat &&
                   s.basePositions.size() == base.positions.size() && s.builtDozod == s.dozod &&
                   sameFaces(s.baseFaces, base.faces);
    if (current && s.dozod > 0)
    {
        current = s.builtCoverage == s.dozodCoverage && s.builtBevel == s.dozodBevel &&
                  s.builtChamfer == s.dozodChamfer && s.builtConstant == s.dozodConstant &&
                  sameValues(base.positions, s.basePositions) &&
                  (base.colors.size() != s.baseColors.size() || sameValues(base.colors, s.baseColors)) &&
                  (base.mask.size() != s.baseMask.size() || sameValues(base.mask, s.baseMask));
    }

    if (!current)
    {
        std::vector<Mesh>().swap(s.preview);
        s.preview.reserve(size_t(N));  // `from` points into it
        std::vector<uint8_t> flags;
        const Mesh* from = &base;
        if (s.dozod > 0)
        {
            Mesh grid = ops::dozodDivide(base, s.dozod, s.dozodCoverage, s.dozodConstant != 0, s.dozodBevel,
                                         s.dozodChamfer, &flags);
            grid.dropBVH();
            s.preview.push_back(std::move(grid));
            from = &s.preview.back();
        }
        for (int i = 0; i < s.smooth + s.flat; ++i)
        {
            Mesh next = divideForPreview(*from, i >= s.flat);
            // Without a grid the first level's faces all start with sides 0 and 3.
            flags = s.dozod == 0 && i == 0 ? std::vector<uint8_t>(next.faces.size(), 9) : childFlags(*from, flags);
            s.preview.push_back(std::move(next));
            from = &s.preview.back();
        }
        s.edgeFlags = std::move(flags);
        s.basePositions = base.positions;
        s.baseColors = base.colors;
        s.baseMask = base.mask;
        s.baseFaces = base.faces;
        s.builtSmooth = s.smooth;
        s.builtFlat = s.flat;
        s.builtDozod = s.dozod;
        s.builtCoverage = s.dozodCoverage;
        s.builtBevel = s.dozodBevel;
        s.builtChamfer = s.dozodChamfer;
        s.builtConstant = s.dozodConstant;
        s.refreshAll = 1;
        s.changedPoints.clear();
        s.changedFaces.clear();
        return true;
    }

    if (s.dozod > 0)  // any change of the base rebuilt the grid above
        return false;
    std::vector<ops::PointDelta> deltas = pointDeltas(base, s.basePositions, s.baseColors, s.baseMask);
    if (deltas.empty())
        return false;
    takeChanges(base, deltas, s.basePositions, s.baseColors, s.baseMask);

    const Mesh* coarse = &base;
    for (size_t lv = 0; lv < s.preview.size() && !deltas.empty(); ++lv)
    {
        const int division = int(lv);
        deltas = ops::carryUpSparse(*coarse, deltas, s.preview[lv], division >= s.flat);
        coarse = &s.preview[lv];
    }
    if (deltas.empty())
        return true;

    Mesh& top = s.preview.back();
    std::vector<int> points;
    points.reserve(deltas.size() * 5);
    for (const ops::PointDelta& d : deltas)
    {
        points.push_back(d.point);
        const IdxSpan nb = top.neighbours(d.point);
        points.insert(points.end(), nb.begin, nb.end);
    }
    sortUnique(points);
    top.computeNormals(points);
    notePending(s, points, top.positions.size());
    return true;
}
