// Drawing topology on a ball figure: points laid on the other subtools and
// joined into strips, mirrored across x = 0, picked, deleted, cleared, or
// taken whole from another subtool's polygons. Each edit takes one
// whole-subtool undo step and rebuilds the figure's display.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "features/ball_topology.h"
#include "scene/project.h"
#include "scene/scene.h"

namespace
{
// Edits four things in a figure's MorvSub that must agree: points, normals under the same indices,
// edges as index pairs, and the selected index. Each command finds the active figure and checks
// its input before snapshotTool, so a refusal leaves neither an undo step nor a change. It then
// edits the lists, calls morvRebuild and reports the new counts where it has any. Mirrored edits
// look up partners by position through topo::mirrorOf, as no pairing is stored.
const char kNotFigure[] = "error: this subtool is not a MorvSphere figure (Tool > MorvSphere makes one)";
const char kNoPoint[] = "error: there is no such topology point";
const char kNotFinite[] = "error: a topology point needs a position and a normal of finite numbers";
constexpr size_t kMaxPoints = project::kMaxTopoPoints;

struct Box
{
    // The bounds start inside out so that the first point sets both; diagonal recognises a box
    // still empty by this and gives 0.
    vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    void take(vec3 p)
    {
        lo = vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    float diagonal() const { return hi.x >= lo.x ? length(hi - lo) : 0.0f; }
};

Box pointsBox(const MorvSub& f)
{
    Box b;
    for (const vec3& p : f.topoPoints) b.take(p);
    return b;
}

// A ten-thousandth of the drawing's size: a diagonal of 10 gives 0.001. The floor serves a box
// with a single point, whose diagonal is 0.
float mirrorTol(float diag) { return std::max(1e-6f, 1e-4f * diag); }

// Adds to both lists so that their indices stay matched. The normal is stored at unit length, and
// one too short to have a direction becomes +Z.
int addPoint(MorvSub& f, vec3 p, vec3 n)
{
    const float l2 = dot(n, n);
    const float len = std::sqrt(l2);
    f.topoPoints.push_back(p);
    f.topoNormals.push_back(l2 <= 1e-12f || len <= 1e-20f ? vec3(0, 0, 1) : n / len);
    return int(f.topoPoints.size()) - 1;
}

// Takes -1 for "no point" and then does nothing, so callers can pass a missing selection or
// partner as it is. Edges have no direction: 5-3 is not added when 3-5 is there.
void join(MorvSub& f, int a, int b)
{
    if (a < 0 || b < 0 || a == b) return;
    for (const auto& e : f.topoEdges)
        if ((e[0] == a && e[1] == b) || (e[0] == b && e[1] == a)) return;
    f.topoEdges.push_back({a, b});
}

// A subtool whose level can be taken as the topology of `fig`.
bool takeable(const SubTool* t, const SubTool* fig)
{
    // Visibility is left out on purpose of this test's use: morvTopoTake asks for it only in its
    // own search, so a subtool named by number may be hidden.
    return t && t != fig && !t->ballFigure.isFigure && t->hasLevel() && !t->mesh().faces.empty() &&
           t->mesh().positions.size() <= kMaxPoints;
}
}  // namespace

namespace topo
{
int mirrorOf(const MorvSub& sub, int n, float tol)
{
    // This also covers n = -1, so morvTopoClick can ask for the partner of an empty selection.
    if (n < 0 || size_t(n) >= sub.topoPoints.size()) return -1;
    const vec3 p = sub.topoPoints[size_t(n)];
    if (std::fabs(p.x) < tol) return n;
    const vec3 m(-p.x, p.y, p.z);
    for (size_t i = 0; i < sub.topoPoints.size(); ++i)
        if (int(i) != n && length(sub.topoPoints[i] - m) < tol) return int(i);
    return -1;
}

void dropPoint(MorvSub& sub, int n)
{
    sub.topoPoints.erase(sub.topoPoints.begin() + n);
    if (size_t(n) < sub.topoNormals.size()) sub.topoNormals.erase(sub.topoNormals.begin() + n);
    auto& edges = sub.topoEdges;
    // The edges of n must go before the renumbering, or they would end up naming the point that
    // moves into its place. Dropping 2 removes edge 2-3 and turns 1-4 into 1-3.
    edges.erase(std::remove_if(edges.begin(), edges.end(), [n](const auto& e) { return e[0] == n || e[1] == n; }),
                edges.end());
    for (auto& e : edges)
        for (int32_t& k : e)
            if (k > n) --k;
    if (sub.topoSelected == n) sub.topoSelected = -1;
    else if (sub.topoSelected > n) --sub.topoSelected;
}
}  // namespace topo

// Of the points within radius of the ray's line, the one nearest to the origin along the ray wins,
// not the one nearest to the line. Points behind the origin do not count, and -1 means none.
int Scene::morvTopoPick(const Ray& ray, float radius) const
{
    const SubTool* fig = activeFigure();
    if (!fig) return -1;
    const float len = length(ray.dir);
    const vec3 d = len > 1e-20f ? ray.dir / len : vec3(0, 0, 1);
    int best = -1;
    float bestT = 0;
    const auto& points = fig->ballFigure.topoPoints;
    for (size_t i = 0; i < points.size(); ++i) {
        const vec3 v = points[i] - ray.origin;
        const float t = dot(v, d);
        if (!(t > 0) || length(v - d * t) > radius) continue;
        if (best < 0 || t < bestT) {
            best = int(i);
            bestT = t;
        }
    }
    return best;
}

// A negative n adds a point at the given place; otherwise the existing point n is connected.
// Either way an edge runs from the selected point, and the clicked one becomes selected, so a row
// of clicks draws a strip.
std::string Scene::morvTopoClick(int n, vec3 point, vec3 normal, bool mirror, bool undo)
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    MorvSub& f = fig->ballFigure;
    if (n >= 0 && size_t(n) >= f.topoPoints.size()) return kNoPoint;
    // Room for two is asked because a mirrored click may add a twin; the test is the same without
    // mirroring.
    if (n < 0 && f.topoPoints.size() + 2 > kMaxPoints) return "error: a topology can have 20000 points at most";
    if (!isFinite(point) || !isFinite(normal)) return kNotFinite;
    Box box = pointsBox(f);
    if (undo) snapshotTool(n >= 0 ? "Topology: Connect" : "Topology: Point");
    // The clicked place counts towards the size, so the tolerances fit a point drawn far from the
    // others.
    box.take(point);
    const float diag = box.diagonal();
    const float tol = mirrorTol(diag);
    int c = n;
    if (!mirror) {
        if (n < 0) c = addPoint(f, point, normal);
        join(f, f.topoSelected, c);
    } else {
        const int sel = f.topoSelected;
        // Looked up before any point is added, so a new point cannot be taken for the partner.
        const int ms = topo::mirrorOf(f, sel, tol);
        if (n < 0) {
            // Near the mirror plane the point is moved onto it and gets no twin, which would lie
            // almost on top of it. With a diagonal of 10, an x of 0.05 becomes 0.
            if (std::fabs(point.x) < std::max(1e-6f, 0.01f * diag)) {
                point.x = 0;
                normal.x = 0;
            }
            c = addPoint(f, point, normal);
            join(f, sel, c);
            if (point.x != 0) {
                const int twin = addPoint(f, vec3(-point.x, point.y, point.z), vec3(-normal.x, normal.y, normal.z));
                // With the selection on the plane, ms equals sel and both sides start from that
                // one point. With no partner, ms is -1 and the twin stays unjoined.
                join(f, ms, twin);
            } else if (ms != sel) {
                // A point on the plane closes both strips, so it is joined to the selection and to
                // the selection's partner.
                join(f, ms, c);
            }
        } else {
            const int mn = topo::mirrorOf(f, n, tol);
            join(f, sel, n);
            if (mn != n) {
                if (ms != mn) join(f, ms, mn);
            } else if (ms != sel) {
                join(f, ms, n);
            }
        }
    }
    f.topoSelected = c;
    f.skinPreview = 0;
    morvRebuild(fig);
    const size_t polygons = morvTopoFaces(f).size();
    char text[160];
    std::snprintf(text, sizeof text, "topology: %zu point(s), %zu edge(s), %zu polygon(s); point %d is selected",
                  f.topoPoints.size(), f.topoEdges.size(), polygons, c + 1);
    return text;
}

std::string Scene::morvTopoDeletePoint(int n, bool mirror)
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    MorvSub& f = fig->ballFigure;
    if (n < 0 || size_t(n) >= f.topoPoints.size()) return kNoPoint;
    snapshotTool("Topology: Delete Point");
    const int m = mirror ? topo::mirrorOf(f, n, mirrorTol(pointsBox(f).diagonal())) : -1;
    if (m < 0 || m == n) {
        topo::dropPoint(f, n);
    } else {
        // The higher index goes first because a drop moves later points down: with 3 and 7,
        // dropping 3 first would leave the partner at 6.
        topo::dropPoint(f, std::max(n, m));
        topo::dropPoint(f, std::min(n, m));
    }
    morvRebuild(fig);
    char text[96];
    std::snprintf(text, sizeof text, "the point is deleted; %zu left", f.topoPoints.size());
    return text;
}

std::string Scene::morvTopoClear()
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    MorvSub& f = fig->ballFigure;
    if (f.topoPoints.empty()) return "error: there is no topology to delete";
    snapshotTool("Topology: Delete");
    f.topoPoints.clear();
    f.topoNormals.clear();
    f.topoEdges.clear();
    f.topoSelected = -1;
    if (f.skinPreview == 2) f.skinPreview = 0;
    morvRebuild(fig);
    return "the topology is deleted";
}

std::string Scene::morvTopoTake(int n)
{
    SubTool* fig = activeFigure();
    if (!fig) return kNotFigure;
    const SubTool* source = nullptr;
    const size_t count = tools.size();
    if (n < 0) {
        for (size_t i = 1; i <= count && !source; ++i) {
            // Starts after the active subtool and wraps round. The last step reaches the active
            // one itself, the figure, which takeable refuses.
            const SubTool* t = tools[(size_t(std::max(active, 0)) + i) % count].get();
            if (takeable(t, fig) && t->visible) source = t;
        }
        if (!source)
            return "error: no other subtool that shows has 20000 points or fewer (lower its subdivision level, or "
                   "DuriVozi it first)";
    } else {
        if (size_t(n) < count && takeable(tools[size_t(n)].get(), fig)) source = tools[size_t(n)].get();
        if (!source)
            return "error: that subtool cannot be taken as topology (another subtool with polygons and 20000 points "
                   "at most)";
    }
    const Mesh& m = source->mesh();
    for (const vec3& p : m.positions)
        if (!isFinite(p)) return "error: that subtool has points that are not finite numbers; it cannot be topology";
    snapshotTool("Topology: Select Topo");
    MorvSub& f = fig->ballFigure;
    f.topoPoints = m.positions;
    const bool normals = m.normals.size() == m.positions.size();
    // Normals start as +Z and are replaced one by one, so a mesh without a full set, or with
    // single ones that are not finite, still gives one per point.
    f.topoNormals.assign(m.positions.size(), vec3(0, 0, 1));
    if (normals)
        for (size_t i = 0; i < m.normals.size(); ++i)
            if (isFinite(m.normals[i])) f.topoNormals[i] = m.normals[i];
    f.topoEdges.clear();
    std::set<std::pair<int, int>> seen;
    for (const Face& face : m.faces) {
        const int k = face[3] >= 0 ? 4 : 3;
        for (int i = 0; i < k; ++i) {
            const int a = face[size_t(i)], b = face[size_t((i + 1) % k)];
            // Ordering the pair makes an edge shared by two faces the same key: quads 0 1 2 3 and
            // 1 4 5 2 give 7 edges, not 8.
            const std::pair<int, int> e(std::min(a, b), std::max(a, b));
            if (seen.insert(e).second) f.topoEdges.push_back({e.first, e.second});
        }
    }
    f.topoSelected = -1;
    f.skinPreview = 0;
    const std::string name = source->name;
    morvRebuild(fig);
    char text[400];
    std::snprintf(text, sizeof text, "the polygons of \"%s\" are the topology now: %zu points, %zu edges", name.c_str(),
                  f.topoPoints.size(), f.topoEdges.size());
    return text;
}
