// The ball-figure display: pieces made from a template sphere, the display
// mesh of a record and the rebuild every figure edit ends with.
#include "scene/ball_display.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/prim.h"
#include "scene/scene.h"

namespace
{
// Turns lists of balls into one mesh by placing copies of unit template spheres. shownIn and
// ballSolidPieces collect Piece records, then buildPieces gives each piece its own range of points
// and faces, which writePiece fills; shownIn goes on to derive the point tables, normals and BVH.
// Pieces only point at their templates, so a template has to live until the last step that reads
// it. morvRebuild ties this to a subtool: it settles the selection and the sketch, makes a skin or
// the ball display, and hands the result to setMesh.
const vec3 kSelected(0.95f, 0.62f, 0.25f);
const vec3 kRoot(0.62f, 0.20f, 0.16f);
const vec3 kLink(0.78f, 0.76f, 0.72f);
const vec3 kSketched(0.86f, 0.60f, 0.42f);
const vec3 kTopoSelected(1.0f, 0.6f, 0.15f);
const vec3 kTopoPoint(0.3f, 0.75f, 1.0f);
const vec3 kTopoEdge(0.92f, 0.95f, 1.0f);

// One piece of the display: a ball (link false) or a link from a to b.
struct Piece
{
    const Mesh* sphere;
    vec3 a;
    float ra;
    // Read for links only; writePiece ignores b and rb when link is false.
    vec3 b;
    float rb;
    bool link;
    vec3 colour;
    int group;
};

// A squared length below 1e-20 means ends closer than 1e-10. Such links are left out because
// writePiece divides by the distance between the ends.
bool coincident(vec3 a, vec3 b) { return length2(b - a) < 1e-20f; }

// Writes the piece's points, colours, faces and groups at the given places;
// its point indices start at v0. The link's ends must not coincide.
void writePiece(const Piece& p, int v0, vec3* positions, vec3* colours, Face* faces, int* groups)
{
    const Mesh& s = *p.sphere;
    const size_t V = s.positions.size(), F = s.faces.size();
    if (!p.link) {
        for (size_t v = 0; v < V; ++v) positions[v] = p.a + s.positions[v] * p.ra;
    } else {
        const vec3 d = p.b - p.a;
        const vec3 Y = d / length(d);
        // Z is the world z axis with its part along the link taken out. For a link within about
        // 0.001 radians of that axis almost nothing is left to normalize, so the y axis is used
        // instead. A link straight up gives Y = (0,1,0), Z = (0,0,1) and X = (1,0,0), the template
        // unturned.
        vec3 Z = vec3(0, 0, 1) - Y * Y.z;
        if (length2(Z) < 1e-6f) Z = vec3(0, 1, 0) - Y * Y.y;
        Z = normalize(Z);
        // The order Y, Z keeps the frame right-handed; swapped, it would mirror the template and
        // turn its faces inside out.
        const vec3 X = cross(Y, Z);
        for (size_t v = 0; v < V; ++v) {
            const vec3 q = s.positions[v];
            const vec3 local = X * q.x + Y * q.y + Z * q.z;
            // Points above the template's equator go to b, the rest, with those at y = 0, to a.
            // The faces joining the two halves are stretched into the side of the link, a cone
            // when ra and rb differ.
            positions[v] = q.y > 0 ? p.b + local * p.rb : p.a + local * p.ra;
        }
    }
    std::fill(colours, colours + V, p.colour);
    for (size_t f = 0; f < F; ++f) {
        Face c = s.faces[f];
        // The first three indices are always shifted. A negative fourth one marks a face without a
        // fourth corner and has to stay negative.
        for (int k = 0; k < 4; ++k)
            if (k < 3 || c[size_t(k)] >= 0) c[size_t(k)] += v0;
        faces[f] = c;
    }
    std::fill(groups, groups + F, p.group);
}

// Appends every piece to an empty mesh, the pieces filled side by side.
void buildPieces(Mesh& out, const std::vector<Piece>& pieces)
{
    // Running sums with one extra entry: templates of 100 and 40 points give v0 = 0, 100, 140, so
    // piece i owns the points v0[i] up to v0[i + 1] and the last entry is the total.
    std::vector<size_t> v0(pieces.size() + 1, 0), f0(pieces.size() + 1, 0);
    for (size_t i = 0; i < pieces.size(); ++i) {
        v0[i + 1] = v0[i] + pieces[i].sphere->positions.size();
        f0[i + 1] = f0[i] + pieces[i].sphere->faces.size();
    }
    // All arrays get their full size before the loop. The threads write through raw pointers into
    // ranges that do not overlap, so they need no lock, but nothing may resize the arrays
    // meanwhile.
    out.positions.resize(v0.back());
    out.colors.resize(v0.back());
    out.faces.resize(f0.back());
    out.groups.resize(f0.back());
    const int64_t n = int64_t(pieces.size());
#pragma omp parallel for schedule(dynamic, 8) if (n > 16)
    for (int64_t i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        writePiece(pieces[k], int(v0[k]), out.positions.data() + v0[k], out.colors.data() + v0[k],
                   out.faces.data() + f0[k], out.groups.data() + f0[k]);
    }
}

// The point tables of a mesh that buildPieces made from `pieces`: the
// pieces share no point, so each point's runs are those of its template's
// point shifted to the piece's points and faces, as Mesh::buildAdjacency
// would list them. A template without its own packed tables has the whole
// mesh's built instead.
void pieceAdjacency(Mesh& out, const std::vector<Piece>& pieces)
{
    const size_t n = pieces.size();
    for (const Piece& p : pieces)
    {
        const Mesh& s = *p.sphere;
        const size_t V = s.positions.size();
        // The shortcut needs tables that match the template's points, with V + 1 starts each and
        // no point whose lists sit in an overflow slot. One template that fails this sends the
        // whole mesh to buildAdjacency.
        if (!s.adjacencyCurrent() || s.vertFaceStart.size() != V + 1 || s.vertNbrStart.size() != V + 1 ||
            std::any_of(s.overflowSlot.begin(), s.overflowSlot.end(), [](int slot) { return slot >= 0; }))
        {
            out.buildAdjacency();
            return;
        }
    }
    // Offsets per piece: v0 for points, f0 for faces, c0 for entries of vertFaces and e0 for
    // entries of vertNbrs.
    std::vector<size_t> v0(n + 1, 0), f0(n + 1, 0), c0(n + 1, 0), e0(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const Mesh& s = *pieces[i].sphere;
        v0[i + 1] = v0[i] + s.positions.size();
        f0[i + 1] = f0[i] + s.faces.size();
        c0[i + 1] = c0[i] + s.vertFaces.size();
        e0[i + 1] = e0[i] + s.vertNbrs.size();
    }
    const size_t V = v0[n];
    out.vertFaceStart.resize(V + 1);
    out.vertNbrStart.resize(V + 1);
    out.vertFaces.resize(c0[n]);
    out.vertNbrs.resize(e0[n]);
    out.overflowSlot.assign(V, -1);
    // Swapping with a temporary also frees the old overflow lists, where clear would keep their
    // memory.
    std::vector<std::vector<int>>().swap(out.overflowFaces);
    std::vector<std::vector<int>>().swap(out.overflowNbrs);
    const int64_t count = int64_t(n);
#pragma omp parallel for schedule(dynamic, 8) if (count > 16)
    for (int64_t i = 0; i < count; ++i) {
        const size_t k = size_t(i);
        const Mesh& s = *pieces[k].sphere;
        const size_t sv = s.positions.size();
        for (size_t v = 0; v < sv; ++v) {
            // Starts are shifted by the entries of the earlier pieces, while the entries
            // themselves are shifted by faces or points. A template's closing start is not copied,
            // as its place belongs to the next piece's first point.
            out.vertFaceStart[v0[k] + v] = int(c0[k]) + s.vertFaceStart[v];
            out.vertNbrStart[v0[k] + v] = int(e0[k]) + s.vertNbrStart[v];
        }
        for (size_t j = 0; j < s.vertFaces.size(); ++j) out.vertFaces[c0[k] + j] = int(f0[k]) + s.vertFaces[j];
        for (size_t j = 0; j < s.vertNbrs.size(); ++j) out.vertNbrs[e0[k] + j] = int(v0[k]) + s.vertNbrs[j];
    }
    // The closing starts belong to no piece, so they are written once after the loop.
    out.vertFaceStart[V] = int(c0[n]);
    out.vertNbrStart[V] = int(e0[n]);
}

// A parent has to come earlier in the list than its child, which also rules out a ball being its
// own parent and any cycle.
bool parentOk(int p, size_t i) { return p >= 0 && size_t(p) < i; }

// A fresh mesh holding the storage of `old`'s large arrays, emptied: a
// rebuild of about the same size then fills pages already faulted in
// instead of fresh ones the kernel must clear. `old` is left empty.
Mesh emptiedStorage(Mesh& old)
{
    Mesh m;
    // The swap hands over the allocation and clear empties it without giving up its capacity.
    auto take = [](auto& to, auto& from) {
        to.swap(from);
        to.clear();
    };
    take(m.positions, old.positions);
    take(m.normals, old.normals);
    take(m.colors, old.colors);
    take(m.mask, old.mask);
    take(m.faces, old.faces);
    take(m.groups, old.groups);
    take(m.vertFaceStart, old.vertFaceStart);
    take(m.vertFaces, old.vertFaces);
    take(m.vertNbrStart, old.vertNbrStart);
    take(m.vertNbrs, old.vertNbrs);
    take(m.overflowSlot, old.overflowSlot);
    take(m.bvhNodes, old.bvhNodes);
    take(m.faceLeaf, old.faceLeaf);
    take(m.nodeParent, old.nodeParent);
    take(m.leafFaces, old.leafFaces);
    take(m.bvhPack.pairs, old.bvhPack.pairs);
    take(m.bvhPack.words, old.bvhPack.words);
    take(m.bvhPack.slot, old.bvhPack.slot);
    take(m.rayTree.nodes, old.rayTree.nodes);
    take(m.rayTree.laneStart, old.rayTree.laneStart);
    take(m.rayTree.lanes, old.rayTree.lanes);
    take(m.rayTree.laneChunk, old.rayTree.laneChunk);
    take(m.rayTree.chunks, old.rayTree.chunks);
    // Resets whatever was not taken too, so no leftover value in old describes arrays it no longer
    // has.
    old = Mesh();
    return m;
}

Mesh shownIn(const Scene& scene, const MorvSub& sub, Mesh storage);
}  // namespace

void lump(Mesh& out, const Mesh& sphere, vec3 a, float ra, const vec3* b, float rb, vec3 colour, int group)
{
    // A null b asks for a ball, so this test applies to links alone.
    if (b && coincident(a, *b)) return;
    const Piece p{&sphere, a, ra, b ? *b : a, rb, b != nullptr, colour, group};
    // New colours and groups are written at the old point and face counts, so those arrays have to
    // match the counts before anything is appended.
    out.ensureAttributes();
    const size_t V0 = out.positions.size(), F0 = out.faces.size();
    const size_t V = sphere.positions.size(), F = sphere.faces.size();
    out.positions.resize(V0 + V);
    out.colors.resize(V0 + V);
    out.faces.resize(F0 + F);
    out.groups.resize(F0 + F);
    // The pointers are taken after the resizes, which may move the arrays.
    writePiece(p, int(V0), out.positions.data() + V0, out.colors.data() + V0, out.faces.data() + F0,
               out.groups.data() + F0);
    out.ensureAttributes();
}

Mesh Scene::morvShown(const MorvSub& sub) const { return shownIn(*this, sub, Mesh()); }

namespace
{
// The display of `sub`, built in `storage`'s emptied arrays.
Mesh shownIn(const Scene& scene, const MorvSub& sub, Mesh storage)
{
    const auto& tools = scene.tools;
    const int n = std::clamp(sub.displayDensity, 6, 32);
    const Mesh ball = prim::sphere(1, n);
    // Links use half the ball's density but not less than 6: a density of 13 gives 6, 14 gives 7,
    // and 40, clamped to 32, gives 16.
    const Mesh link = prim::sphere(1, sub.displayDensity <= 13 ? 6 : n / 2);
    std::vector<Piece> pieces;
    const std::vector<MorvBall>& balls = sub.balls;
    pieces.reserve(balls.size() * 2);
    for (size_t i = 0; i < balls.size(); ++i) {
        const MorvBall& b = balls[i];
        // The selection colour wins over the root colour, so a selected root does not show as a
        // root.
        const vec3 colour = int(i) == sub.selected ? kSelected : b.parent < 0 ? kRoot : sub.ballColor;
        // The group is the ball's index plus one. Links, sketched balls and topology pieces get 0,
        // so a face group above 0 names one ball.
        pieces.push_back(Piece{&ball, b.center, b.radius, b.center, 0, false, colour, int(i) + 1});
        const int p = b.parent;
        if (parentOk(p, i) && !coincident(balls[size_t(p)].center, b.center))
            pieces.push_back(Piece{&link, balls[size_t(p)].center, 0.45f * balls[size_t(p)].radius, b.center,
                                   0.45f * b.radius, true, kLink, 0});
    }

    // Declared outside the block below because pieces keep its address until pieceAdjacency has
    // run; the topology edges use it as well.
    const Mesh sketchSmall = prim::sphere(1, 6);
    if (sub.sketchShow && !sub.sketchBalls.empty()) {
        const Mesh* tmpl = sub.sketchBalls.size() > 400 ? &sketchSmall : &link;
        for (const MorvBall& b : sub.sketchBalls)
            pieces.push_back(Piece{tmpl, b.center, b.radius, b.center, 0, false, kSketched, 0});
    }

    const Mesh point4 = prim::sphere(1, 4), point8 = prim::sphere(1, 8);
    const size_t P = sub.topoPoints.size();
    if (P > 0) {
        // An inverted box, so that the first point or surface taken sets both corners.
        vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        auto take = [&](vec3 a, vec3 b) {
            lo = vec3(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
            hi = vec3(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
        };
        // Visible surfaces count towards the box, so the markers are sized to the model and not
        // just to the topology points. Figures are skipped, among them the one whose level
        // morvRebuild may just have emptied.
        for (const auto& t : tools)
            if (t && t->visible && !t->ballFigure.isFigure && t->hasLevel() && !t->mesh().positions.empty()) {
                vec3 a, b;
                t->mesh().bounds(a, b);
                take(a, b);
            }
        for (vec3 q : sub.topoPoints) take(q, q);
        // Marker radius: 0.6 percent of the box diagonal, so a diagonal of 2 gives 0.012. The
        // floor covers a single point with no surface, where the diagonal is 0.
        const float s = std::max(1e-6f, 0.006f * length(hi - lo));
        const bool many = P > 1500;
        const Mesh& pointT = many ? point4 : point8;
        const Mesh& edgeT = many ? point4 : sketchSmall;
        // Raises a point half a marker radius along its normal; a point without a stored normal
        // stays where it is.
        auto lifted = [&](size_t k) {
            const vec3 nk = k < sub.topoNormals.size() ? sub.topoNormals[k] : vec3(0, 0, 0);
            return sub.topoPoints[k] + nk * (0.5f * s);
        };
        for (size_t k = 0; k < P; ++k) {
            const bool chosen = int64_t(k) == int64_t(sub.topoSelected);
            // Above 1500 points only the selected one gets a ball; the edges are still drawn, with
            // the coarser template.
            if (many && !chosen) continue;
            pieces.push_back(Piece{&pointT, lifted(k), chosen ? 1.5f * s : s, vec3(), 0, false,
                                   chosen ? kTopoSelected : kTopoPoint, 0});
        }
        for (const auto& e : sub.topoEdges) {
            if (e[0] < 0 || e[1] < 0 || size_t(e[0]) >= P || size_t(e[1]) >= P) continue;
            const vec3 a = lifted(size_t(e[0])), b = lifted(size_t(e[1]));
            if (coincident(a, b)) continue;
            pieces.push_back(Piece{&edgeT, a, 0.4f * s, b, 0.4f * s, true, kTopoEdge, 0});
        }
    }

    Mesh out = std::move(storage);
    buildPieces(out, pieces);
    out.name = "MorvSpheres";
    // Mesh::topologyChanged, the tables taken from the templates.
    out.ensureAttributes();
    pieceAdjacency(out, pieces);
    out.computeNormals();
    out.buildBVH();
    return out;
}
}  // namespace

Mesh ballSolidPieces(const MorvSub& sub)
{
    const vec3 grey(0.8f, 0.8f, 0.8f);
    const Mesh ball = prim::sphere(1, 20);
    std::vector<Piece> pieces;
    const std::vector<MorvBall>& balls = sub.balls;
    const std::vector<MorvBall>& sketched = sub.sketchBalls;
    pieces.reserve(2 * (balls.size() + sketched.size()));
    // Parent indices count within the list given, so figure and sketch are separate chains. Unlike
    // the display, links have the full ball radii and a parent may come later in the list, since
    // nothing here depends on the order.
    auto addChain = [&](const std::vector<MorvBall>& list, const Mesh& tmpl) {
        for (size_t i = 0; i < list.size(); ++i) {
            const MorvBall& b = list[i];
            pieces.push_back(Piece{&tmpl, b.center, b.radius, b.center, 0, false, grey, 0});
            const int p = b.parent;
            if (p >= 0 && size_t(p) < list.size() && size_t(p) != i && !coincident(list[size_t(p)].center, b.center))
                pieces.push_back(
                    Piece{&tmpl, list[size_t(p)].center, list[size_t(p)].radius, b.center, b.radius, true, grey, 0});
        }
    };
    addChain(balls, ball);
    // Has to stay in scope until buildPieces, as the pieces point to it.
    const Mesh sketchBall = prim::sphere(1, sketched.size() > 300 ? 10 : 16);
    addChain(sketched, sketchBall);
    Mesh out;
    buildPieces(out, pieces);
    out.ensureAttributes();
    return out;
}

Mesh Scene::morvSolid(const MorvSub& sub) const
{
    Mesh out = ballSolidPieces(sub);
    out.topologyChanged();
    out.computeNormals();
    return out;
}

void Scene::morvRebuild(SubTool* tool)
{
    if (!tool || !tool->ballFigure.isFigure) return;
    MorvSub& f = tool->ballFigure;
    // An empty figure gets selection 0, so the index is in range only when there are balls.
    f.selected = std::clamp(f.selected, 0, std::max(0, int(f.balls.size()) - 1));
    // Bound sketched balls move first, because both the skin and the display are made from their
    // centres.
    morvSketchFollow(f);
    Mesh m;
    bool skin = false;
    if (f.skinPreview == 1 || f.skinPreview == 2) {
        std::string why;
        m = morvSkinMesh(f, f.skinPreview == 2, why);
        // A mesh without faces means that no skin was made. The preview is then switched off, so
        // later rebuilds do not try again, and the ball display is built instead.
        skin = !m.faces.empty();
        if (!skin) {
            f.skinPreview = 0;
            status = "The skin preview is off: " + why;
        }
    }
    if (!skin) {
        // The display being replaced lends its storage to the new one.
        Mesh storage;
        // Done only for a subtool with a single level, whose mesh stays empty until setMesh below.
        if (tool->levels.size() == 1) storage = emptiedStorage(tool->levels[0]);
        m = shownIn(*this, f, std::move(storage));
    }
    // Saved and put back around setMesh, so the subtool keeps its name whatever the new mesh is
    // called.
    const std::string name = tool->name;
    tool->setMesh(std::move(m));
    tool->name = name;
    modified = 1;
    if (rigBound && rigFigure == tool) morvRigApply();
}
