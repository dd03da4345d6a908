// Alpha to mesh and depth grab.
#include "sculpt/alpha_mesh.h"

#include <algorithm>
#include <cmath>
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
    const float scale = 2.0f / float(N);

    // 4. Heights at the grid corners, row 0 at the alpha's bottom.
    std::vector<float> H(w * w);
    for (size_t j = 0; j < w; ++j)
        for (size_t l = 0; l < w; ++l)
            H[j * w + l] =
                alpha.alphaAt(clampf(scale * float(l) - 1, -0.999f, 0.999f), clampf(scale * float(j) - 1, -0.999f, 0.999f));
    // 5. The outline, sampled at the cell centres.
    const size_t cells = size_t(N) * size_t(N);
    std::vector<uint8_t> inside(cells);
    size_t insideCount = 0;
    for (int i = 0; i < N; ++i)
        for (int l = 0; l < N; ++l)
        {
            const float u = std::min(scale * (float(l) + 0.5f) - 1, 0.999f);
            const float v = std::min(scale * (float(i) + 0.5f) - 1, 0.999f);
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
                        vec3(scale * float(col[c]) - 1, scale * float(row[c]) - 1, d * std::max(H[g], 0.02f)));
                T[c] = top[g];
            }
            for (int c = 0; c < 4; ++c)
            {
                const size_t g = size_t(row[c]) * w + size_t(col[c]);
                if (bottom[g] < 0)
                    bottom[g] = m.addVertex(vec3(scale * float(col[c]) - 1, scale * float(row[c]) - 1,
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
    // 4. Rows bottom-up.
    const float fn = float(N);
#pragma omp parallel for schedule(dynamic, 8)
    for (int i = 0; i < N; ++i)
    {
        float* row = &D[size_t(N - 1 - i) * size_t(N)];
        for (int j = 0; j < N; ++j)
        {
            const MeshHit h = m.raycast(camera.ray(float(j) + 0.5f, float(i) + 0.5f, fn, fn));
            if (h.hit)
                row[j] = h.t;
        }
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
