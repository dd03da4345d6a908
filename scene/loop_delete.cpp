// Delete Loops and Align Loops: the loops across which the surface hardly
// turns are taken out (each pair of quads across one becomes one quad) or
// lined up onto their rungs, in passes, with one undo step.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/parallel_count.h"
#include "scene/loop_finder.h"
#include "scene/scene.h"

namespace {

// Works on a copy of the current level in passes: LoopFinder lists the loops, findSides collects
// the quads and rungs beside each, testLoop scores them, and the best ones that do not touch each
// other are taken. Deleting merges a loop's points onto its right rung and kills the right-hand
// quads; aligning only moves the points. The scene's mesh is written after the last pass, so a run
// that takes nothing leaves no undo step.
constexpr int64_t kChunk = 4096;
constexpr float kDegrees = 180.0f / 3.1415927f;

// Slot of p in f, or -1. For a point index p >= 0 the negative fourth slot of a triangle can't
// match.
int cornerOf(const Face& f, int p)
{
    for (int k = 0; k < 4; ++k)
        if (f[size_t(k)] == p)
            return k;
    return -1;
}

// The first face of a's run in which corner a is followed by corner b.
int faceWith(const LoopFinder& lf, int a, int b)
{
    const std::vector<Face>& fs = *lf.faces;
    for (const int* f = lf.runBegin(a); f != lf.runEnd(a); ++f)
    {
        const Face& q = fs[size_t(*f)];
        // A triangle wraps after three corners, so its empty fourth slot is never read as the next
        // corner.
        const int m = q[3] < 0 ? 3 : 4;
        const int k = cornerOf(q, a);
        // Corners are compared in winding order, so a then b finds the face on one side of the
        // edge, and b then a the face on the other. findSides tells left from right this way.
        if (k >= 0 && q[size_t((k + 1) % m)] == b)
            return *f;
    }
    return -1;
}

// Faces and rungs beside loop i; false when a side is missing, not a quad
// or (with `groups`) the two sides differ in polygroup.
bool findSides(LoopFinder& lf, size_t i, const std::vector<int>& words, bool groups)
{
    const LoopFinder::Loop& loop = lf.loops[i];
    LoopFinder::Side& side = lf.sides[i];
    const std::vector<Face>& fs = *lf.faces;
    const int m = int(loop.points.size());
    // A closed loop has an edge from its last point back to the first; an open loop of 5 points
    // has 4 edges.
    const int edges = loop.closed ? m : m - 1;
    side = LoopFinder::Side();
    for (int j = 0; j < edges; ++j)
    {
        const int a = loop.points[size_t(j)], b = loop.points[size_t((j + 1) % m)];
        const int l = faceWith(lf, a, b), r = faceWith(lf, b, a);
        if (l < 0 || r < 0 || fs[size_t(l)][3] < 0 || fs[size_t(r)][3] < 0)
            return false;
        if (groups && (words[size_t(l)] & kGroupMask) != (words[size_t(r)] & kGroupMask))
            return false;
        side.leftFaces.push_back(l);
        side.rightFaces.push_back(r);
    }
    side.leftRung.resize(size_t(m));
    side.rightRung.resize(size_t(m));
    for (int j = 0; j < m; ++j)
    {
        // The last point of an open loop starts no edge, so it borrows the last edge's quads and
        // is seen from their other end.
        const bool first = j < edges;
        const int e = first ? j : edges - 1;
        const int p = loop.points[size_t(j)];
        const Face& lq = fs[size_t(side.leftFaces[size_t(e)])];
        const Face& rq = fs[size_t(side.rightFaces[size_t(e)])];
        const int lk = cornerOf(lq, p), rk = cornerOf(rq, p);
        // In a left quad (10, 11, 21, 20) on edge 10 to 11, point 10 has its rung one corner back,
        // at 20, and point 11 one corner on, at 21. The right quad runs the edge the other way, so
        // the offsets swap.
        side.leftRung[size_t(j)] = lq[size_t((lk + (first ? 3 : 1)) % 4)];
        side.rightRung[size_t(j)] = rq[size_t((rk + (first ? 1 : 3)) % 4)];
    }
    return true;
}

// Tests loop i; its largest bend when it qualifies, else -1.
float testLoop(const LoopFinder& lf, size_t i, const Mesh& w, float angle, float aspect, bool align)
{
    const LoopFinder::Loop& loop = lf.loops[i];
    const LoopFinder::Side& side = lf.sides[i];
    const int m = int(loop.points.size());
    float A = 0, M = 0;
    for (int j = 0; j < m; ++j)
    {
        const vec3 P = w.positions[size_t(loop.points[size_t(j)])];
        const vec3 L = w.positions[size_t(side.leftRung[size_t(j)])];
        const vec3 R = w.positions[size_t(side.rightRung[size_t(j)])];
        // Both vectors run from right to left, so a flat surface gives an angle of 0 and a sharper
        // fold a larger one.
        const vec3 u = P - R, v = L - P;
        const float lu = length(u), lv = length(v);
        // Written as a negated comparison so that NaN lengths are refused too.
        if (!(lu >= 1e-12f) || !(lv >= 1e-12f))
            return -1;
        // Rounding can push the cosine just past 1, where acos gives NaN.
        const float c = std::clamp(dot(v, u) / (lv * lu), -1.0f, 1.0f);
        A = std::max(A, std::acos(c) * kDegrees);
        M = std::max(M, w.mask[size_t(loop.points[size_t(j)])]);
    }
    // The strongest mask on the loop tightens the limit for the whole loop: with mask 0.5 and an
    // angle of 10 degrees, a bend above 5 is refused. Aligning also refuses loops that are already
    // straight, which lets the passes come to an end.
    if (M >= 0.999f || A > (1 - M) * angle || (align && A < 0.01f))
        return -1;
    const int edges = int(side.leftFaces.size());
    // Measures the quad that would remain after merging each pair. Two unit squares give length 1
    // and width 2, a ratio of 2, which passes only if aspect is at least 2. The % m closes the
    // last edge of a closed loop.
    for (int j = 1; j <= edges; ++j)
    {
        const vec3 L0 = w.positions[size_t(side.leftRung[size_t(j - 1)])];
        const vec3 L1 = w.positions[size_t(side.leftRung[size_t(j % m)])];
        const vec3 R1 = w.positions[size_t(side.rightRung[size_t(j % m)])];
        const vec3 R0 = w.positions[size_t(side.rightRung[size_t(j - 1)])];
        const float len = (length(L0 - L1) + length(R0 - R1)) / 2;
        const float wid = (length(L0 - R0) + length(L1 - R1)) / 2;
        if (!(len >= 1e-12f) || !(wid >= 1e-12f) || std::max(len / wid, wid / len) > aspect)
            return -1;
    }
    return A;
}

// Drops the dead faces and then the points no face uses.
void compact(Mesh& w, std::vector<uint8_t>& dead)
{
    // Becomes the new index of each live face: dead flags 0, 1, 0 give 0, 1, 1 and K = 2. Live
    // faces have distinct slots, so the threads never write the same entry.
    std::vector<int> at;
    const int64_t F = int64_t(w.faces.size());
    const int K = sumBefore(F, [&](int64_t f) { return dead[size_t(f)] ? 0 : 1; }, at);
    std::vector<Face> faces(static_cast<size_t>(K));
    std::vector<int> words(static_cast<size_t>(K));
#pragma omp parallel for schedule(static, kChunk)
    for (int64_t f = 0; f < F; ++f)
        if (!dead[size_t(f)])
        {
            faces[size_t(at[size_t(f)])] = w.faces[size_t(f)];
            words[size_t(at[size_t(f)])] = w.groups[size_t(f)];
        }
    w.faces.swap(faces);
    w.groups.swap(words);
    w.creases.clear();
    dead.assign(size_t(K), 0);
    // Renumbers the points, so runs and loops found earlier no longer apply; the next delete pass
    // finds them afresh.
    dropUnused(w);
}

}  // namespace

// Returns the number of loops taken over all passes, or 0 when nothing changed.
int Scene::deleteLoops(float angle, float aspect, bool partial, bool groups, bool align)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(angle) || !std::isfinite(aspect))
        return 0;
    // Deleting changes the face count, which would break the parent and child order between
    // levels. Aligning keeps the faces and may run on any level.
    if (!align && t->levels.size() > 1)
        return 0;
    Mesh& level = t->mesh();
    if (level.faces.empty() || level.positions.empty())
        return 0;
    Mesh w;
    w.positions = level.positions;
    w.colors = level.colors;
    w.mask = level.mask;
    w.faces = level.faces;
    w.groups = level.groups;
    w.name = level.name;
    w.xf = level.xf;
    // testLoop reads a mask value at every loop point and findSides a word at every side face, so
    // these arrays must be filled before the first pass.
    w.ensureAttributes();
    std::vector<uint8_t> dead(w.faces.size(), 0);
    int64_t merged = 0, deadCount = 0;
    int total = 0;
    LoopFinder lf;
    const int passes = align ? 8 : 16;
    std::vector<uint8_t> blocked;
    std::vector<int> target;
    std::vector<uint32_t> faceStamp, pointStamp;
    std::vector<int> candidates;
    std::vector<float> score;
    std::vector<size_t> taken;
    for (int pass = 0; pass < passes; ++pass)
    {
        const int n = int(w.positions.size());
        const int F = int(w.faces.size());
        // Aligning moves points but leaves the faces alone, so the loops and sides of pass 0 stay
        // valid and only the scores are computed again.
        const bool rebuild = pass == 0 || !align;
        if (rebuild)
        {
            lf.find(n, w.faces, dead, partial);
            lf.sides.assign(lf.loops.size(), LoopFinder::Side());
            lf.sideOk.assign(lf.loops.size(), 0);
        }
        const int64_t L = int64_t(lf.loops.size());
        score.assign(size_t(L), -1);
#pragma omp parallel for schedule(dynamic, 4)
        for (int64_t i = 0; i < L; ++i)
        {
            if (rebuild)
                lf.sideOk[size_t(i)] = findSides(lf, size_t(i), w.groups, groups) ? 1 : 0;
            if (lf.sideOk[size_t(i)])
                score[size_t(i)] = testLoop(lf, size_t(i), w, angle, aspect, align);
        }
        candidates.clear();
        for (int64_t i = 0; i < L; ++i)
            if (score[size_t(i)] >= 0)
            {
                lf.loops[size_t(i)].score = score[size_t(i)];
                candidates.push_back(int(i));
            }
        // Deleting takes the flattest loops first, aligning the most bent. The stable sort keeps
        // equal scores in the finder's order, so the result does not depend on threads.
        std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
            return align ? score[size_t(a)] > score[size_t(b)] : score[size_t(a)] < score[size_t(b)];
        });
        blocked.assign(size_t(F), 0);
        target.assign(size_t(n), -1);
        faceStamp.assign(size_t(F), 0);
        pointStamp.assign(size_t(n), 0);
        // A stamp entry equal to the current value means "seen for this loop", which saves
        // clearing the arrays for each candidate. It is raised before use, so the zeros count as
        // unseen.
        uint32_t stamp = 0;
        taken.clear();
        int count = 0;
        for (const int c : candidates)
        {
            const LoopFinder::Loop& loop = lf.loops[size_t(c)];
            const LoopFinder::Side& side = lf.sides[size_t(c)];
            bool skip = false;
            for (size_t e = 0; e < side.leftFaces.size() && !skip; ++e)
                skip = blocked[size_t(side.leftFaces[e])] || blocked[size_t(side.rightFaces[e])];
            for (size_t j = 0; j < loop.points.size() && !skip; ++j)
                skip = target[size_t(loop.points[j])] >= 0;
            if (skip)
                continue;
            ++stamp;
            for (const int f : side.leftFaces)
                faceStamp[size_t(f)] = stamp;
            // A strip that comes back beside itself can have one quad on both sides; that quad
            // would have to be kept and removed at once, so the loop is skipped.
            for (size_t e = 0; e < side.rightFaces.size() && !skip; ++e)
                skip = faceStamp[size_t(side.rightFaces[e])] == stamp;
            if (skip)
                continue;
            // Blocks the side quads and all faces around their corners. Loops taken in the same
            // pass thus stay apart, and their scores, measured before any change, still hold.
            for (const std::vector<int>* list : {&side.leftFaces, &side.rightFaces})
                for (const int f : *list)
                {
                    blocked[size_t(f)] = 1;
                    for (int k = 0; k < 4; ++k)
                    {
                        const int p = w.faces[size_t(f)][size_t(k)];
                        if (pointStamp[size_t(p)] == stamp)
                            continue;
                        pointStamp[size_t(p)] = stamp;
                        for (const int* g = lf.runBegin(p); g != lf.runEnd(p); ++g)
                            blocked[size_t(*g)] = 1;
                    }
                }
            if (!align)
            {
                // Moving each loop point onto its right rung flattens the right quads to nothing,
                // while the left quads stretch over the whole width.
                for (size_t j = 0; j < loop.points.size(); ++j)
                    target[size_t(loop.points[j])] = side.rightRung[j];
                for (const int f : side.rightFaces)
                    if (!dead[size_t(f)])
                    {
                        dead[size_t(f)] = 1;
                        ++deadCount;
                    }
                taken.push_back(size_t(c));
            }
            else
            {
                for (size_t j = 0; j < loop.points.size(); ++j)
                {
                    vec3& P = w.positions[size_t(loop.points[j])];
                    const vec3 Lp = w.positions[size_t(side.leftRung[j])];
                    const vec3 R = w.positions[size_t(side.rightRung[j])];
                    // The point keeps its proportion between the rungs while moving onto the
                    // straight line: 1 from the right and 3 from the left puts it a quarter of the
                    // way from R to Lp.
                    const float a = length(P - R), b = length(Lp - P);
                    const float f = a / std::max(1e-12f, a + b);
                    P = R + (Lp - R) * f;
                    // Here the value is only a mark that the point has been used in this pass.
                    target[size_t(loop.points[j])] = 1;
                }
            }
            ++count;
        }
        if (count == 0)
            break;
        if (!align)
        {
            // A fresh stamp makes sure a face that touches several merged points has its corners
            // renamed just once.
            ++stamp;
            for (const size_t c : taken)
                for (const int p : lf.loops[c].points)
                {
                    ++merged;
                    for (const int* g = lf.runBegin(p); g != lf.runEnd(p); ++g)
                    {
                        if (dead[size_t(*g)] || faceStamp[size_t(*g)] == stamp)
                            continue;
                        faceStamp[size_t(*g)] = stamp;
                        Face& q = w.faces[size_t(*g)];
                        const int corners = q[3] < 0 ? 3 : 4;
                        for (int k = 0; k < corners; ++k)
                            if (target[size_t(q[size_t(k)])] >= 0)
                                q[size_t(k)] = target[size_t(q[size_t(k)])];
                    }
                }
            // Dead faces are skipped by the finder, so the copy is put off until more than half
            // the points or faces are waste. With 1000 points, that is from the 501st merge.
            if (2 * merged > n || 2 * deadCount > F)
            {
                compact(w, dead);
                merged = deadCount = 0;
            }
        }
        total += count;
    }
    if (total == 0)
        return 0;
    if (!align)
    {
        if (merged || deadCount)
            compact(w, dead);
        w.creases.clear();
        w.uvs.clear();
        w.topologyChanged();
        return replaceMesh(std::move(w), "Delete Loops") ? total : 0;
    }
    // Pushed before the positions are overwritten, since the step has to hold the old ones.
    pushSparse(sparseAll("Align Loops"));
    level.positions = w.positions;
    // The faces are the same, so refitting the BVH is enough and adjacency needs no rebuild.
    level.computeNormals();
    level.refitBVH();
    t->pointsMoved = 1;
    ++t->changeCount;
    return total;
}
