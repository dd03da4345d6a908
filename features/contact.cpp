// Contact points: tying points of the active subtool to the nearest points
// of other subtools, and bringing the subtool back against them as one
// rigid piece after those were posed.
#include <cmath>
#include <cstdint>
#include <vector>

#include "features/contact_hd.h"
#include "scene/scene.h"

void contactFrame(const Mesh& m, int a, int b, vec3 frame[3])
{
    vec3 n(0, 0, 1);
    if (m.normals.size() == m.positions.size()) {
        const vec3 v = m.normals[size_t(a)];
        const float len = length(v);
        if (len > 1e-20f) n = v / len;
    }
    const vec3 d = b >= 0 ? m.positions[size_t(b)] - m.positions[size_t(a)] : vec3(1, 0, 0);
    vec3 t = d - n * dot(d, n);
    if (length2(t) < 1e-14f) t = std::fabs(n.x) < 0.9f ? cross(n, vec3(1, 0, 0)) : cross(n, vec3(0, 1, 0));
    const float len = length(t);
    t = len > 1e-20f ? t / len : vec3(0, 0, 1);
    frame[0] = n;
    frame[1] = t;
    frame[2] = cross(n, t);
}

namespace
{

// A 3 by 3 matrix, rows first.
struct Mat3
{
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    vec3 operator*(vec3 v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    Mat3 operator*(const Mat3& o) const
    {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
};

// The turn about unit axis u with cosine c and sine s.
Mat3 turn(vec3 u, float c, float s)
{
    const float k = 1 - c;
    Mat3 r;
    r.m[0][0] = c + k * u.x * u.x;
    r.m[0][1] = k * u.x * u.y - s * u.z;
    r.m[0][2] = k * u.x * u.z + s * u.y;
    r.m[1][0] = k * u.y * u.x + s * u.z;
    r.m[1][1] = c + k * u.y * u.y;
    r.m[1][2] = k * u.y * u.z - s * u.x;
    r.m[2][0] = k * u.z * u.x - s * u.y;
    r.m[2][1] = k * u.z * u.y + s * u.x;
    r.m[2][2] = c + k * u.z * u.z;
    return r;
}

vec3 direction(vec3 d)
{
    const float len = length(d);
    return len > 1e-20f ? d / len : vec3(0, 0, 1);
}

// The turn of the sources onto the targets (one to three pairs).
Mat3 pairTurn(const vec3* src, const vec3* dst, int n)
{
    Mat3 r;
    if (n < 2) return r;
    const vec3 a = direction(src[1] - src[0]);
    const vec3 b = direction(dst[1] - dst[0]);
    const vec3 k = cross(a, b);
    const float kl = length(k);
    if (kl >= 1e-7f) r = turn(k / kl, dot(a, b), kl);
    if (n < 3) return r;
    vec3 v = r * (src[2] - src[0]);
    vec3 w = dst[2] - dst[0];
    v = v - b * dot(v, b);
    w = w - b * dot(w, b);
    if (length2(v) <= 1e-12f || length2(w) <= 1e-12f) return r;
    v = v / length(v);
    w = w / length(w);
    const float phi = std::atan2(dot(cross(v, w), b), dot(v, w));
    return turn(b, std::cos(phi), std::sin(phi)) * r;
}

// p moved the fraction s of the way to M (p - cs) + ct.
struct Move
{
    Mat3 turn;
    vec3 cs, ct;
    float s = 1;
    vec3 operator()(vec3 p) const { return p + ((turn * (p - cs) + ct) - p) * s; }
};

void movePoints(std::vector<vec3>& points, const Move& mv)
{
    const int64_t n = int64_t(points.size());
#pragma omp parallel for schedule(static) if (n > 65536)
    for (int64_t i = 0; i < n; ++i) points[size_t(i)] = mv(points[size_t(i)]);
}

}  // namespace

bool Scene::contactSet(int k, vec3 p)
{
    SubTool* t = activeTool();
    if (!t || k < 0 || k > 2 || !isFinite(p) || !t->hasLevel() || t->mesh().faces.empty()) return false;
    Mesh& own = t->mesh();
    if (!own.hasBVH()) own.buildBVH();
    const vec3 q = own.closestPoint(p);

    int winner = -1, anchor = -1;
    float best = 1e30f;
    for (size_t i = 0; i < tools.size(); ++i) {
        SubTool* o = tools[i].get();
        if (int32_t(i) == active || !o || !o->visible || !o->hasLevel() || o->mesh().faces.empty()) continue;
        Mesh& m = o->mesh();
        // The anchor's neighbour and the frame's normal need the adjacency.
        if (!m.adjacencyCurrent()) m.topologyChanged();
        else if (!m.hasBVH()) m.buildBVH();
        int f = -1;
        const vec3 c = m.closestPoint(q, nullptr, &f);
        const float d = length2(c - q);
        if (!(d < best) || f < 0) continue;
        best = d;
        winner = int(i);
        const Face& face = m.faces[size_t(f)];
        const int corners = Mesh::cornerCount(face);
        float near = 1e30f;
        for (int j = 0; j < corners; ++j) {
            const float e = length2(m.positions[size_t(face[size_t(j)])] - c);
            if (j == 0 || e < near) {
                near = e;
                anchor = face[size_t(j)];
            }
        }
    }
    if (winner < 0) return false;

    snapshotTool("Contact Point");
    const Mesh& m = tools[size_t(winner)]->mesh();
    const IdxSpan around = m.neighbours(anchor);
    ContactPoint& c = t->contacts[size_t(k)];
    c = ContactPoint();
    c.on = true;
    c.point = q;
    c.other = winner;
    c.anchor = anchor;
    c.neighbour = around.empty() ? -1 : around[0];
    vec3 frame[3];
    contactFrame(m, anchor, c.neighbour, frame);
    const vec3 d = q - m.positions[size_t(anchor)];
    c.offset = vec3(dot(d, frame[0]), dot(d, frame[1]), dot(d, frame[2]));
    return true;
}

void Scene::contactDelete()
{
    SubTool* t = activeTool();
    if (!t) return;
    bool any = false;
    for (const ContactPoint& c : t->contacts) any = any || c.on;
    if (!any) return;
    snapshotTool("Delete Contacts");
    for (ContactPoint& c : t->contacts) c = ContactPoint();
}

int Scene::contactApply()
{
    SubTool* t = activeTool();
    if (!t) return 0;
    vec3 src[3], dst[3];
    int n = 0;
    for (const ContactPoint& c : t->contacts) {
        if (!c.on || c.other < 0 || size_t(c.other) >= tools.size() || c.other == active) continue;
        const SubTool* o = tools[size_t(c.other)].get();
        if (!o || !o->hasLevel()) continue;
        const Mesh& m = o->mesh();
        const int V = int(m.positions.size());
        if (c.anchor < 0 || c.anchor >= V) continue;
        // A neighbour past the level's end (the other subtool stepped to a
        // coarser level) orients nothing.
        const int b = c.neighbour >= 0 && c.neighbour < V ? c.neighbour : -1;
        vec3 frame[3];
        contactFrame(m, c.anchor, b, frame);
        src[n] = c.point;
        dst[n] = m.positions[size_t(c.anchor)] + frame[0] * c.offset.x + frame[1] * c.offset.y +
                 frame[2] * c.offset.z;
        ++n;
    }
    if (n == 0) return 0;

    Move mv;
    // Not a number moves nothing; the clamps would pass it on.
    const float strength = t->contactStrength;
    mv.s = strength >= 0 ? std::fmin(strength, 1.0f) : 0.0f;
    for (int i = 0; i < n; ++i) {
        mv.cs += src[i];
        mv.ct += dst[i];
    }
    mv.cs = mv.cs / float(n);
    mv.ct = mv.ct / float(n);
    mv.turn = pairTurn(src, dst, n);

    snapshotTool("Apply Contacts");
    for (Mesh& m : t->levels) {
        movePoints(m.positions, mv);
        m.computeNormals();
        // The move is affine, so refitted boxes hold their faces again.
        if (m.hasBVH()) m.refitBVH();
    }
    // The stored detail of the levels moves too: going up a level carries
    // the difference between a level and its stored detail to the next.
    for (SubTool::LevelSync& sync : t->levelSync) movePoints(sync.positions, mv);
    movePoints(t->morphTarget, mv);
    for (ContactPoint& c : t->contacts)
        if (c.on) c.point = mv(c.point);
    t->markAllChanged();
    return n;
}
