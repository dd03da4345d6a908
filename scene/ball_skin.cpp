// The ball-figure skins: the unified skin (a voxel remesh of the solid,
// freed of edges shared by three or more faces, then relaxed) and the
// adaptive skin (such a skin turned into few quads), and making either a
// subtool of its own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/parallel_sort.h"
#include "ops/durivozi.h"
#include "ops/ops.h"
#include "ops/volume.h"
#include "scene/ball_display.h"
#include "scene/scene.h"

// Takes a figure's balls through a chain of meshes: their solid is measured to choose a voxel
// resolution, remeshed, freed of over-shared edges, relaxed and, for the adaptive skin, rebuilt in
// quads. Scene::morvSkinMesh runs that chain without touching the scene, and Scene::morvSkin adds
// the result as a subtool. Failure travels as a mesh without faces plus a message. The mirror test
// decides whether the quads are requested symmetric about x = 0, with tolerances that scale with
// each ball's radius.
int ballTwin(const std::vector<MorvBall>& balls, int n)
{
    if (n < 0 || size_t(n) >= balls.size()) return -1;
    const MorvBall& b = balls[size_t(n)];
    const float tol = std::max(1e-6f, 0.02f * b.radius);
    // A ball on the mirror plane is its own image, so it gets -1, the same answer as a ball with
    // no match; callers must tell the two apart.
    if (std::fabs(b.center.x) < tol) return -1;
    const vec3 mirrored(-b.center.x, b.center.y, b.center.z);
    for (size_t i = 0; i < balls.size(); ++i)
        if (int(i) != n && length(balls[i].center - mirrored) < 2 * tol &&
            std::fabs(balls[i].radius - b.radius) < 2 * tol)
            return int(i);
    return -1;
}

int ballSkinResolution(double extent, double smallest, int unified, bool adaptive)
{
    // Extent 10 with a smallest radius of 0.5 gives 25 / 0.5 = 50 cells, which the adaptive skin
    // raises to 64. The 0.004 floor stops a tiny ball from driving the count past about 625.
    double cells = std::ceil(2.5 * extent / std::max(0.004 * extent, smallest));
    if (!(cells >= 0)) cells = 625;  // NaN from an empty or broken solid
    cells = std::min(cells, 625.0);
    if (adaptive) return int(std::clamp(cells, 64.0, 256.0));
    // The 320 cap binds the estimate alone: the figure's own setting acts as a minimum and may
    // lift the result as far as 400.
    cells = std::max(std::min(cells, 320.0), double(unified));
    return int(std::clamp(cells, 16.0, 400.0));
}

int64_t overSharedEdges(const Mesh& m)
{
    // Every side's undirected key, sorted: an edge is a run of equal keys.
    const long F = long(m.faces.size());
    // Running offsets give each face its own stretch of the key array, so the parallel loop below
    // writes without locks.
    std::vector<size_t> at(size_t(F) + 1, 0);
    for (long f = 0; f < F; ++f) at[size_t(f) + 1] = at[size_t(f)] + (m.faces[size_t(f)][3] >= 0 ? 4 : 3);
    std::vector<uint64_t> keys(at[size_t(F)]);
#pragma omp parallel for schedule(static) if (F > 32768)
    for (long f = 0; f < F; ++f) {
        const Face& c = m.faces[size_t(f)];
        const int n = c[3] >= 0 ? 4 : 3;
        for (int k = 0; k < n; ++k) {
            const uint32_t a = uint32_t(c[size_t(k)]), b = uint32_t(c[size_t((k + 1) % n)]);
            // The larger index goes in the high half, so side 3-7 and side 7-3 produce the same
            // key.
            keys[at[size_t(f)] + size_t(k)] = (uint64_t(std::max(a, b)) << 32) | std::min(a, b);
        }
    }
    sortKeys(keys);
    int64_t over = 0;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        // A run of one is a border side and a run of two an ordinary inner edge; a longer run
        // counts once, however many faces share it.
        over += j - i > 2 ? 1 : 0;
        i = j;
    }
    return over;
}

// Returns how many remeshes replaced v. Zero means either that no edge needed it or that the first
// attempt came out empty.
int ballSkinRepair(Mesh& v, int res)
{
    int done = 0;
    for (int k = 1; k <= 8; ++k) {
        if (overSharedEdges(v) == 0) break;
        if (k >= 4) {
            ops::relax(v, 1, 0.4f, false);
            v.topologyChanged();
        }
        // Integer arithmetic makes the offsets 2, 3, 7, 6, 12, 9, 17, 12 for k = 1 to 8, so each
        // round lays a different grid from the one before it.
        Mesh again = ops::voxelRemesh(v, res + (k % 2 ? 5 : 3) * k / 2, false);
        // An empty remesh is discarded, leaving v as the last mesh that had faces.
        if (again.faces.empty()) break;
        v = std::move(again);
        ++done;
    }
    return done;
}

bool ballsMirrored(const std::vector<MorvBall>& balls)
{
    for (size_t i = 0; i < balls.size(); ++i) {
        const float tol = std::max(1e-6f, 0.02f * balls[i].radius);
        // The plane distance is tested first because ballTwin() also answers -1 for a ball on the
        // plane. An empty list counts as mirrored.
        if (std::fabs(balls[i].center.x) >= tol && ballTwin(balls, int(i)) < 0) return false;
    }
    return true;
}

Mesh Scene::morvSkinMesh(const MorvSub& sub, bool adaptive, std::string& message) const
{
    // Drawn topology replaces the voxel route for the adaptive skin only; the unified skin ignores
    // it.
    if (adaptive && !sub.topoPoints.empty()) return morvTopoMesh(sub, message);
    if (sub.balls.empty()) {
        message = "there are no balls";
        return Mesh();
    }
    Mesh v;
    try {
        // The voxel remesh reads the points, faces and face tree alone.
        Mesh solid = ballSolidPieces(sub);
        solid.buildBVH();
        // Sketch balls count too, since a thin one needs cells as fine as a thin figure ball does.
        double smallest = 1e30;
        for (const MorvBall& b : sub.balls) smallest = std::min(smallest, double(b.radius));
        for (const MorvBall& b : sub.sketchBalls) smallest = std::min(smallest, double(b.radius));
        vec3 lo, hi;
        solid.bounds(lo, hi);
        const double extent = std::max({double(hi.x - lo.x), double(hi.y - lo.y), double(hi.z - lo.z)});
        const int res = ballSkinResolution(extent, smallest, sub.unifiedResolution, adaptive);
        v = ops::voxelRemesh(solid, res, false);
        if (v.faces.empty()) {
            message = "the skin came out empty";
            return Mesh();
        }
        ballSkinRepair(v, res);
        if (sub.unifiedSmooth > 0) {
            ops::relax(v, std::min(sub.unifiedSmooth, 40), 0.5f, false);
            // Relaxing can shrink a pocket a cell or two across to nothing: a
            // closed piece without volume is none.
            if (ops::dropFlatPieces(v, ops::kVoxelFlat * double(ops::voxelGrid(solid, res).cell)) > 0) {
                if (v.faces.empty()) {
                    message = "the skin came out empty";
                    return Mesh();
                }
                // The unified skin's derived data is made once, at the end.
                if (adaptive)
                    v.topologyChanged();
            }
        }
        if (!adaptive) {
            v.name = "Unified Skin";
        } else {
            flow::Settings request;
            request.polygons = std::clamp(sub.adaptivePolygons, 200, 200000);
            request.bends = 0.5f;
            request.quadsOnly = true;
            request.smooth = 3;
            request.symmetry = ballsMirrored(sub.balls);
            std::string text;
            Mesh q = flow::duriVozi(v, request, nullptr, &text);
            if (q.faces.empty()) {
                message = text.empty() ? "the adaptive skin could not be made" : text;
                return Mesh();
            }
            v = std::move(q);
            v.name = "Adaptive Skin";
        }
    } catch (const std::bad_alloc&) {
        message = "there is not enough memory for the skin";
        return Mesh();
    }
    v.ensureAttributes();
    std::fill(v.colors.begin(), v.colors.end(), vec3(1, 1, 1));
    v.topologyChanged();
    v.computeNormals();
    return v;
}

std::string Scene::morvSkin(bool adaptive)
{
    const SubTool* t = activeFigure();
    if (!t) return "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)";
    std::string why;
    Mesh skin = morvSkinMesh(t->ballFigure, adaptive, why);
    if (skin.faces.empty()) return "error: " + why;
    const char* label = !adaptive ? "Unified Skin" : !t->ballFigure.topoPoints.empty() ? "topology" : "Adaptive Skin";
    // Counted now because the move into add() gives the mesh away.
    const size_t faces = skin.faces.size();
    const int at = add(std::move(skin));
    modified = 1;
    char text[256];
    // `at` counts from zero and the text from one: if add() returns 3, the skin is reported as
    // subtool 4 and the balls as subtool 3.
    std::snprintf(text, sizeof text, "the %s is subtool %d (%zu polygons); the balls are still subtool %d", label,
                  at + 1, faces, at);
    return text;
}
