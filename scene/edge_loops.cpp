// The loop-splitting engine on the active level: loops along polygroup
// borders, a ring along the border of what shows, and the crease bevel.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "ops/loop_split.h"
#include "scene/scene.h"

namespace {

// Cuts extra edge loops into the active level by telling splitAlong which edges to follow and how
// far in to cut. Each of the three Scene methods checks its input, prepares a source mesh with
// current adjacency and normals, fills a SplitOpts and hands the result to install, which replaces
// the level. They return the engine's count, or 0 when nothing was installed. The callbacks hold
// references to the source mesh or its creases, so these must outlive the splitAlong call.
constexpr int64_t kChunk = 4096;
// Clears the hidden bit, so a hidden and a shown face of the same polygroup compare as equal.
constexpr int kWordMask = ~kHiddenBit;
// Squared this is 1e36, and three such terms still fit in a float, whose limit is about 3.4e38.
constexpr double kFarthest = 1e18;

// The engine's source: m itself, or a copy in `own` completed with the
// attributes and adjacency the engine needs.
const Mesh& engineSource(const Mesh& m, Mesh& own)
{
    // Copies only when something is missing or stale. The returned reference may point into `own`,
    // so the caller must keep that mesh alive as long as the result is used.
    const size_t V = m.positions.size();
    if (m.colors.size() == V && m.mask.size() == V && m.normals.size() == V && m.adjacencyCurrent())
        return m;
    own = m;
    own.ensureAttributes();
    own.buildAdjacency();
    own.computeNormals();
    return own;
}

float boxDiagonal(const Mesh& m)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    return length(hi - lo);
}

// Installs the engine's result in place of the level it came from.
int install(Scene& s, Mesh r, const Mesh& from, int count, const char* label)
{
    if (count <= 0 || r.faces.empty())
        return 0;
    // Swapping with an empty vector also releases the memory, which clear() would keep. The
    // installed level therefore carries no crease marks.
    std::vector<uint8_t>().swap(r.creases);
    // Name and transform are taken over before replaceMesh runs, since `from` can be the very
    // level it replaces.
    r.name = from.name;
    r.xf = from.xf;
    r.buildBVH();
    return s.replaceMesh(std::move(r), label) ? count : 0;
}

// Moves every point along a border line between two polygroups towards the
// middle of its two border neighbours, `passes` times.
void evenBorders(Mesh& m, int passes)
{
    // Needs current adjacency and one group word per face. The first loop finds each point's two
    // border neighbours once; that stays valid through the passes because only positions change.
    const int64_t V = int64_t(m.positions.size());
    std::vector<std::pair<int, int>> pair(size_t(V), {-1, -1});
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t v = 0; v < V; ++v)
    {
        int found[2] = {-1, -1};
        int n = 0;
        const IdxSpan around = m.facesOf(int(v));
        const IdxSpan nbrs = m.neighbours(int(v));
        for (const int* it = nbrs.begin; it != nbrs.end; ++it)
        {
            const int w = *it;
            int faces[2] = {-1, -1};
            int shared = 0;
            for (const int* a = around.begin; a != around.end; ++a)
            {
                const int f = *a;
                const Face& q = m.faces[size_t(f)];
                if (q[0] == w || q[1] == w || q[2] == w || q[3] == w)
                {
                    if (shared < 2)
                        faces[shared] = f;
                    ++shared;
                }
            }
            // Counts only edges with exactly two faces. Open edges, and edges shared by three or
            // more faces, are not taken as borders.
            if (shared == 2 && (m.groups[size_t(faces[0])] & kWordMask) != (m.groups[size_t(faces[1])] & kWordMask))
            {
                if (n < 2)
                    found[n] = w;
                ++n;
            }
        }
        // Points where a border ends or where three or more border edges meet have no single pair,
        // so they keep {-1, -1} and stay put.
        if (n == 2)
            pair[size_t(v)] = {found[0], found[1]};
    }
    std::vector<vec3> next(m.positions);
    for (int p = 0; p < passes; ++p)
    {
#pragma omp parallel for schedule(static, kChunk)
        for (int64_t v = 0; v < V; ++v)
        {
            const auto [a, b] = pair[size_t(v)];
            const vec3 P = m.positions[size_t(v)];
            // Goes half of the way: a point at 0 whose neighbours have their middle at 4 moves to
            // 2. Unpaired points are copied too, since the swap makes this whole array the current
            // one.
            next[size_t(v)] = a < 0 ? P : P + ((m.positions[size_t(a)] + m.positions[size_t(b)]) * 0.5f - P) * 0.5f;
        }
        m.positions.swap(next);
    }
    m.computeNormals();
}

}  // namespace

int Scene::groupsLoops(int loops, float polish, bool triangles)
{
    SubTool* t = activeTool();
    if (!t || t->levels.size() != 1 || !t->hasLevel() || !std::isfinite(polish))
        return 0;
    // Works on a copy, so evening the borders leaves the scene's level unchanged if the split then
    // yields nothing.
    Mesh work(t->mesh());
    work.ensureAttributes();
    if (work.positions.empty() || !work.adjacencyCurrent())
        work.topologyChanged();
    if (polish >= 0)
    {
        // A polish of 0.5 gives 4 passes and anything from 1 up gives 8. Values below 0.0625 round
        // to none, and negative ones skip the step.
        const int passes = int(std::min(polish, 1.0f) * 8 + 0.5f);
        if (passes >= 1)
            evenBorders(work, passes);
    }
    if (work.normals.size() != work.positions.size())
        work.computeNormals();
    SplitOpts o;
    o.edgeTest = [&work](int f, int, int g) {
        // An open edge has no face on its other side (g is negative) and is not split.
        return g >= 0 && (work.groups[size_t(f)] & kWordMask) != (work.groups[size_t(g)] & kWordMask);
    };
    o.offset = [](int) { return 0.35f; };
    o.average = true;
    o.constant = false;
    // Twice the loop count, held to 1 .. 8 first: 3 loops ask for 6 strips and 20 ask for 16.
    o.strips = 2 * std::clamp(loops, 1, 8);
    o.round = false;
    o.newGroup = -1;
    o.triCorners = triangles;
    int count = 0;
    Mesh r = splitAlong(work, o, &count);
    return install(*this, std::move(r), work, count, "Groups Loops");
}

int Scene::edgeLoopBorder(bool crisp, float displace)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(displace))
        return 0;
    const Mesh& level = t->mesh();
    if (level.groups.size() != level.faces.size() || level.faces.empty())
        return 0;
    // The push must keep every point where its squared length (normals,
    // bounds) stays finite.
    const double dist = 0.05 * double(displace) * double(boxDiagonal(level));
    // A displace of 1 is 5% of the box diagonal, so a diagonal of 2 gives 0.1. The negated
    // comparison below also refuses a NaN reach.
    if (displace != 0)
    {
        vec3 lo, hi;
        level.bounds(lo, hi);
        const double reach = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x),
                                       std::fabs(hi.y), std::fabs(hi.z)});
        if (!std::isfinite(dist) || !(reach + std::fabs(dist) < kFarthest))
            return 0;
    }
    Mesh own;
    const Mesh& src = engineSource(level, own);
    SplitOpts o;
    o.edgeTest = [&src](int f, int, int g) { return g >= 0 && src.isHidden(f) != src.isHidden(g); };
    const float reachIn = crisp ? 0.15f : 0.5f;
    // Hidden faces ask for no inset, so only the shown side of the border does; crisp asks for
    // 0.15 there instead of 0.5.
    o.offset = [&src, reachIn](int f) { return src.isHidden(f) ? 0.0f : reachIn; };
    o.average = true;
    o.constant = false;
    o.strips = 1;
    o.round = false;
    o.newGroup = -1;
    o.triCorners = true;
    int count = 0;
    Mesh r = splitAlong(src, o, &count);
    if (count > 0 && displace != 0)
    {
        const float d = float(dist);
        const int64_t F = int64_t(r.faces.size());
        const int64_t V = int64_t(r.positions.size());
        // Bytes rather than vector<bool>, whose packed bits could not be written separately by
        // several threads.
        std::vector<uint8_t> hiddenUsed(size_t(V), 0), shownUsed(size_t(V), 0);
#pragma omp parallel for schedule(static, kChunk)
        for (int64_t f = 0; f < F; ++f)
        {
            std::vector<uint8_t>& marks = r.isHidden(int(f)) ? hiddenUsed : shownUsed;
            const Face& q = r.faces[size_t(f)];
            for (int k = 0; k < Mesh::cornerCount(q); ++k)
            {
#pragma omp atomic write
                // Faces that share a point may mark it from different threads at once; all of them
                // store 1, so their order does not matter.
                marks[size_t(q[size_t(k)])] = 1;
            }
        }
#pragma omp parallel for schedule(static, kChunk)
        // Only points used by shown faces alone are pushed. Those on the border also belong to
        // hidden faces and stay, which keeps the two parts joined. A negative displace pushes
        // against the normals.
        for (int64_t v = 0; v < V; ++v)
            if (shownUsed[size_t(v)] && !hiddenUsed[size_t(v)])
                r.positions[size_t(v)] = r.positions[size_t(v)] + r.normals[size_t(v)] * d;
        r.computeNormals();
    }
    return install(*this, std::move(r), level, count, "Edge Loop");
}

int Scene::bevelCreases(float width, int resolution, bool constant)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(width))
        return 0;
    const Mesh& level = t->mesh();
    if (level.creases.size() != level.faces.size() || creaseCount() <= 0)
        return 0;
    const float diag = boxDiagonal(level);
    float w = 0;
    // With a diagonal of 2 and a width of 0.5, constant gives 0.1 as a length and otherwise the
    // value is 0.225. Widths above 1 count as 1, negative ones leave 0.
    if (width >= 0)
        w = constant ? diag * 0.1f * std::min(width, 1.0f) : std::min(width, 1.0f) * 0.45f;
    Mesh own;
    const Mesh& src = engineSource(level, own);
    const std::vector<uint8_t>& creases = level.creases;
    SplitOpts o;
    // Bit k of a face's byte marks its edge k, so 5 marks edges 0 and 2. The level's own array can
    // be used because src is the level or a copy with the same face order.
    o.edgeTest = [&creases](int f, int k, int) { return (creases[size_t(f)] >> k) & 1; };
    o.offset = [w](int) { return w; };
    o.average = true;
    o.constant = constant;
    // A resolution of 1 or less gives one strip without rounding; from 2 on the bevel is round,
    // with 12 strips at most.
    o.strips = std::clamp(resolution, 1, 12);
    o.round = resolution > 1;
    o.newGroup = -1;
    o.triCorners = true;
    int count = 0;
    Mesh r = splitAlong(src, o, &count);
    if (r.faces.empty())
        return 0;
    return install(*this, std::move(r), level, count, "Bevel");
}
