// Clipping by a line, box or circle drawn on the screen, and taking the last
// clip back.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/parallel_count.h"
#include "scene/scene.h"

namespace {

// Moves points of the active subtool onto a line, box or circle given in screen space, and can
// later subtract that movement again. A clip first works out all the offsets without touching the
// mesh, then takes an undo step, applies them and keeps them as a compact list. Along with the
// list it stores the subtool, the level, the point count and a digest of the faces. The way back
// subtracts the list only while all of these still match, because the offsets are tied to point
// indices.
uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A digest of the face list: equal lists give equal values.
uint64_t topologyDigest(const Mesh& m)
{
    const int64_t F = int64_t(m.faces.size());
    // Both counts go into the seed, so a change in the number of points shows even when the face
    // list is the same.
    uint64_t sum = mix(uint64_t(F) ^ (uint64_t(m.positions.size()) << 32));
#pragma omp parallel for schedule(static) reduction(+ : sum) if (F > 65536)
    for (int64_t f = 0; f < F; ++f)
    {
        const Face& q = m.faces[size_t(f)];
        const uint64_t lo = uint64_t(uint32_t(q[0])) | (uint64_t(uint32_t(q[1])) << 32);
        const uint64_t hi = uint64_t(uint32_t(q[2])) | (uint64_t(uint32_t(q[3])) << 32);
        // The face index is mixed in, so the same faces in another order give another sum. Plain
        // wrapping addition keeps the result independent of how the threads share the loop.
        sum += mix(mix(lo ^ uint64_t(f)) ^ hi);
    }
    return sum;
}

bool finite2(vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

// Shape 0 is the line through a and b, 1 the box between them, 2 the circle around a. Returns the
// number of points moved; 0 means that no undo step was taken and the positions are unchanged.
int Scene::clipScreen(const ScreenView& view, float aspect, int shape, vec2 a, vec2 b, float radius, bool flip,
                      float band, bool polygroup)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || shape < 0 || shape > 2)
        return 0;
    // Written as a negated comparison so that a NaN aspect is refused too.
    if (!(aspect > 0) || !std::isfinite(aspect) || !finite2(a) || !finite2(b) || !std::isfinite(radius) ||
        !std::isfinite(band))
        return 0;
    Mesh& m = t->mesh();
    m.ensureAttributes();
    const int64_t n = int64_t(m.positions.size());
    if (n == 0)
        return 0;

    // Scaling x by the aspect puts both axes in units of the view height, so lengths and the
    // radius are true on screen. With aspect 2, x = 0.25 becomes 0.5.
    const vec2 A(a.x * aspect, a.y), B(b.x * aspect, b.y);
    const vec2 d = B - A;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    if (shape == 0 && len < 1e-6f)
        return 0;
    if (shape == 1 && (std::fabs(a.x - b.x) < 1e-6f || std::fabs(a.y - b.y) < 1e-6f))
        return 0;
    if (shape == 2 && radius <= 1e-6f)
        return 0;
    const float minX = std::min(A.x, B.x), maxX = std::max(A.x, B.x);
    const float minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);

    // A point takes part if at least one visible face uses it; points of hidden faces alone, or of
    // no face, stay put.
    std::vector<uint8_t> shown(size_t(n), 0);
    const int64_t F = int64_t(m.faces.size());
#pragma omp parallel for schedule(static, 4096)
    for (int64_t f = 0; f < F; ++f)
    {
        if (m.groups[size_t(f)] & kHiddenBit)
            continue;
        const Face& q = m.faces[size_t(f)];
        for (int k = 0; k < 4; ++k)
            if (q[size_t(k)] >= 0)
            {
#pragma omp atomic write
                // Faces that share a corner may be handled by different threads, hence the atomic
                // write.
                shown[size_t(q[size_t(k)])] = 1;
            }
    }

    std::vector<vec3> offset(static_cast<size_t>(n));
    std::vector<uint8_t> moved(size_t(n), 0);
    int64_t count = 0;
    const float* vp = view.viewProj.m;
#pragma omp parallel
    {
        int64_t mine = 0;
#pragma omp for schedule(static)
        for (int64_t i = 0; i < n; ++i)
        {
            const float mask = m.mask[size_t(i)];
            // Fully masked points are left out, and so is a NaN mask, which fails the comparison.
            if (!shown[size_t(i)] || !(mask < 0.999f))
                continue;
            const vec3 P = m.positions[size_t(i)];
            const float x = vp[0] * P.x + vp[4] * P.y + vp[8] * P.z + vp[12];
            const float y = vp[1] * P.x + vp[5] * P.y + vp[9] * P.z + vp[13];
            const float w = vp[3] * P.x + vp[7] * P.y + vp[11] * P.z + vp[15];
            // In perspective a point at or behind the eye has no usable projection.
            if (!view.ortho && w <= 1e-6f)
                continue;
            // Maps -1 .. 1 to 0 .. 1, with y running downwards, then scales x like the shape. For
            // x / w = 0.5 and aspect 2, sx is 1.5.
            const float sx = (x / w * 0.5f + 0.5f) * aspect;
            const float sy = 1 - (y / w * 0.5f + 0.5f);
            if (!std::isfinite(sx) || !std::isfinite(sy))
                continue;
            float tx = sx, ty = sy;
            if (shape == 0)
            {
                // Signed distance from the line. For a line drawn from left to right it is
                // positive below it, and those points move unless flip is set.
                const float c = (d.x * (sy - A.y) - d.y * (sx - A.x)) / len;
                if (!(flip ? c < 0 : c > 0))
                    continue;
                if (band > 0)
                {
                    // Position along the line, 0 at A and 1 at B. The band limits the distance to
                    // either side and reaches past both ends by the same length.
                    const float along = ((sx - A.x) * d.x + (sy - A.y) * d.y) / (len * len);
                    if (std::fabs(c) > band || along < -band / len || along > 1 + band / len)
                        continue;
                }
                // The foot of the perpendicular, so the point lands on the line by the shortest
                // way.
                tx = sx + c * d.y / len;
                ty = sy - c * d.x / len;
            }
            else if (shape == 1)
            {
                const bool inside = sx >= minX && sx <= maxX && sy >= minY && sy <= maxY;
                // Without flip the points outside the box are pulled in; with flip the points
                // inside are pushed out.
                if (inside != flip)
                    continue;
                if (!flip)
                {
                    tx = std::clamp(sx, minX, maxX);
                    ty = std::clamp(sy, minY, maxY);
                }
                else
                {
                    const float dl = sx - minX, dr = maxX - sx, dt = sy - minY, db = maxY - sy;
                    // Pushes to the nearest side. With dl 0.3, dr 0.5, dt 0.4 and db 0.1, h is
                    // 0.3, which is not above dt but is above db, so the point goes to maxY.
                    const float h = std::min(dl, dr);
                    if (h > dt)
                        ty = dt > db ? maxY : minY;
                    else if (h > db)
                        ty = maxY;
                    else
                        tx = dl > dr ? maxX : minX;
                }
            }
            else
            {
                const float ex = sx - A.x, ey = sy - A.y;
                const float dist = std::sqrt(ex * ex + ey * ey);
                // A point at the centre has no direction to be pushed in, so it is skipped.
                if (!(flip ? dist <= radius : dist > radius) || dist <= 1e-9f)
                    continue;
                tx = A.x + ex * radius / dist;
                ty = A.y + ey * radius / dist;
            }
            // Half the height of the view at the depth of the point, in world units.
            const float D = view.ortho ? view.orthoHalfHeight : dot(P - view.eye, view.forward) * view.tanHalfFov;
            if (!(D > 0))
                continue;
            // One screen unit is the full view height, 2 * D, on both axes thanks to the aspect
            // scaling. With D = 5, a shift of 0.1 is 1 world unit, and a mask of 0.25 leaves 0.75
            // of it. Up is subtracted because screen y runs downwards.
            const vec3 o = (view.right * (tx - sx) - view.up * (ty - sy)) * (2 * D * (1 - std::max(0.0f, mask)));
            if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z))
                continue;
            offset[size_t(i)] = o;
            moved[size_t(i)] = 1;
            ++mine;
        }
#pragma omp atomic
        count += mine;
    }
    if (count == 0)
        return 0;

    int newId = 1;
    if (polygroup)
    {
        int top = -1;
        for (const int g : m.groups)
            top = std::max(top, g & kGroupMask);
        // One above the highest id in use, so the new group cannot merge with an existing one.
        // Running out of ids is refused before any undo step is taken.
        newId = m.groups.empty() ? 1 : top + 1;
        if (newId > kGroupMask)
            return 0;
        snapshotTool("Clip");
    }
    else
        pushSparse(sparseAll("Clip"));
    clipStep = undoStack.empty() ? 0 : undoStack.back()->serial;

    clipOffsets.clear();
    clipOffsets.resize(size_t(count));
    std::vector<int> at;
    // Gives each moved point its slot in the list: flags 0 1 1 0 1 lead to slots 0, 1 and 2. The
    // threads below therefore never write to the same entry.
    sumBefore(n, [&](int64_t i) { return int(moved[size_t(i)]); }, at);
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < n; ++i)
    {
        if (!moved[size_t(i)])
            continue;
        m.positions[size_t(i)] += offset[size_t(i)];
        clipOffsets[size_t(at[size_t(i)])] = ClipOffset{int32_t(i), offset[size_t(i)]};
    }
    if (polygroup)
    {
#pragma omp parallel for schedule(static, 4096)
        for (int64_t f = 0; f < F; ++f)
        {
            const Face& q = m.faces[size_t(f)];
            bool all = true;
            // A negative corner is the unused fourth one of a triangle and does not count against
            // the face.
            for (int k = 0; k < 4 && all; ++k)
                all = q[size_t(k)] < 0 || moved[size_t(q[size_t(k)])];
            if (all)
                m.groups[size_t(f)] = newId | (m.groups[size_t(f)] & kHiddenBit);
        }
        t->facesChanged();
        t->attrsChanged = 1;
    }
    clipTool = active;
    clipPoints = int32_t(n);
    clipRef = t;
    clipLevel = t->level;
    clipFaces = topologyDigest(m);
    m.computeNormals();
    m.refitBVH();
    t->pointsMoved = 1;
    ++t->changeCount;
    return int(count);
}

// Subtracts the stored offsets instead of restoring old positions, so later movement of the same
// points is kept. Returns the number of points moved back, or 0 if the clip no longer fits the
// mesh.
int Scene::unclip()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || clipOffsets.empty() || t != clipRef || t->level != clipLevel)
        return 0;
    Mesh& m = t->mesh();
    if (int64_t(m.positions.size()) != clipPoints || topologyDigest(m) != clipFaces)
        return 0;
    pushSparse(sparseAll("Unclip"));
    const int64_t k = int64_t(clipOffsets.size());
#pragma omp parallel for schedule(static, 4096)
    for (int64_t i = 0; i < k; ++i)
        m.positions[size_t(clipOffsets[size_t(i)].point)] -= clipOffsets[size_t(i)].offset;
    // The offsets can be taken off only once; a second call finds the list empty and returns 0.
    clipOffsets.clear();
    clipRef = nullptr;
    m.computeNormals();
    m.refitBVH();
    t->pointsMoved = 1;
    ++t->changeCount;
    return int(k);
}
