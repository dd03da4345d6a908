// The morph target: one stored shape of one level of the active subtool,
// switched with, blended towards, projected onto, or turned into a closed
// difference shell.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "core/face_closest.h"
#include "core/sysmem.h"
#include "scene/scene.h"
#include "scene/whole_ops.h"

namespace {

// Keeps a copy of one level's points beside the mesh and pairs the two arrays point by point. Each
// operation that reads the copy first passes morphUsable, which makes one index valid in both
// arrays. Those that move the level's points take a sparse undo step, change the points in place
// and end in pointsDone. The difference mesh leaves the active subtool's points alone: it measures
// how far each point moved, keeps the faces that moved, closes them into a shell and adds that as
// a new subtool.
constexpr long kSerialMin = 32768;

// Recomputes what follows from moved points and tells the display.
void pointsDone(SubTool& t)
{
    // Only positions have changed and the faces are the same, so the tree is refitted rather than
    // built again.
    Mesh& m = t.mesh();
    m.computeNormals();
    m.refitBVH();
    t.pointsMoved = 1;
    ++t.changeCount;
}

// The smaller and larger of each coordinate, a NaN giving way to a number
// (as std::fmin and std::fmax do), inline for the long bounds loop.
inline float lowOf(float a, float b) { return b < a || a != a ? b : a; }
// a != a holds only for NaN. With a NaN and b 2 the result is 2; with a 2 and b NaN both tests
// fail and a stays 2.
inline float highOf(float a, float b) { return b > a || a != a ? b : a; }
inline vec3 boxLow(vec3 a, vec3 b) { return {lowOf(a.x, b.x), lowOf(a.y, b.y), lowOf(a.z, b.z)}; }
inline vec3 boxHigh(vec3 a, vec3 b) { return {highOf(a.x, b.x), highOf(a.y, b.y), highOf(a.z, b.z)}; }

}  // namespace

// Replaces any earlier target without an undo step. The level is recorded with the points because
// morphUsable compares both.
bool Scene::morphStore()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return false;
    t->morphTarget = t->mesh().positions;
    t->morphLevel = t->level;
    modified = 1;
    return true;
}

bool Scene::morphDelete()
{
    SubTool* t = activeTool();
    if (!t || t->morphTarget.empty())
        return false;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<vec3>().swap(t->morphTarget);
    t->morphLevel = -1;
    modified = 1;
    return true;
}

// hasLevel is tested before mesh() is read. A usable target is also never empty, which lets
// morphDiffMesh start its bounds from point 0.
bool Scene::morphUsable() const
{
    const SubTool* t = activeTool();
    return t && t->hasLevel() && !t->morphTarget.empty() && t->morphLevel == t->level &&
           t->morphTarget.size() == t->mesh().positions.size();
}

// The target receives the points the mesh had, so a second call brings the first shape back
// exactly.
bool Scene::morphSwitch()
{
    if (!morphUsable())
        return false;
    SubTool& t = *activeTool();
    // The step is taken before the swap, while the points still hold the shape that an undo has to
    // restore.
    pushSparse(sparseAll("Switch Morph Target"));
    std::swap_ranges(t.mesh().positions.begin(), t.mesh().positions.end(), t.morphTarget.begin());
    pointsDone(t);
    return true;
}

// The amount is not clamped: 1 lands on the target, 0.5 goes halfway, 2 overshoots and -1 moves
// away from it. The mask scales it down, so a mask of 0.25 with amount 0.5 moves a point 0.375 of
// the way.
bool Scene::morphBlend(float amount)
{
    if (!std::isfinite(amount) || !morphUsable())
        return false;
    SubTool& t = *activeTool();
    pushSparse(sparseAll("Morph"));
    Mesh& m = t.mesh();
    const long V = long(m.positions.size());
    // A mask of another length is ignored, and every point then counts as unmasked.
    const float* mask = m.mask.size() == size_t(V) ? m.mask.data() : nullptr;
    const vec3* target = t.morphTarget.data();
    vec3* p = m.positions.data();
#pragma omp parallel for schedule(static) if (V > kSerialMin)
    for (long i = 0; i < V; ++i)
        p[i] += (target[i] - p[i]) * ((1.0f - (mask ? mask[i] : 0.0f)) * amount);
    pointsDone(t);
    return true;
}

// Moves each point to the closest place on the stored surface, not to its own stored position, so
// points may slide relative to morphBlend's result.
bool Scene::morphProject()
{
    if (!morphUsable())
        return false;
    SubTool& t = *activeTool();
    Mesh& m = t.mesh();
    // The level's faces on the stored shape; only its tree is asked.
    Mesh stored;
    // Everything large is allocated before a point moves, so running out of memory here returns
    // with the shape unchanged.
    try
    {
        stored.positions = t.morphTarget;
        stored.faces = m.faces;
        stored.buildBVH();
        pushSparse(sparseAll("Project Morph"));
    }
    catch (const std::bad_alloc&)
    {
        status = wholeops::notEnoughMemory("Project Morph");
        return false;
    }
    const long V = long(m.positions.size());
    const float* mask = m.mask.size() == size_t(V) ? m.mask.data() : nullptr;
    vec3* p = m.positions.data();
    const vec3* sp = stored.positions.data();
    // facesOf is asked only while the adjacency is current; otherwise each point takes the
    // closestPoint search below.
    const bool rings = m.adjacencyCurrent();
#pragma omp parallel if (V > 1024)
    {
        std::vector<int> near;
#pragma omp for schedule(dynamic, 1024)
        // An iteration reads the stored shape and its own point only, so moving points in place
        // does not depend on the order of threads.
        for (long i = 0; i < V; ++i)
        {
            const float k = 1.0f - (mask ? mask[i] : 0.0f);
            if (k == 0)
                continue;
            // The faces around the point on the stored shape bound the search:
            // the closest surface point is no farther than the nearest of them.
            float best = 3e38f;
            vec3 c = p[i];
            if (rings)
            {
                // The stored mesh has the same face list, so a face index from this mesh names the
                // same face there.
                const IdxSpan fs = m.facesOf(int(i));
                for (size_t e = 0; e < fs.size(); ++e)
                    closerOnFace(sp, stored.faces[size_t(fs[e])], p[i], best, c);
            }
            if (best < 3e38f)
            {
                // best is a squared distance, hence the root. The radius is widened slightly so
                // that rounding can't exclude the face already found: best 4 searches within about
                // 2.0002, and best 0 still gives a radius above zero.
                stored.facesNear(p[i], std::sqrt(best) * 1.0001f + 1e-30f, near);
                for (int f : near)
                    closerOnFace(sp, stored.faces[size_t(f)], p[i], best, c);
            }
            else
            {
                c = stored.closestPoint(p[i]);
            }
            p[i] += (c - p[i]) * k;
        }
    }
    pointsDone(t);
    return true;
}

// Returns the number of faces in the new mesh, or 0 when nothing was added. An infinite tolerance
// passes the test but leaves no face moved, so it also ends in 0.
int Scene::morphDiffMesh(float tolerance)
{
    if (std::isnan(tolerance) || !morphUsable())
        return 0;
    const int32_t source = active;
    const SubTool& t = *activeTool();
    const Mesh& m = t.mesh();
    const std::vector<vec3>& target = t.morphTarget;

    // One pass gives the bounds and each point's squared move; the
    // tolerance follows from the bounds.
    const size_t V = m.positions.size();
    std::vector<float> move2;
    sysmem::resizeLarge(move2, V);
    const long LV = long(V);
    const vec3* P = m.positions.data();
    const vec3* T = target.data();
    vec3 lo = P[0], hi = P[0];
#pragma omp parallel if (LV > kSerialMin)
    {
        // Each thread gathers its own bounds and merges them once under the lock. Starting from
        // point 0 keeps the merge harmless for a thread that got no points.
        vec3 a = P[0], b = P[0];
#pragma omp for schedule(static) nowait
        for (long i = 0; i < LV; ++i)
        {
            const vec3 p = P[i];
            a = boxLow(a, p);
            b = boxHigh(b, p);
            const vec3 d = p - T[i];
            move2[size_t(i)] = dot(d, d);
        }
#pragma omp critical(morph_diff_bounds)
        {
            lo = boxLow(lo, a);
            hi = boxHigh(hi, b);
        }
    }
    // The tolerance never falls below a hundred-thousandth of the bounds' diagonal: with a
    // diagonal of 2, a zero or negative tolerance becomes 0.00002.
    const float tol = std::max(tolerance, 1e-5f * length(hi - lo));
    const float tol2 = tol * tol;
    // The faces with a moved corner, in face order: the faces cut into runs
    // listed side by side, then joined in order.
    const long NF = long(m.faces.size());
    // 100000 faces give 3 runs, split at 33333 and 66666. Joining the runs by index keeps face
    // order whichever thread finishes first.
    const long nruns = std::clamp(NF / kSerialMin, 1L, 64L);
    std::vector<std::vector<int>> runs(static_cast<size_t>(nruns));
#pragma omp parallel for schedule(dynamic, 1) if (nruns > 1)
    for (long r = 0; r < nruns; ++r)
    {
        std::vector<int>& run = runs[size_t(r)];
        for (long f = NF * r / nruns; f < NF * (r + 1) / nruns; ++f)
        {
            const Face& c = m.faces[size_t(f)];
            bool any = false;
            for (int k = 0; k < Mesh::cornerCount(c) && !any; ++k)
                any = size_t(c[size_t(k)]) < V && move2[size_t(c[size_t(k)])] > tol2;
            if (any)
                run.push_back(int(f));
        }
    }
    std::vector<int> faces = std::move(runs[0]);
    for (size_t r = 1; r < runs.size(); ++r)
        faces.insert(faces.end(), runs[r].begin(), runs[r].end());
    std::vector<std::vector<int>>().swap(runs);
    std::vector<float>().swap(move2);
    if (faces.empty())
        return 0;

    // The directed sides of the moved faces, sorted for lookup.
    auto key = [](int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); };
    std::vector<uint64_t> sides;
    sides.reserve(faces.size() * 4);
    for (int f : faces)
    {
        const Face& c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
            sides.push_back(key(c[size_t((k + n - 1) % n)], c[size_t(k)]));
    }
    std::sort(sides.begin(), sides.end());
    auto isSide = [&](int a, int b) { return std::binary_search(sides.begin(), sides.end(), key(a, b)); };
    // A side whose reverse is absent lies on the rim of the moved area and needs a wall. A single
    // moved quad has 4 walls, so the total is 2 + 4 = 6 faces, a closed box.
    size_t walls = 0;
    for (int f : faces)
    {
        const Face& c = m.faces[size_t(f)];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k)
            walls += !isSide(c[size_t(k)], c[size_t((k + n - 1) % n)]);
    }
    const uint64_t total = 2 * uint64_t(faces.size()) + walls;
    if (total > wholeops::kMaxResultPolygons)
    {
        status = wholeops::tooManyPolygons("Difference mesh", total);
        return 0;
    }

    // Lets the handler below tell whether a step was pushed before memory ran out, so that no
    // older step is taken back.
    const uint64_t before = topSerial();
    try
    {
        Mesh out;
        out.name = t.name + " difference";
        out.xf = m.xf;
        out.faces.reserve(size_t(total));
        // The corners of the moved faces, sorted, each with its two copies.
        std::vector<int> corners;
        corners.reserve(faces.size() * 4);
        for (int f : faces)
        {
            const Face& c = m.faces[size_t(f)];
            for (int k = 0; k < Mesh::cornerCount(c); ++k)
                corners.push_back(c[size_t(k)]);
        }
        std::sort(corners.begin(), corners.end());
        // slot() finds corners by binary search, so the list must stay sorted and free of
        // duplicates from here on.
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        std::vector<int> front(corners.size(), -1), back(corners.size(), -1);
        auto slot = [&](int v) { return size_t(std::lower_bound(corners.begin(), corners.end(), v) - corners.begin()); };
        // Makes the two copies of a corner on first use; later faces find them and share them. The
        // front copy takes the present position, the back copy the stored one.
        auto copies = [&](int v) {
            const size_t i = slot(v);
            if (front[i] < 0)
                front[i] = out.addVertex(m.positions[size_t(v)]);
            if (back[i] < 0)
                back[i] = out.addVertex(target[size_t(v)]);
        };
        for (int f : faces)
        {
            const Face& c = m.faces[size_t(f)];
            const int n = Mesh::cornerCount(c);
            for (int k = 0; k < n; ++k)
                copies(c[size_t(k)]);
            int fc[4], bc[4];
            for (int k = 0; k < n; ++k)
            {
                const size_t i = slot(c[size_t(k)]);
                fc[k] = front[i];
                bc[k] = back[i];
            }
            auto F = [&](int k) { return fc[k]; };
            auto B = [&](int k) { return bc[k]; };
            if (n == 3)
            {
                // The back face lists its corners in reverse so that it faces away from the front
                // one.
                out.addFace(F(0), F(1), F(2), -1, 1);
                out.addFace(B(2), B(1), B(0), -1, 1);
            }
            else
            {
                out.addFace(F(0), F(1), F(2), F(3), 1);
                out.addFace(B(3), B(2), B(1), B(0), 1);
            }
            // Visits the sides 0-1, 1-2, 2-3, 3-0 of a quad. The wall runs the front side from kb
            // to ka and the back side from ka to kb, opposite to the two faces it joins, which
            // keeps the shell's winding consistent.
            for (int k = 1; k <= n; ++k)
            {
                const int ka = k - 1, kb = k % n;
                if (!isSide(c[size_t(kb)], c[size_t(ka)]))
                    out.addFace(F(kb), F(ka), B(ka), B(kb), 1);
            }
        }
        out.colors.assign(out.positions.size(), vec3(0.8f, 0.8f, 0.8f));
        out.mask.assign(out.positions.size(), 0.0f);
        out.topologyChanged();
        // Counted before out is moved into the scene.
        const int count = int(out.faces.size());
        add(std::move(out));
        active = source;
        return count;
    }
    catch (const std::bad_alloc&)
    {
        if (topSerial() != before)
            takeBack(topSerial());
        active = source;
        status = wholeops::notEnoughMemory("Difference mesh");
        return 0;
    }
}
