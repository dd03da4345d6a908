// Panel Loops: every shown polygroup becomes a panel lifted off the surface,
// bordered by rings of quads that follow a bevel profile, closed by a back
// when double-sided.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/parallel_count.h"
#include "core/profile_curve.h"
#include "scene/loop_finder.h"
#include "scene/scene.h"

namespace {

// Panels above this many faces run their loops in parallel.
constexpr size_t kParallelFaces = 131071;

// A NaN would fail the range comparisons in panelLoops and reach the new positions, so it is
// refused up front.
bool finiteSet(const PanelSet& s)
{
    for (const float v : {s.thickness, s.polish, s.bevel, s.elevation})
        if (!std::isfinite(v))
            return false;
    for (const float v : s.profile)
        if (!std::isfinite(v))
            return false;
    return true;
}

}  // namespace

// Reads the level without changing it and builds the result in a separate mesh, so every early
// return leaves the model as it was. Each panel goes through the same stages: find border sides,
// smooth the border, number and place new points, then write faces and strips. Returns the number
// of source faces turned into panels, not counting backs and strips.
int Scene::panelLoops(const PanelSet& set)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !finiteSet(set))
        return 0;
    const Mesh& lv = t->mesh();
    const int64_t F = int64_t(lv.faces.size());
    const int n = int(lv.positions.size());
    if (F == 0 || int64_t(lv.groups.size()) != F)
        return 0;

    vec3 lo, hi;
    lv.bounds(lo, hi);
    const float D = length(hi - lo);
    // Full thickness, elevation or bevel is 5 percent of the bounds' diagonal: with a diagonal of
    // 2, a thickness of 50 gives 0.05. Elevation alone may be negative.
    const float T = set.thickness < 0 ? 0 : std::min(set.thickness, 100.0f) / 100 * 0.05f * D;
    const float E = set.elevation < -100 ? -0.05f * D : std::min(set.elevation, 100.0f) / 100 * 0.05f * D;
    const float W = set.bevel < 0 ? 0 : std::min(set.bevel, 100.0f) / 100 * 0.05f * D;
    const float side = set.inner ? -1.0f : 1.0f;
    const int L = std::clamp(set.loops, 1, 12);
    const int passes = set.polish < 0 ? 0 : int(std::min(set.polish, 100.0f) / 100 * 8 + 0.5f);

    // Panels: shown faces by key, keys ascending, faces in index order.
    std::vector<std::pair<int, int>> keyed;
    int top = -1;
    for (int64_t f = 0; f < F; ++f)
    {
        const int w = lv.groups[size_t(f)];
        // Hidden faces count towards the highest id too, so new ids can't collide with groups that
        // stay in the mesh.
        top = std::max(top, w & kGroupMask);
        if (w & kHiddenBit)
            continue;
        keyed.emplace_back(set.ignoreGroups ? 0 : (w & kGroupMask), int(f));
    }
    if (keyed.empty())
        return 0;
    std::sort(keyed.begin(), keyed.end());
    std::vector<size_t> panelStart;
    for (size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i].first != keyed[i - 1].first)
            panelStart.push_back(i);
    // The closing entry lets panel k run from panelStart[k - 1] up to panelStart[k], the last
    // panel included.
    panelStart.push_back(keyed.size());
    const int panels = int(panelStart.size()) - 1;

    // The first free id. With top 7, three regrouped panels and regrouped loops, the loops take 8
    // and the panels 9 to 11; if the last id would not fit in the mask, nothing is built.
    const int G0 = std::max(top, 0) + 1;
    const int64_t idsNeeded = int64_t(set.regroupLoops ? 1 : 0) + int64_t(set.regroup ? panels : 0);
    if (int64_t(G0) + idsNeeded - 1 > int64_t(kGroupMask))
        return 0;
    const int S = set.regroupLoops ? G0 : -1;
    int nextId = set.regroupLoops ? G0 + 1 : G0;

    Mesh normalsOwn;
    const std::vector<vec3>* normals = &lv.normals;
    // The level is const here, so missing normals are computed on a copy.
    if (lv.normals.size() != size_t(n))
    {
        normalsOwn = lv;
        normalsOwn.computeNormals();
        normals = &normalsOwn.normals;
    }
    std::vector<int> faceStart, faceItems, nbrStart, nbrItems;
    const bool ownAdjacency = !lv.adjacencyCurrent();
    if (ownAdjacency)
        packAdjacency(n, lv.faces, faceStart, faceItems, nbrStart, nbrItems);
    auto around = [&](int p) -> IdxSpan {
        if (!ownAdjacency)
            return lv.facesOf(p);
        return {faceItems.data() + faceStart[size_t(p)], faceItems.data() + faceStart[size_t(p) + 1]};
    };

    Mesh out;
    // All old points come first and keep their indices, so retained faces can be copied unchanged
    // and colours can be read from the source point.
    out.positions = lv.positions;
    out.colors = lv.colors;
    out.mask = lv.mask;
    out.colors.resize(size_t(n), vec3(1, 1, 1));
    out.mask.resize(size_t(n), 0.0f);
    out.name = lv.name;
    out.xf = lv.xf;
    for (int64_t f = 0; f < F; ++f)
        if (set.append || (lv.groups[size_t(f)] & kHiddenBit))
        {
            out.faces.push_back(lv.faces[size_t(f)]);
            out.groups.push_back(lv.groups[size_t(f)]);
        }

    std::vector<float> o(size_t(L) + 1);
    // The sideways shift of each ring, positive into the panel. With W 0.1 and T 0.04, a curve
    // value of 0 gives 0.11, 0.5 gives 0.01 and 1 gives -0.09.
    for (int j = 0; j <= L; ++j)
        o[size_t(j)] = (0.5f - curveAt(set.profile, float(j) / float(L), true)) * 2 * W + T / 4;
    // Without a back, the lowest ring stays on the smoothed border line itself.
    if (!set.doubleSided)
        o[0] = 0;
    // When the old surface is removed and there are no backs, panels that meet at a border point
    // use one common foot point, which joins them along the border.
    const bool share = !set.doubleSided && !set.append;

    // These arrays span the whole level but are reset only for the points a panel touched, which
    // keeps many small panels cheap. foot is deliberately left alone between panels, since it
    // carries the shared points.
    std::vector<int> nextB(size_t(n), -1), prevB(size_t(n), -1), borderIdx(size_t(n), -1);
    std::vector<int> front(size_t(n), -1), back(size_t(n), -1), foot(size_t(n), -1);
    std::vector<int> stamp(size_t(n), 0);
    std::vector<int> pts, border, firstNew, stripAt, rings;
    std::vector<vec3> smooth, smoothNext, dir;
    int result = 0;
    const std::vector<vec3>& P0 = lv.positions;
    const std::vector<vec3>& N = *normals;

    // Counting starts at 1 because stamp is filled with 0, which must mean not yet seen.
    for (int k = 1; k <= panels; ++k)
    {
        const size_t b0 = panelStart[size_t(k - 1)], b1 = panelStart[size_t(k)];
        const int key = keyed[b0].first;
        const int id = set.regroup ? nextId++ : key;
        const int64_t count = int64_t(b1 - b0);
        const bool par = size_t(count) > kParallelFaces;
        auto inPanel = [&](int g) {
            const int w = lv.groups[size_t(g)];
            return !(w & kHiddenBit) && (set.ignoreGroups || (w & kGroupMask) == key);
        };

        // Border edges: sides no panel face runs the other way.
        for (size_t i = b0; i < b1; ++i)
        {
            const Face& q = lv.faces[size_t(keyed[i].second)];
            const int m = q[3] < 0 ? 3 : 4;
            for (int c = 0; c < m; ++c)
            {
                // The side from a to b is interior when a face of this panel around a runs from b
                // to a.
                const int a = q[size_t(c)], b = q[size_t((c + 1) % m)];
                bool inside = false;
                const IdxSpan ar = around(a);
                for (const int* g = ar.begin; g != ar.end && !inside; ++g)
                {
                    if (!inPanel(*g))
                        continue;
                    const Face& r = lv.faces[size_t(*g)];
                    const int rm = r[3] < 0 ? 3 : 4;
                    for (int e = 0; e < rm; ++e)
                        if (r[size_t(e)] == b && r[size_t((e + 1) % rm)] == a)
                            inside = true;
                }
                if (inside)
                    continue;
                // Where several border sides meet at one point, the largest neighbour index wins,
                // so the choice does not depend on face order.
                nextB[size_t(a)] = std::max(nextB[size_t(a)], b);
                prevB[size_t(b)] = std::max(prevB[size_t(b)], a);
            }
        }

        // Points and border points, ascending.
        pts.clear();
        for (size_t i = b0; i < b1; ++i)
        {
            const Face& q = lv.faces[size_t(keyed[i].second)];
            for (int c = 0; c < 4; ++c)
                if (q[size_t(c)] >= 0 && stamp[size_t(q[size_t(c)])] != k)
                {
                    stamp[size_t(q[size_t(c)])] = k;
                    pts.push_back(q[size_t(c)]);
                }
        }
        std::sort(pts.begin(), pts.end());
        border.clear();
        for (const int p : pts)
            if (nextB[size_t(p)] >= 0)
            {
                borderIdx[size_t(p)] = int(border.size());
                border.push_back(p);
            }
        const size_t nb = border.size();

        // Smoothed border positions and directions into the panel.
        smooth.resize(nb);
        for (size_t i = 0; i < nb; ++i)
            smooth[i] = P0[size_t(border[i])];
        // Gives the smoothed position for a border point and the original one for any other.
        auto valueOf = [&](const std::vector<vec3>& v, int p) {
            return borderIdx[size_t(p)] >= 0 ? v[size_t(borderIdx[size_t(p)])] : P0[size_t(p)];
        };
        for (int pass = 0; pass < passes; ++pass)
        {
            smoothNext.resize(nb);
            for (size_t i = 0; i < nb; ++i)
            {
                const int p = border[i];
                const vec3 C = smooth[i];
                // Each pass moves a point halfway to the midpoint of its two border neighbours,
                // reading only the previous pass. A point with no incoming side stays put.
                smoothNext[i] = prevB[size_t(p)] < 0 ? C
                                                     : C + ((valueOf(smooth, prevB[size_t(p)]) +
                                                             valueOf(smooth, nextB[size_t(p)])) * 0.5f -
                                                            C) * 0.5f;
            }
            smooth.swap(smoothNext);
        }
        dir.resize(nb);
        for (size_t i = 0; i < nb; ++i)
        {
            const int p = border[i];
            const vec3 nn = N[size_t(p)];
            const vec3 C = smooth[i];
            // The normal crossed with the border's direction points into the panel: normal z with
            // a side along x gives y, the left of the side. Both sides are summed unnormalised, so
            // the longer one weighs more.
            vec3 dv = cross(nn, valueOf(smooth, nextB[size_t(p)]) - C);
            if (prevB[size_t(p)] >= 0)
                dv = dv + cross(nn, C - valueOf(smooth, prevB[size_t(p)]));
            const float l = length(dv);
            // A degenerate corner gets a zero direction, so its rings rise without any sideways
            // shift.
            dir[i] = l > 1e-12f ? dv * (1 / l) : vec3(0, 0, 0);
        }

        // New points: numbered by a prefix count over the point list.
        const int base = int(out.positions.size());
        const int64_t np = int64_t(pts.size());
        // An inner point needs one copy, or two with a back. A border point needs L + 1 ring
        // points, or L when its foot already exists. The loop that places them must use up exactly
        // these counts.
        auto newCount = [&](int64_t i) {
            const int p = pts[size_t(i)];
            if (nextB[size_t(p)] < 0)
                return set.doubleSided ? 2 : 1;
            return share && foot[size_t(p)] >= 0 ? L : L + 1;
        };
        const int added = sumBefore(np, newCount, firstNew);
        // All arrays reach their full size before the parallel loop, which then writes to separate
        // slots without reallocating.
        out.positions.resize(size_t(base) + size_t(added));
        out.colors.resize(out.positions.size());
        out.mask.resize(out.positions.size());
        rings.assign(nb * size_t(L + 1), -1);
        forEach(np, par, [&](int64_t i) {
            const int p = pts[size_t(i)];
            const vec3 P = P0[size_t(p)];
            const vec3 nn = N[size_t(p)];
            int at = base + firstNew[size_t(i)];
            auto put = [&](int idx, vec3 pos) {
                out.positions[size_t(idx)] = pos;
                out.colors[size_t(idx)] = out.colors[size_t(p)];
                out.mask[size_t(idx)] = out.mask[size_t(p)];
            };
            if (nextB[size_t(p)] < 0)
            {
                put(at, P + nn * ((T + E) * side));
                front[size_t(p)] = at;
                if (set.doubleSided)
                {
                    put(at + 1, P + nn * (E * side));
                    back[size_t(p)] = at + 1;
                }
                return;
            }
            const size_t b = size_t(borderIdx[size_t(p)]);
            int* ring = rings.data() + b * size_t(L + 1);
            for (int j = 0; j <= L; ++j)
            {
                // A foot made by an earlier panel is reused and takes no new number, matching the
                // smaller count above.
                if (j == 0 && share && foot[size_t(p)] >= 0)
                {
                    ring[0] = foot[size_t(p)];
                    continue;
                }
                ring[j] = at++;
                // Height rises evenly from E at ring 0 to T + E at ring L. With L 4, T 0.04 and E
                // 0, ring 1 sits at 0.01.
                put(ring[j], smooth[b] + dir[b] * o[size_t(j)] + nn * ((float(j) / float(L) * T + E) * side));
            }
            // Each point appears once in pts, so no two threads write the same foot.
            if (share && foot[size_t(p)] < 0)
                foot[size_t(p)] = ring[0];
            // The panel's front face uses the top ring and its back the bottom ring, so both share
            // their edge points with the strips.
            front[size_t(p)] = ring[L];
            back[size_t(p)] = ring[0];
        });

        // Panel faces, then the strips.
        const int faceBase = int(out.faces.size());
        const int per = set.doubleSided ? 2 : 1;
        std::vector<int> strips;
        // Numbers the strips ahead of time so that threads can write them independently; a side
        // whose end is not a border point gets none.
        const int stripCount = sumBefore(
            int64_t(nb),
            [&](int64_t i) { return borderIdx[size_t(nextB[size_t(border[size_t(i)])])] >= 0 ? 1 : 0; }, strips);
        out.faces.resize(size_t(faceBase) + size_t(count) * size_t(per) + size_t(stripCount) * size_t(L));
        out.groups.resize(out.faces.size());
        forEach(count, par, [&](int64_t h) {
            const Face& q = lv.faces[size_t(keyed[b0 + size_t(h)].second)];
            const int m = q[3] < 0 ? 3 : 4;
            Face fr{-1, -1, -1, -1}, bk{-1, -1, -1, -1};
            for (int c = 0; c < m; ++c)
            {
                // An inner panel is displaced against the normals, so its winding is reversed to
                // keep it facing outwards from the shell. The back always runs opposite to the
                // front.
                const int src = set.inner ? m - 1 - c : c;
                fr[size_t(c)] = front[size_t(q[size_t(src)])];
                bk[size_t(c)] = back[size_t(q[size_t(set.inner ? c : m - 1 - c)])];
            }
            const size_t slot = size_t(faceBase) + size_t(h) * size_t(per);
            out.faces[slot] = fr;
            out.groups[slot] = id;
            if (set.doubleSided)
            {
                out.faces[slot + 1] = bk;
                out.groups[slot + 1] = id;
            }
        });
        const size_t stripBase = size_t(faceBase) + size_t(count) * size_t(per);
        // Strips share the one loop group when loops are regrouped; otherwise they join their
        // panel's group.
        const int stripId = S >= 0 ? S : id;
        forEach(int64_t(nb), par, [&](int64_t i) {
            const int p = border[size_t(i)];
            const int c = borderIdx[size_t(nextB[size_t(p)])];
            if (c < 0)
                return;
            // The rings at both ends of the border side, from which L quads are built between
            // neighbouring steps.
            const int* rb = rings.data() + size_t(i) * size_t(L + 1);
            const int* rc = rings.data() + size_t(c) * size_t(L + 1);
            for (int j = 0; j < L; ++j)
            {
                const size_t slot = stripBase + size_t(strips[size_t(i)]) * size_t(L) + size_t(j);
                out.faces[slot] = set.inner ? Face{rb[j + 1], rc[j + 1], rc[j], rb[j]}
                                            : Face{rb[j], rc[j], rc[j + 1], rb[j + 1]};
                out.groups[slot] = stripId;
            }
        });
        result += int(count);
        // Clears the border links for the next panel, which may share these points and would
        // otherwise take the old links for its own.
        for (const int p : pts)
            nextB[size_t(p)] = prevB[size_t(p)] = borderIdx[size_t(p)] = -1;
    }

    // The old points were all carried over, and those whose faces were replaced are no longer used
    // by any face.
    dropUnused(out);
    out.ensureAttributes();
    out.topologyChanged();
    return replaceMesh(std::move(out), "Panel Loops") ? result : 0;
}
