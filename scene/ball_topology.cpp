// The drawn topology of a ball figure as a mesh: the drawing surfaces (the
// other shown subtools) and their ray, nearest-point and readiness queries,
// the chord-free loops of the drawn edges, and the mesh built from them
// (fans for five and six sides, subdivided, relaxed, projected back onto the
// surfaces, optionally a closed shell).
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include "ops/ops.h"
#include "ops/subdivide.h"
#include "scene/scene.h"

namespace
{
// Finds polygons in a drawn graph of points and edges, then builds a mesh from them that can be
// pulled onto the other shown subtools. LoopFinder walks the graph and emits triangles and quads
// directly, passing longer loops back to be fanned. Scene::morvTopoMesh then subdivides, projects,
// relaxes and thickens. Projection goes through Scene::morvTopoNearest, which like
// Scene::morvTopoHit skips any surface without a face tree, so Scene::morvTopoReady has to run
// before either query can see a new or changed surface.
vec3 unitDir(vec3 d)
{
    const float len = length(d);
    return len > 1e-20f ? d / len : vec3(0, 0, 1);
}

// Whether t is a subtool topology is drawn over, seen from `active`.
bool drawingSurface(const SubTool* t, const SubTool* active)
{
    // hasLevel() is asked before mesh() is touched. The active subtool is left out so that a
    // drawing never projects onto itself.
    return t && t != active && t->visible && !t->ballFigure.isFigure && t->hasLevel() && !t->mesh().faces.empty();
}

// The chord-free loops of a drawn graph: neighbour lists sorted for binary
// search, one depth-first walk per start point.
struct LoopFinder
{
    const MorvSub& sub;
    std::vector<Face>& faces;
    // May be null, in which case loops of five and six points are dropped.
    std::vector<std::vector<int>>* loops;
    std::vector<std::vector<int>> nbr;
    std::vector<char> used;
    std::vector<int> path;
    // Sorted point indices of the loops already met, so one set of points gives at most one
    // polygon.
    std::set<std::array<int, 6>> seen;
    size_t most = 4;
    // The lowest index in the loop being walked; walk() refuses anything smaller.
    int start = 0;

    bool joined(int a, int b) const { return std::binary_search(nbr[size_t(a)].begin(), nbr[size_t(a)].end(), b); }

    void build()
    {
        const size_t P = sub.topoPoints.size();
        nbr.assign(P, {});
        for (const auto& e : sub.topoEdges) {
            const int a = e[0], b = e[1];
            // Edges that name a missing point or join a point to itself are skipped, so later
            // lookups need no range checks.
            if (a < 0 || b < 0 || size_t(a) >= P || size_t(b) >= P || a == b) continue;
            nbr[size_t(a)].push_back(b);
            nbr[size_t(b)].push_back(a);
        }
        // Sorting is what joined() relies on for its binary search, and removing repeats keeps an
        // edge drawn twice from being walked twice.
        for (auto& l : nbr) {
            std::sort(l.begin(), l.end());
            l.erase(std::unique(l.begin(), l.end()), l.end());
        }
        used.assign(P, 0);
        // The upper limit of 6 matches the size of the key array in sink().
        most = size_t(std::clamp(sub.topoMaxStrip, 3, 6));
    }

    void run()
    {
        build();
        for (size_t s = 0; s < nbr.size(); ++s) {
            start = int(s);
            path.assign(1, start);
            used[s] = 1;
            walk();
            used[s] = 0;
        }
    }

    // Extends the path one neighbour at a time and undoes each step on return, so `path` and
    // `used` are as they were when the call ends.
    void walk()
    {
        const int cur = path.back();
        for (const int nb : nbr[size_t(cur)]) {
            if (nb == start) {
                // Each loop is met in both directions and only one is kept: for points 2, 5, 9 the
                // path 2-5-9 passes because 5 < 9, while 2-9-5 fails. The size test rules out
                // going straight back along one edge.
                if (path.size() >= 3 && path[1] < path.back()) sink();
                continue;
            }
            // A loop through a smaller index was already found when that point was the start.
            if (nb < start || used[size_t(nb)] || path.size() >= most) continue;
            bool chord = false;
            // The start and the current end are left out, since the new point may rightly join
            // both. A link to the start that turns out to be a chord is caught in sink().
            for (size_t i = 1; i + 1 < path.size() && !chord; ++i) chord = joined(nb, path[i]);
            if (chord) continue;
            path.push_back(nb);
            used[size_t(nb)] = 1;
            walk();
            used[size_t(nb)] = 0;
            path.pop_back();
        }
    }

    void sink()
    {
        const size_t n = path.size();
        // The pair of first and last point is exempt because it is the closing side. A triangle
        // has no other pairs to test.
        if (n > 3)
            for (size_t i = 0; i < n; ++i)
                for (size_t k = i + 2; k < n; ++k)
                    if (!(i == 0 && k == n - 1) && joined(path[i], path[k])) return;
        // The loop's points in order, -1 past its end. walk() ends a path at
        // `most`, never past 6. An insertion sort: std::sort's branch for
        // ranges past 16 is dead here, yet g++ 12 warns about its bounds.
        std::array<int, 6> key;
        if (n > key.size()) return;
        key.fill(-1);
        for (size_t i = 0; i < n; ++i) {
            size_t j = i;
            for (; j > 0 && key[j - 1] > path[i]; --j) key[j] = key[j - 1];
            key[j] = path[i];
        }
        if (!seen.insert(key).second) return;
        vec3 c(0, 0, 0), normals(0, 0, 0);
        for (const int p : path) {
            c += sub.topoPoints[size_t(p)];
            if (size_t(p) < sub.topoNormals.size()) normals += sub.topoNormals[size_t(p)];
        }
        c = c / float(n);
        vec3 area(0, 0, 0);
        // Summing cross products around the centre gives a vector along the loop's mean normal,
        // which also works for loops that aren't flat.
        for (size_t k = 1; k <= n; ++k)
            area += cross(sub.topoPoints[size_t(path[k - 1])] - c, sub.topoPoints[size_t(path[k % n])] - c);
        const float a2 = dot(area, area), n2 = dot(normals, normals);
        // Written as negated comparisons so that NaN is rejected along with zero. A loop whose
        // points carry no normals therefore yields no polygon.
        if (!(a2 >= 1e-24f) || !(n2 >= 1e-12f)) return;
        const float t = dot(area / std::sqrt(a2), normals / std::sqrt(n2));
        // A loop tilted more than about 75 degrees from its points' normals is taken to stand
        // across the surface and is dropped; the sign is left for the winding below.
        if (!(std::fabs(t) >= 0.25f)) return;
        std::vector<int> loop = path;
        // Reversed so that the face looks the same way as the normals of its points.
        if (t < 0) std::reverse(loop.begin(), loop.end());
        if (n == 3) faces.push_back(Face{loop[0], loop[1], loop[2], -1});
        else if (n == 4) faces.push_back(Face{loop[0], loop[1], loop[2], loop[3]});
        else if (loops) loops->push_back(std::move(loop));
    }
};

int corners(const Face& f) { return f[3] >= 0 ? 4 : 3; }

// One projection pass: each point within `reach` of a drawing surface moves
// `strength` of the way to its closest point there.
void projectPass(const Scene& s, Mesh& m, float reach, float strength)
{
    const long n = long(m.positions.size());
#pragma omp parallel for schedule(dynamic, 256) if (n > 2000)
    for (long i = 0; i < n; ++i) {
        vec3& p = m.positions[size_t(i)];
        vec3 q, normal;
        // With strength 0.5 a point goes halfway and with 1 it lands on the surface; a point with
        // nothing in reach stays put. Each iteration writes its own point alone, which lets the
        // loop run in parallel.
        if (s.morvTopoNearest(p, reach, q, normal)) p = p + (q - p) * strength;
    }
}

// Closes a mesh into a shell `d` thick: the points move out along their
// normals, copies in place form the inner layer with reversed faces, and
// quads close every border side.
void makeShell(Mesh& m, float d)
{
    std::unordered_map<uint64_t, int> uses;
    uses.reserve(m.faces.size() * 4);
    auto key = [](int a, int b) { return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)); };
    for (const Face& f : m.faces)
        for (int k = 0, n = corners(f); k < n; ++k) ++uses[key(f[size_t(k)], f[size_t((k + 1) % n)])];
    // Point i has its inner copy at c + i, which the face loops below depend on.
    const int c = int(m.positions.size());
    m.positions.reserve(size_t(2 * c));
    for (int i = 0; i < c; ++i) {
        // The copy is taken before the move, so the inner layer stays on the original surface and
        // the whole thickness goes outward.
        m.positions.push_back(m.positions[size_t(i)]);
        const vec3 n = size_t(i) < m.normals.size() ? m.normals[size_t(i)] : vec3(0, 0, 0);
        m.positions[size_t(i)] += n * d;
    }
    const size_t F = m.faces.size();
    for (size_t i = 0; i < F; ++i) {
        // Taken by value because push_back() may move the face array while the loop reads it.
        const Face f = m.faces[i];
        if (f[3] < 0) m.faces.push_back(Face{c + f[2], c + f[1], c + f[0], -1});
        else m.faces.push_back(Face{c + f[3], c + f[2], c + f[1], c + f[0]});
    }
    for (size_t i = 0; i < F; ++i) {
        const Face f = m.faces[i];
        for (int k = 0, n = corners(f); k < n; ++k) {
            const int K = f[size_t(k)], L = f[size_t((k + 1) % n)];
            // A side used once is a border. The wall runs L to K, against the outer face's K to L,
            // so neighbours wind alike: with c = 4, side 0-1 gives the quad 1, 0, 4, 5.
            if (uses[key(K, L)] == 1) m.faces.push_back(Face{L, K, c + K, c + L});
        }
    }
    // These still have the size of the single layer, so they are emptied before ensureAttributes()
    // fills them for the doubled points.
    m.colors.clear();
    m.mask.clear();
    m.groups.clear();
    m.ensureAttributes();
    m.topologyChanged();
    m.computeNormals();
}
}  // namespace

void Scene::morvTopoReady()
{
    const SubTool* act = activeTool();
    for (auto& t : tools) {
        if (!drawingSurface(t.get(), act)) continue;
        Mesh& m = t->mesh();
        if (!m.hasBVH()) m.buildBVH();
        if (m.normals.size() != m.positions.size()) m.computeNormals();
    }
}

bool Scene::morvTopoHit(const Ray& ray, vec3& point, vec3& normal) const
{
    const SubTool* act = activeTool();
    // With a unit direction, depth is a true distance and hits on different subtools can be
    // compared.
    const vec3 o = ray.origin, d = unitDir(ray.dir);
    float best = 1e30f;
    bool any = false;
    for (const auto& t : tools) {
        if (!drawingSurface(t.get(), act) || !t->mesh().hasBVH()) continue;
        const Mesh& m = t->mesh();
        const MeshHit h = m.raycast(Ray{o, d});
        if (!h.hit) continue;
        const float depth = dot(h.point - o, d);
        // Drops hits at or behind the origin and any NaN depth. When nothing qualifies, `point`
        // and `normal` keep the caller's values.
        if (!(depth > 0 && depth < best)) continue;
        best = depth;
        point = h.point;
        normal = h.face >= 0 ? m.faceNormal(h.face) : h.normal;
        any = true;
    }
    return any;
}

bool Scene::morvTopoNearest(vec3 p, float maxDist, vec3& point, vec3& normal) const
{
    const SubTool* act = activeTool();
    float limit = maxDist;
    bool any = false;
    for (const auto& t : tools) {
        if (!drawingSurface(t.get(), act) || !t->mesh().hasBVH()) continue;
        vec3 n(0, 0, 0);
        int face = -1;
        const vec3 q = t->mesh().closestPoint(p, &n, &face);
        if (face < 0) continue;
        const float d = length(q - p);
        if (!(d <= limit)) continue;
        // The limit shrinks to the best distance so far, so a later surface must be at least as
        // close; on a tie the later one wins.
        limit = d;
        point = q;
        normal = n;
        any = true;
    }
    return any;
}

std::vector<Face> Scene::morvTopoFaces(const MorvSub& sub, std::vector<std::vector<int>>* loops) const
{
    std::vector<Face> faces;
    LoopFinder{sub, faces, loops, {}, {}, {}, {}}.run();
    return faces;
}

Mesh Scene::morvTopoMesh(const MorvSub& sub, std::string& message) const
{
    std::vector<std::vector<int>> loops;
    std::vector<Face> faces = morvTopoFaces(sub, &loops);
    std::vector<vec3> points = sub.topoPoints;
    // A five-point loop becomes five triangles around its average point, each following the loop's
    // own winding.
    for (const std::vector<int>& loop : loops) {
        vec3 c(0, 0, 0);
        for (const int p : loop) c += points[size_t(p)];
        const int centre = int(points.size());
        points.push_back(c / float(loop.size()));
        for (size_t k = 0; k < loop.size(); ++k) faces.push_back(Face{loop[k], loop[(k + 1) % loop.size()], centre, -1});
    }
    if (faces.empty()) {
        message = "the topology has no polygon yet: close three or four edges into a loop";
        return Mesh();
    }
    Mesh m;
    // Points are numbered in order of first use by a face, so drawn points that belong to no
    // polygon stay out of the mesh.
    std::vector<int> renumber(points.size(), -1);
    for (Face& f : faces)
        for (int k = 0, n = corners(f); k < n; ++k) {
            int& at = renumber[size_t(f[size_t(k)])];
            if (at < 0) {
                at = int(m.positions.size());
                m.positions.push_back(points[size_t(f[size_t(k)])]);
            }
            f[size_t(k)] = at;
        }
    m.faces = std::move(faces);
    m.ensureAttributes();
    m.topologyChanged();
    m.computeNormals();

    vec3 lo, hi;
    m.bounds(lo, hi);
    const float size = std::max(1e-9f, length(hi - lo));
    // The range is a fraction of the box diagonal: 0.1 on a diagonal of 20 reaches 2 units. It is
    // fixed here, before subdividing changes the box.
    const float reach = std::max(0.0f, sub.topoRange) * size;
    const float strength = std::clamp(sub.topoStrength, 0.0f, 1.0f);
    const bool projecting = sub.topoProject && strength > 0 && reach > 0;
    const int steps = std::clamp(sub.topoPresubdiv, 0, 4);
    if (steps == 0 && projecting) projectPass(*this, m, reach, strength);
    for (int s = 1; s <= steps; ++s) {
        m = ops::subdivide(m, true, false);
        // Without topoMulti only the last step is projected, so the steps before it subdivide
        // freely.
        if (projecting && (sub.topoMulti || s == steps)) projectPass(*this, m, reach, strength);
    }
    if (steps > 0 && sub.topoSmooth >= 0) {
        // A setting of 0.3 gives 3 passes and 1 or more gives 10; below 0.05 it rounds to none.
        const int passes = int(std::lround(std::min(1.0f, sub.topoSmooth) * 10));
        if (passes > 0) {
            ops::relax(m, passes, 0.5f, false);
            // Relaxing draws points off the surfaces, so they are projected once more.
            if (projecting) projectPass(*this, m, reach, strength);
        }
    }
    m.topologyChanged();
    m.computeNormals();
    // Needs the normals computed just above, since the shell grows along them.
    if (sub.topoThickness > 0) makeShell(m, sub.topoThickness * size);
    m.name = "Topology";
    std::fill(m.colors.begin(), m.colors.end(), vec3(1, 1, 1));
    std::fill(m.mask.begin(), m.mask.end(), 0.0f);
    std::fill(m.groups.begin(), m.groups.end(), 0);
    return m;
}
