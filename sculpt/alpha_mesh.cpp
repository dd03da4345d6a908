// Alpha to mesh and depth grab.
#include "sculpt/alpha_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "scene/scene.h"

namespace {

constexpr float kInside = 0.04f;  // grey above this is inside the outline

inline float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// `rounds` rounds of the 3 x 3 mean over a (n + 1)^2 grid, clipped at its
// edges (4 samples at a corner, 6 on an edge, 9 inside).
void meanRounds(std::vector<float>& h, int n, int rounds)
{
    const size_t w = size_t(n) + 1;
    std::vector<float> rowSum(w * w);
    for (int r = 0; r < rounds; ++r)
    {
        for (size_t j = 0; j < w; ++j)
        {
            const float* src = &h[j * w];
            float* dst = &rowSum[j * w];
            for (size_t l = 0; l < w; ++l)
                dst[l] = src[l] + (l > 0 ? src[l - 1] : 0.0f) + (l + 1 < w ? src[l + 1] : 0.0f);
        }
        for (size_t j = 0; j < w; ++j)
        {
            const float* up = j + 1 < w ? &rowSum[(j + 1) * w] : nullptr;
            const float* down = j > 0 ? &rowSum[(j - 1) * w] : nullptr;
            const float* mid = &rowSum[j * w];
            const float cy = float(1 + (up != nullptr) + (down != nullptr));
            float* dst = &h[j * w];
            for (size_t l = 0; l < w; ++l)
            {
                const float cx = float(1 + (l > 0) + (l + 1 < w));
                dst[l] = (mid[l] + (up ? up[l] : 0.0f) + (down ? down[l] : 0.0f)) / (cx * cy);
            }
        }
    }
}

// Faces at or below which the depth pass stays on one thread.
constexpr long kSerialFaces = 20000;

// The ray's parameter at face f (a quad as the triangles 0 1 2 and 0 2 3,
// as Mesh::raycast splits it); +inf when it misses.
inline float faceT(const Ray& ray, const vec3* p, const Face& c)
{
    float best = INFINITY, t;
    if (rayTriangle(ray, p[c[0]], p[c[1]], p[c[2]], t))
        best = t;
    if (c[3] >= 0 && rayTriangle(ray, p[c[0]], p[c[2]], p[c[3]], t) && t < best)
        best = t;
    return best;
}

// Keeps the smaller of two non-negative floats held as their bits (which
// order as the floats do).
inline void atomicMin(uint32_t& slot, float t)
{
    uint32_t bits;
    std::memcpy(&bits, &t, 4);
    uint32_t cur = __atomic_load_n(&slot, __ATOMIC_RELAXED);
    while (bits < cur && !__atomic_compare_exchange_n(&slot, &cur, bits, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    {
    }
}

// Pixel bounds (x right, y down, in an n x n view) of the part of a face in
// front of the plane w = wMin in clip space; false when nothing is.
bool pixelBounds(const vec4* clip, int corners, float wMin, float n, float& x0, float& x1, float& y0, float& y1)
{
    vec4 kept[8];
    int count = 0;
    for (int k = 0; k < corners; ++k)
    {
        const vec4 a = clip[k], b = clip[(k + 1) % corners];
        if (a.w >= wMin)
            kept[count++] = a;
        if ((a.w >= wMin) != (b.w >= wMin))
        {
            const float s = (a.w - wMin) / (a.w - b.w);
            kept[count++] = {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, 0, wMin};
        }
    }
    if (count == 0)
        return false;
    x0 = y0 = INFINITY;
    x1 = y1 = -INFINITY;
    for (int k = 0; k < count; ++k)
    {
        const float x = (kept[k].x / kept[k].w * 0.5f + 0.5f) * n;
        const float y = (1 - (kept[k].y / kept[k].w * 0.5f + 0.5f)) * n;
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;  // points that are not finite are never hit
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    return true;
}

}  // namespace

Mesh alphaMesh(const BrushImage& alpha, int resolution, float depth, int smooth, bool doubleSided)
{
    // 1-3.
    Mesh m;
    m.name = (alpha.name.empty() ? std::string("Alpha") : alpha.name) + " Mesh";
    if (alpha.grey.empty())
        return m;
    const int N = std::min(std::max(resolution, 4), 512);
    // A depth that is not finite would put every top point at infinity.
    const float d = depth > 0 && std::isfinite(depth) ? depth : 0.25f;
    const size_t w = size_t(N) + 1;
    const float fn = float(N);
    // Grid line k of N on [-1, 1].
    auto across = [fn](float k) { return 2 * k / fn - 1; };

    // 4. Heights at the grid corners, row 0 at the alpha's bottom.
    std::vector<float> H(w * w);
    for (size_t j = 0; j < w; ++j)
        for (size_t l = 0; l < w; ++l)
            H[j * w + l] =
                alpha.alphaAt(clampf(across(float(l)), -0.999f, 0.999f), clampf(across(float(j)), -0.999f, 0.999f));
    // 5. The outline, sampled at the cell centres.
    const size_t cells = size_t(N) * size_t(N);
    std::vector<uint8_t> inside(cells);
    size_t insideCount = 0;
    for (int i = 0; i < N; ++i)
        for (int l = 0; l < N; ++l)
        {
            const float u = std::min(across(float(l) + 0.5f), 0.999f);
            const float v = std::min(across(float(i) + 0.5f), 0.999f);
            const bool in = alpha.alphaAt(u, v) > kInside;
            inside[size_t(i) * size_t(N) + size_t(l)] = in;
            insideCount += in;
        }
    // 6.
    if (smooth < 1)
        for (float& h : H)
            h = h > kInside ? 1.0f : 0.0f;
    else
        meanRounds(H, N, smooth);

    // 7. Points shared between cells through the index grids.
    std::vector<int> top(w * w, -1), bottom(w * w, -1);
    m.positions.reserve(2 * std::min(w * w, 4 * insideCount));
    m.faces.reserve(6 * insideCount);
    auto isInside = [&](int i, int l) {
        return i >= 0 && i < N && l >= 0 && l < N && inside[size_t(i) * size_t(N) + size_t(l)];
    };
    for (int i = 0; i < N; ++i)
        for (int l = 0; l < N; ++l)
        {
            if (!isInside(i, l))
                continue;
            const int col[4] = {l, l + 1, l + 1, l};
            const int row[4] = {i, i, i + 1, i + 1};
            int T[4], B[4];
            for (int c = 0; c < 4; ++c)
            {
                const size_t g = size_t(row[c]) * w + size_t(col[c]);
                if (top[g] < 0)
                    top[g] = m.addVertex(
                        vec3(across(float(col[c])), across(float(row[c])), d * std::max(H[g], 0.02f)));
                T[c] = top[g];
            }
            for (int c = 0; c < 4; ++c)
            {
                const size_t g = size_t(row[c]) * w + size_t(col[c]);
                if (bottom[g] < 0)
                    bottom[g] = m.addVertex(vec3(across(float(col[c])), across(float(row[c])),
                                                 doubleSided ? -d * std::max(H[g], 0.02f) : 0.0f));
                B[c] = bottom[g];
            }
            m.addFace(T[0], T[1], T[2], T[3], 1);
            m.addFace(B[0], B[3], B[2], B[1], 1);
            if (!isInside(i - 1, l))
                m.addFace(T[0], B[0], B[1], T[1], 1);
            if (!isInside(i, l + 1))
                m.addFace(T[1], B[1], B[2], T[2], 1);
            if (!isInside(i + 1, l))
                m.addFace(T[2], B[2], B[3], T[3], 1);
            if (!isInside(i, l - 1))
                m.addFace(T[3], B[3], B[0], T[0], 1);
        }
    // 8.
    m.colors.assign(m.positions.size(), vec3(0.8f, 0.8f, 0.8f));
    m.topologyChanged();
    return m;
}

BrushImagePtr grabDepth(Scene& scene, const Camera& camera, int resolution, float factor)
{
    // 1. A slot that holds no subtool, or a subtool without levels, has
    // nothing to look at.
    SubTool* t = scene.activeTool();
    if (!t || !t->hasLevel())
        return {};
    Mesh& m = t->mesh();
    if (!m.hasBVH())
        m.buildBVH();
    // 2-3.
    const int N = std::min(std::max(resolution, 16), 1024);
    auto img = std::make_shared<BrushImage>();
    img->name = "Depth Grab";
    img->width = img->height = N;
    img->grey.assign(size_t(N) * size_t(N), 0.0f);
    std::vector<float> D(size_t(N) * size_t(N), -1.0f);
    // 4. The nearest hit of every pixel's ray, found from the faces: each
    // shown face is tried on the pixels whose centres its projection can
    // cover, with the ray and the triangle test of Mesh::raycast, so the
    // distances are the ones the rays would find.
    const float fn = float(N);
    const size_t pixels = size_t(N) * size_t(N);
    std::vector<Ray> rays(pixels);
#pragma omp parallel for schedule(static) if (pixels > 16384)
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            rays[size_t(i) * size_t(N) + size_t(j)] = camera.ray(float(j) + 0.5f, float(i) + 0.5f, fn, fn);
    const mat4 toClip = camera.proj(1) * camera.view();
    const float* M = toClip.m;  // column-major; z is not needed
    // A ray starts on the near plane, so nothing behind it is hit.
    const float wMin = camera.ortho ? -INFINITY : 0.99f * camera.nearPlane();
    const float margin = 0.1f;  // pixels, against rounding between the two ways
    uint32_t far;
    const float inf = INFINITY;
    std::memcpy(&far, &inf, 4);
    std::vector<uint32_t> nearest(pixels, far);  // view rows from the top
    const vec3* P = m.positions.data();
    const bool hideTest = m.groups.size() == m.faces.size();
    const long F = long(m.faces.size()), V = long(m.positions.size());
    auto toClipOf = [M](vec3 q) {
        return vec4{M[0] * q.x + M[4] * q.y + M[8] * q.z + M[12], M[1] * q.x + M[5] * q.y + M[9] * q.z + M[13], 0,
                    M[3] * q.x + M[7] * q.y + M[11] * q.z + M[15]};
    };
    // Every point's place in the view, once: x and y in pixels, and its w
    // (points behind the near plane are cut out per face below).
    std::vector<vec3> onView(static_cast<size_t>(V));
#pragma omp parallel for schedule(static) if (V > kSerialFaces)
    for (long v = 0; v < V; ++v)
    {
        const vec4 c = toClipOf(P[v]);
        onView[size_t(v)] = {(c.x / c.w * 0.5f + 0.5f) * fn, (1 - (c.y / c.w * 0.5f + 0.5f)) * fn, c.w};
    }
#pragma omp parallel for schedule(dynamic, 8192) if (F > kSerialFaces)
    for (long f = 0; f < F; ++f)
    {
        if (hideTest && (m.groups[size_t(f)] & kHiddenBit))
            continue;
        const Face& c = m.faces[size_t(f)];
        const int corners = Mesh::cornerCount(c);
        float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        bool front = true;
        for (int k = 0; k < corners; ++k)
        {
            const vec3 q = onView[size_t(c[size_t(k)])];
            front = front && q.z >= wMin;
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        if (!front)
        {
            vec4 clip[4];
            for (int k = 0; k < corners; ++k)
                clip[k] = toClipOf(P[c[size_t(k)]]);
            if (!pixelBounds(clip, corners, wMin, fn, x0, x1, y0, y1))
                continue;
        }
        // Pixel k's centre is at k + 0.5. Bounds that are not numbers (from
        // points that are not finite, which no ray hits) give no pixels.
        const float j0 = std::max(std::ceil(x0 - 0.5f - margin), 0.0f);
        const float j1 = std::min(std::floor(x1 - 0.5f + margin), fn - 1);
        const float i0 = std::max(std::ceil(y0 - 0.5f - margin), 0.0f);
        const float i1 = std::min(std::floor(y1 - 0.5f + margin), fn - 1);
        if (!(j0 <= j1 && i0 <= i1))
            continue;
        for (int i = int(i0); i <= int(i1); ++i)
            for (int j = int(j0); j <= int(j1); ++j)
            {
                const size_t k = size_t(i) * size_t(N) + size_t(j);
                const float t = faceT(rays[k], P, c);
                if (t < INFINITY)
                    atomicMin(nearest[k], t);
            }
    }
    // Rows bottom-up.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
        {
            const uint32_t bits = nearest[size_t(i) * size_t(N) + size_t(j)];
            if (bits != far)
                std::memcpy(&D[size_t(N - 1 - i) * size_t(N) + size_t(j)], &bits, 4);
        }
    // 5-6.
    float dmin = 1e30f, dmax = -1e30f;
    for (float x : D)
        if (x >= 0)
        {
            dmin = std::min(dmin, x);
            dmax = std::max(dmax, x);
        }
    if (dmin > dmax)
        return img;
    const float range = std::max(1e-6f, dmax - dmin);
    const float gain = std::max(0.01f, factor);
    for (size_t k = 0; k < D.size(); ++k)
        if (D[k] >= 0)
            img->grey[k] = clampf(((1 - (D[k] - dmin) / range) * 0.95f + 0.05f) * gain, 0.0f, 1.0f);
    return img;
}
