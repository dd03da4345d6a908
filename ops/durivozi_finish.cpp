// Finishing of the extracted polygons: laid back onto the reference surface,
// holes filled, relaxed, strays and stretched faces removed, divided into
// quads, untangled, turned the right way out, mirrored and coloured.
#include <algorithm>
#include <cmath>

#include "ops/durivozi.h"
#include "ops/mesh_faults.h"
#include "ops/ops.h"
#include "ops/subdivide.h"

namespace flow
{
namespace
{
constexpr long kParallelMin = 2048;

// (c2 - c0) x (c3 - c1) for a quad, (c1 - c0) x (c2 - c0) for a triangle:
// twice the area vector.
vec3 faceCross(const Mesh& m, const Face& f)
{
    const vec3* P = m.positions.data();
    if (f[3] >= 0)
        return cross(P[f[2]] - P[f[0]], P[f[3]] - P[f[1]]);
    return cross(P[f[1]] - P[f[0]], P[f[2]] - P[f[0]]);
}

// Cuts R back to its face and point counts before a fill.
void undoFill(Mesh& R, size_t faces, size_t points)
{
    R.faces.resize(faces);
    R.groups.resize(std::min(R.groups.size(), faces));
    R.positions.resize(points);
    if (R.normals.size() > points)
        R.normals.resize(points);
}

// A triangle, a quad or a centre fill, by the loop's size.
void plainFill(Mesh& R, const Mesh& reference, const std::vector<int>& loop)
{
    if (loop.size() == 3)
        R.addFace(loop[0], loop[1], loop[2], -1, 0);
    else if (loop.size() == 4)
        R.addFace(loop[0], loop[1], loop[2], loop[3], 0);
    else if (loop.size() > 4)
        centreFill(R, reference, loop);
}

// Ears clipped on a copy of the loop, the shortest diagonal first; quads
// where the corner before and the one two after lie close enough.
void clipEars(Mesh& R, std::vector<int> L)
{
    const vec3* P = R.positions.data();
    while (L.size() > 4)
    {
        const size_t m = L.size();
        size_t best = 0;
        float bestD = INFINITY;
        for (size_t i = 0; i < m; ++i)
        {
            const float d = length2(P[L[(i + m - 1) % m]] - P[L[(i + 1) % m]]);
            if (d < bestD)
            {
                bestD = d;
                best = i;
            }
        }
        const size_t i = best, im = (i + m - 1) % m, ip = (i + 1) % m, ip2 = (i + 2) % m;
        if (m >= 6 && length2(P[L[im]] - P[L[ip2]]) < 2.0f * bestD)
        {
            R.addFace(L[im], L[i], L[ip], L[ip2], 0);
            L.erase(L.begin() + long(std::max(i, ip)));
            L.erase(L.begin() + long(std::min(i, ip)));
        }
        else
        {
            R.addFace(L[im], L[i], L[ip], -1, 0);
            L.erase(L.begin() + long(i));
        }
    }
    if (L.size() == 4)
        R.addFace(L[0], L[1], L[2], L[3], 0);
    else if (L.size() == 3)
        R.addFace(L[0], L[1], L[2], -1, 0);
}

void sync(Mesh& R)
{
    R.ensureAttributes();
    R.topologyChanged();
}

// F7: faces with a side past 2.5 times the median first side, a centre far
// off the surface or a normal against it are taken out and the holes filled.
void rebuildStretched(Mesh& R, const Mesh& reference, float s, bool closed, FinishCounts& n)
{
    for (int pass = 0; pass < 3; ++pass)
    {
        R.computeNormals();
        const size_t F = R.faces.size();
        if (F == 0 || !closed)
            return;
        std::vector<float> first(F);
        for (size_t f = 0; f < F; ++f)
        {
            const float l = length(R.positions[size_t(R.faces[f][1])] - R.positions[size_t(R.faces[f][0])]);
            first[f] = l == l ? l : INFINITY;
        }
        std::nth_element(first.begin(), first.begin() + long(F / 2), first.end());
        const float L = 2.5f * first[F / 2];
        const float L2 = L * L;
        std::vector<uint8_t> keep(F, 1);
        int flagged = 0;
        const long Fl = long(F);
#pragma omp parallel
        {
            int mine = 0;
#pragma omp for schedule(dynamic, 256)
            for (long fl = 0; fl < Fl; ++fl)
            {
                const Face& fc = R.faces[size_t(fl)];
                const int k = Mesh::cornerCount(fc);
                bool bad = false;
                for (int c = 0; c < k && !bad; ++c)
                    bad = !(length2(R.positions[size_t(fc[size_t((c + 1) % k)])] - R.positions[size_t(fc[size_t(c)])]) <=
                            L2);
                if (!bad)
                {
                    const vec3 centre = R.faceCenter(int(fl));
                    vec3 nr;
                    const vec3 cp = reference.closestPoint(centre, &nr);
                    bad = length(cp - centre) > 0.4f * L || dot(faceCross(R, fc), nr) < 0;
                }
                if (bad)
                {
                    keep[size_t(fl)] = 0;
                    ++mine;
                }
            }
#pragma omp atomic
            flagged += mine;
        }
        if (flagged == 0)
            return;
        keepFaces(R, keep);
        n.rebuilt += flagged;
        R.ensureAttributes();
        n.capped += closeAll(R, reference, s);
        projectToSource(R, reference, s, true);
    }
}

// F10: slivers and faces turned away from the surface, grown twice by a
// ring, relaxed onto their neighbours' mean and laid back on the surface.
void untangle(Mesh& R, const Mesh& reference, FinishCounts& n)
{
    const size_t V = R.positions.size(), F = R.faces.size();
    std::vector<uint8_t> faceBad(F, 0);
    const long Fl = long(F);
#pragma omp parallel for schedule(dynamic, 256) if (Fl >= kParallelMin)
    for (long fl = 0; fl < Fl; ++fl)
    {
        const Face& fc = R.faces[size_t(fl)];
        const int k = Mesh::cornerCount(fc);
        const vec3 A = faceCross(R, fc) * 0.5f;
        float mx = 0;
        for (int c = 0; c < k; ++c)
            mx = std::max(mx, length2(R.positions[size_t(fc[size_t((c + 1) % k)])] - R.positions[size_t(fc[size_t(c)])]));
        vec3 nr;
        reference.closestPoint(R.faceCenter(int(fl)), &nr);
        const float a = length(A);
        faceBad[size_t(fl)] = !(a >= 0.2f * mx) || !(dot(A, nr) >= 0.5f * a);
    }
    std::vector<uint8_t> flag(V, 0);
    for (size_t f = 0; f < F; ++f)
        if (faceBad[f])
            for (int c = 0; c < Mesh::cornerCount(R.faces[f]); ++c)
                flag[size_t(R.faces[f][size_t(c)])] = 1;
    for (int ring = 0; ring < 2; ++ring)
    {
        std::vector<uint8_t> grown = flag;
        for (size_t i = 0; i < V; ++i)
            if (flag[i])
            {
                const IdxSpan nb = R.neighbours(int(i));
                for (size_t k = 0; k < nb.size(); ++k)
                    grown[size_t(nb[k])] = 1;
            }
        flag.swap(grown);
    }
    std::vector<int> pts;
    for (size_t i = 0; i < V; ++i)
        if (flag[i])
            pts.push_back(int(i));
    n.untangled += int(pts.size());
    if (!pts.empty())
    {
        std::vector<vec3> next(pts.size());
        const long Pn = long(pts.size());
        for (int pass = 0; pass < 8; ++pass)
        {
#pragma omp parallel for schedule(static) if (Pn >= kParallelMin)
            for (long k = 0; k < Pn; ++k)
            {
                const int i = pts[size_t(k)];
                const IdxSpan nb = R.neighbours(i);
                vec3 p = R.positions[size_t(i)];
                if (nb.size() >= 2)
                {
                    vec3 sum;
                    for (size_t j = 0; j < nb.size(); ++j)
                        sum += R.positions[size_t(nb[j])];
                    p = sum / float(nb.size());
                }
                next[size_t(k)] = p;
            }
#pragma omp parallel for schedule(dynamic, 256) if (Pn >= kParallelMin)
            for (long k = 0; k < Pn; ++k)
                R.positions[size_t(pts[size_t(k)])] = reference.closestPoint(next[size_t(k)]);
        }
    }
    R.computeNormals();
}

}  // namespace

void centreFill(Mesh& R, const Mesh& reference, const std::vector<int>& loop)
{
    vec3 mean;
    for (int v : loop)
        mean += R.positions[size_t(v)];
    mean = mean / float(std::max<size_t>(1, loop.size()));
    const int c = R.addVertex(reference.closestPoint(mean));
    pokeQuads(R, loop, c);
}

void firstFill(Mesh& R, const Mesh& reference, float s, FinishCounts& n)
{
    const std::vector<std::vector<int>> loops = R.boundaryLoops();
    for (const std::vector<int>& loop : loops)
    {
        if (loop.size() < 3)
            continue;
        const size_t F0 = R.faces.size(), V0 = R.positions.size();
        if (loop.size() <= 4)
            plainFill(R, reference, loop);
        else
        {
            float D2 = 0;
            for (size_t a = 0; a < loop.size(); ++a)
                for (size_t b = a + 1; b < loop.size(); ++b)
                    D2 = std::max(D2, length2(R.positions[size_t(loop[a])] - R.positions[size_t(loop[b])]));
            if (D2 < 9.0f * s * s)
                centreFill(R, reference, loop);
            else
                clipEars(R, loop);
        }
        if (fillLeavesSurface(R, reference, F0, s))
            undoFill(R, F0, V0);
        ++n.holesFilled;
        n.largestHole = std::max(n.largestHole, int(loop.size()));
    }
    sync(R);
}

bool orientToSource(Mesh& R, const Mesh& reference)
{
    const long F = long(R.faces.size());
    long against = 0;
#pragma omp parallel for schedule(dynamic, 256) reduction(+ : against) if (F >= kParallelMin)
    for (long f = 0; f < F; ++f)
    {
        vec3 nr;
        reference.closestPoint(R.faceCenter(int(f)), &nr);
        against += dot(faceCross(R, R.faces[size_t(f)]), nr) < 0;
    }
    if (2 * against > F)
    {
        ops::flip(R);
        return true;
    }
    return false;
}

float snapSymmetry(Mesh& R, float s)
{
    Level lv;
    lv.positions = R.positions;
    mirrorTwins(lv, 0.35f * s);
    const size_t V = R.positions.size();
    std::vector<uint8_t> done(V, 0);
    size_t considered = 0, matched = 0;
    vec3* P = R.positions.data();
    for (size_t i = 0; i < V; ++i)
    {
        // A point already made a twin's mirror image stays so.
        if (done[i])
            continue;
        if (std::fabs(P[i].x) < 0.12f * s)
        {
            P[i].x = 0;
            done[i] = 1;
            ++considered;
            ++matched;
        }
        else if (P[i].x >= 0)
        {
            ++considered;
            const int t = lv.twin[i];
            if (t >= 0 && !done[size_t(t)] && P[t].x < 0 && lv.twin[size_t(t)] == int(i))
            {
                P[i] = vec3((P[i].x - P[t].x) * 0.5f, (P[i].y + P[t].y) * 0.5f, (P[i].z + P[t].z) * 0.5f);
                P[t] = vec3(-P[i].x, P[i].y, P[i].z);
                done[i] = done[size_t(t)] = 1;
                ++matched;
            }
        }
    }
    return considered ? float(double(matched) / double(considered)) : 0.0f;
}

void transferColours(Mesh& R, const Mesh& reference)
{
    R.ensureAttributes();
    const bool hasColours = reference.colors.size() == reference.positions.size();
    const bool hasMask = reference.mask.size() == reference.positions.size();
    const long V = long(R.positions.size());
#pragma omp parallel for schedule(dynamic, 256) if (V >= kParallelMin)
    for (long i = 0; i < V; ++i)
    {
        int face = -1;
        const vec3 cp = reference.closestPoint(R.positions[size_t(i)], nullptr, &face);
        if (face < 0)
            continue;
        const Face& fc = reference.faces[size_t(face)];
        vec3 col;
        float msk = 0, wsum = 0;
        for (int c = 0; c < Mesh::cornerCount(fc); ++c)
        {
            const size_t v = size_t(fc[size_t(c)]);
            const float w = 1.0f / (length(cp - reference.positions[v]) + 1e-6f);
            col += (hasColours ? reference.colors[v] : vec3(1, 1, 1)) * w;
            msk += (hasMask ? reference.mask[v] : 0.0f) * w;
            wsum += w;
        }
        R.colors[size_t(i)] = col / wsum;
        R.mask[size_t(i)] = msk / wsum;
    }
}

void finish(Mesh& R, const Mesh& reference, float s, bool closed, const Settings& st, FinishCounts& n)
{
    // F1.
    projectToSource(R, reference, s, true);
    sync(R);
    // F2.
    if (closed)
        firstFill(R, reference, s, n);
    // F3, F4.
    relaxProject(R, reference, s, std::max(1, st.smooth));
    n.straysRemoved += dropStrays(R, reference, s, true);
    // F5.
    if (closed)
    {
        for (int pass = 0; pass < 3; ++pass)
        {
            const std::vector<std::vector<int>> loops = R.boundaryLoops();
            n.capped += int(loops.size());
            if (loops.empty())
                break;
            for (const std::vector<int>& loop : loops)
            {
                if (loop.size() < 3)
                    continue;
                const size_t F0 = R.faces.size(), V0 = R.positions.size();
                plainFill(R, reference, loop);
                if (fillLeavesSurface(R, reference, F0, s))
                    undoFill(R, F0, V0);
            }
            sync(R);
            projectToSource(R, reference, s, true);
            relaxProject(R, reference, s, 2);
        }
        n.capped += closeAll(R, reference, s);
        projectToSource(R, reference, s, true);
        relaxProject(R, reference, s, 1);
    }
    // F6.
    if (st.quadsOnly && !R.faces.empty())
    {
        R = ops::subdivide(R, false, false);
        projectToSource(R, reference, s, true);
        relaxProject(R, reference, s, 2);
    }
    // F7.
    rebuildStretched(R, reference, s, closed, n);
    // F8.
    if (closed)
    {
        R.ensureAttributes();
        const std::vector<std::vector<int>> loops = R.boundaryLoops();
        bool any = false;
        for (const std::vector<int>& loop : loops)
            if (loop.size() >= 3)
            {
                ++n.creaseFills;
                plainFill(R, reference, loop);
                any = true;
            }
        if (any)
            sync(R);
    }
    // F9, F10.
    R.ensureAttributes();
    R.topologyChanged();
    untangle(R, reference, n);
    // F11.
    orientToSource(R, reference);
    // F12.
    n.mirrored = st.symmetry ? snapSymmetry(R, s) : -1.0f;
    // The stages above can leave points on points, stacked or folded faces,
    // pinches, stray pieces and holes.
    n.mended = mendResult(R, reference, ops::facePieces(reference), s, closed);
    // F13.
    sync(R);
    transferColours(R, reference);
    // F14.
    n.straysLeft = dropStrays(R, reference, s, false);
}

}  // namespace flow
