// Sampling the subtool's stored morph target: the offset at a surface
// point, from any point in space, and the placement of a point on the
// surface along the target's normal.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

namespace {

// Barycentric weights of y in the triangle (a, b, c); 1/3 each when it is
// degenerate. Returns the smallest weight.
float barycentric(vec3 y, vec3 a, vec3 b, vec3 c, float (&l)[3])
{
    // The weights solve the least-squares system for y - a in the two edges, so a y off the plane
    // gets the weights of its projection. J is the squared length of the edges' cross product,
    // near 0 for a sliver. With a = (0,0,0), b = (1,0,0), c = (0,1,0) and y = (1,1,0) the weights
    // are (-1, 1, 1) and -1 is returned; a negative result means y lies outside.
    const vec3 e1 = b - a, e2 = c - a, d = y - a;
    const float A = dot(e1, e1), B = dot(e1, e2), G = dot(e2, e2);
    const float J = A * G - B * B;
    if (J > 1e-30f)
    {
        l[1] = (G * dot(e1, d) - B * dot(e2, d)) / J;
        l[2] = (A * dot(e2, d) - B * dot(e1, d)) / J;
        l[0] = 1 - l[1] - l[2];
        return std::min(l[0], std::min(l[1], l[2]));
    }
    l[0] = l[1] = l[2] = 1.0f / 3;
    return 1.0f / 3;
}

// The mean of the corners' target offsets under the positive weights.
vec3 offsetOf(const vec3* P, const vec3* T, const int (&c)[3], const float (&l)[3])
{
    vec3 sum;
    float total = 0;
    for (int k = 0; k < 3; ++k)
    {
        // Negative weights drop out and the division by what is left rescales the rest: (-1, 1, 1)
        // becomes (0, 1, 1) with total 2, the mean of the last two corners' offsets.
        const float w = std::max(l[k], 0.0f);
        sum += (T[c[k]] - P[c[k]]) * w;
        total += w;
    }
    return sum / std::max(total, 1e-20f);
}

}  // namespace

vec3 Stroke::morphStored(vec3 y, int face) const
{
    // A target whose size differs from the vertex count cannot be indexed by this mesh's corners,
    // so it yields a zero offset.
    if (!tool || !mesh || face < 0 || size_t(face) >= mesh->faceCount() ||
        tool->morphTarget.size() != mesh->vertexCount())
        return vec3();
    const Face& f = mesh->faces[size_t(face)];
    const vec3* P = mesh->positions.data();
    const vec3* T = tool->morphTarget.data();
    const int first[3] = {f[0], f[1], f[2]};
    float l1[3];
    float q1 = barycentric(y, P[f[0]], P[f[1]], P[f[2]], l1);
    vec3 off;
    // Written as a negation so that a NaN weight also lands here; the second half of a quad can
    // then still win.
    if (!(q1 > -1e30f))
        q1 = -1e30f;
    else
        off = offsetOf(P, T, first, l1);
    // A quad is two triangles split along corners 0-2. The half with the larger smallest weight
    // holds y best, and a tie keeps the first half.
    if (f[3] >= 0)
    {
        const int second[3] = {f[0], f[2], f[3]};
        float l2[3];
        const float q2 = barycentric(y, P[f[0]], P[f[2]], P[f[3]], l2);
        if (q2 > q1)
            off = offsetOf(P, T, second, l2);
    }
    return off;
}

vec3 Stroke::morphOffAt(vec3 v) const
{
    if (!mesh || mesh->faces.empty())
        return vec3();
    int f = -1;
    const vec3 y = mesh->closestPoint(v, nullptr, &f);
    if (f < 0)
        return vec3();
    // Adding this to v gives y plus the offset stored at y, so the step onto the surface is
    // included.
    return morphStored(y, f) + (y - v);
}

void Stroke::morphOnto(vec3 p, vec3& q, vec3& n, int& face) const
{
    face = -1;
    if (!tool || !mesh || mesh->faces.empty() || tool->morphTarget.size() != mesh->vertexCount())
        return;
    int f = -1;
    mesh->closestPoint(p, nullptr, &f);
    // From here on face names the closest face even when a later test returns early; q and n keep
    // the caller's values until a ray hit is accepted.
    face = f;
    if (f < 0)
        return;
    const float R = std::max(1e-6f, brush.radius);
    if (length(q - p) > 12 * R)
        return;
    const Face& c = mesh->faces[size_t(f)];
    const vec3* T = tool->morphTarget.data();
    // The normal comes from the target's shape, not the mesh's: two edges for a triangle, the two
    // diagonals for a quad.
    const vec3 raw = c[3] < 0 ? cross(T[c[1]] - T[c[0]], T[c[2]] - T[c[0]])
                              : cross(T[c[2]] - T[c[0]], T[c[3]] - T[c[1]]);
    if (length2(raw) < 1e-30f)
        return;
    const vec3 N = raw / length(raw);
    const float delta = 0.02f * R;
    // Both rays start 0.02 R behind p, so a surface passing through p itself is still crossed.
    const MeshHit a = mesh->raycast({p - N * delta, N});
    const MeshHit b = mesh->raycast({p + N * delta, -N});
    // A hit must face the same way as N, which rejects the far wall of a thin part.
    auto counts = [&](const MeshHit& h) { return h.hit && h.t < 12 * R && dot(h.normal, N) > 0; };
    const MeshHit* best = nullptr;
    if (counts(a))
        best = &a;
    if (counts(b) && (!best || b.t < best->t))
        best = &b;
    if (!best)
        return;
    face = best->face;
    q = best->point;
    vec3 s;
    // Only the normal is kept; s is dropped and q stays the ray's hit point.
    surfaceAt(best->point, s, n);
}
