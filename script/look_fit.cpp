// Fitting the active subtool's outline to a reference mask in screen space:
// the displacement of every outline pixel towards the reference's outline,
// spread smoothly around the outline and applied to the points at their
// depth.
#include <algorithm>
#include <cmath>

#include "core/screen_view.h"
#include "scene/scene.h"
#include "script/look.h"

namespace look {

namespace {

// Moves mesh points so that the model's silhouette in one view grows or shrinks towards a
// reference mask. Each round of fitOutline takes the model's mask, lets outlineField measure a
// push in pixels along its rim, blurs pushes and weights with smooth, divides one by the other and
// reads the result at the points' projected positions. Every round measures the outline the last
// one left, so their order matters. They end early when no rim pixel is found or the pushes become
// tiny.
constexpr float kDiagonal = 1.4142f;
constexpr long kParallelPoints = 16384;

// Two-pass chamfer distance, in place: 0 pixels stay the seeds.
void chamfer(std::vector<float>& f, int W, int H)
{
    // The first sweep carries distances right and down, the second left and up, so a seed needs
    // both to reach pixels on all its sides. Without a seed the values stay at the caller's 1e9,
    // because adding 1 to that in a float changes nothing.
    auto at = [&](int x, int y) -> float& { return f[size_t(y) * size_t(W) + size_t(x)]; };
    for (int x = 1; x < W; ++x)
        at(x, 0) = std::min(at(x, 0), at(x - 1, 0) + 1);
    for (int y = 1; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float v = std::min(at(x, y), at(x, y - 1) + 1);
            if (x > 0)
                v = std::min(v, std::min(at(x - 1, y) + 1, at(x - 1, y - 1) + kDiagonal));
            if (x + 1 < W)
                v = std::min(v, at(x + 1, y - 1) + kDiagonal);
            at(x, y) = v;
        }
    for (int x = W - 2; x >= 0; --x)
        at(x, H - 1) = std::min(at(x, H - 1), at(x + 1, H - 1) + 1);
    for (int y = H - 2; y >= 0; --y)
        for (int x = W - 1; x >= 0; --x) {
            float v = std::min(at(x, y), at(x, y + 1) + 1);
            if (x + 1 < W)
                v = std::min(v, std::min(at(x + 1, y) + 1, at(x + 1, y + 1) + kDiagonal));
            if (x > 0)
                v = std::min(v, at(x - 1, y + 1) + kDiagonal);
            at(x, y) = v;
        }
}

// One box filter of radius r along `count` samples spaced `stride` apart,
// the window clipped to the samples; `sums` holds count + 1 doubles.
void boxLine(float* v, int count, size_t stride, int r, std::vector<double>& sums)
{
    // Finishing the running sums before the first write lets the line be filtered in place. Across
    // zeros they stay constant, so a window of zeros gives exactly 0, which fitOutline tests for.
    sums[0] = 0;
    for (int i = 0; i < count; ++i)
        sums[size_t(i) + 1] = sums[size_t(i)] + double(v[size_t(i) * stride]);
    for (int i = 0; i < count; ++i) {
        // The divisor is the clipped width: with r = 3 on a long line, sample 0 averages samples 0
        // to 3, four values instead of seven.
        const int lo = std::max(0, i - r), hi = std::min(count, i + r + 1);
        v[size_t(i) * stride] = float((sums[size_t(hi)] - sums[size_t(lo)]) / double(hi - lo));
    }
}

// Three passes of the box filter, each along the rows and then the columns.
void smooth(std::vector<float>& f, int W, int H, int r)
{
    std::vector<double> sums(size_t(std::max(W, H)) + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < H; ++y)
            boxLine(f.data() + size_t(y) * size_t(W), W, 1, r, sums);
        for (int x = 0; x < W; ++x)
            boxLine(f.data() + size_t(x), H, size_t(W), r, sums);
    }
}

// The field at pixel position (px, py), bilinear; a negative coordinate
// reads column (or row) 0 alone.
inline float sample(const std::vector<float>& f, int W, int H, float px, float py)
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    float fx = 0, fy = 0;
    if (px >= 0) {
        // Stopping short of the last column keeps x1 in the row: W = 100 caps px at 98.999, so x0
        // = 98 and x1 = 99.
        px = std::min(px, float(W) - 1.001f);
        x0 = int(px);
        x1 = x0 + 1;
        fx = px - float(x0);
    }
    if (py >= 0) {
        py = std::min(py, float(H) - 1.001f);
        y0 = int(py);
        y1 = y0 + 1;
        fy = py - float(y0);
    }
    auto v = [&](int x, int y) { return f[size_t(y) * size_t(W) + size_t(x)]; };
    const float top = v(x0, y0) + (v(x1, y0) - v(x0, y0)) * fx;
    const float bottom = v(x0, y1) + (v(x1, y1) - v(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

}  // namespace

float fitReach(int H)
{
    return 0.07f * float(H);
}

int fitRadius(int H)
{
    return std::max(3, int(0.045f * float(H)));
}

int outlineField(const std::vector<uint8_t>& model, const std::vector<uint8_t>& ref, int W, int H, float strength,
                 std::vector<float>& dx, std::vector<float>& dy, std::vector<float>& wt)
{
    // Negative sizes count as 0, as the cast alone would make them huge. The outputs are zeroed
    // before the inputs are checked, so mismatched masks still leave fields of n zeros.
    const size_t n = size_t(std::max(W, 0)) * size_t(std::max(H, 0));
    dx.assign(n, 0);
    dy.assign(n, 0);
    wt.assign(n, 0);
    if (n == 0 || model.size() != n || ref.size() != n)
        return 0;
    const float reach = fitReach(H);
    std::vector<float> in(n), out(n);
    for (size_t i = 0; i < n; ++i) {
        in[i] = model[i] ? 1e9f : 0.0f;
        out[i] = model[i] ? 0.0f : 1e9f;
    }
    chamfer(in, W, H);
    chamfer(out, W, H);
    std::vector<float>& s = in;  // signed distance, negative inside
    // The half pixel puts zero on the border between pixels: a model pixel beside the background
    // gets -0.5, its neighbour outside +0.5.
    for (size_t i = 0; i < n; ++i)
        s[i] = model[i] ? -(in[i] - 0.5f) : out[i] - 0.5f;

    int count = 0;
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            // Keeps a rim whose distance to the background is at most 2 pixels. A model filling
            // the picture has no background seed, so its values stay near -1e9 and nothing is
            // counted.
            if (!model[i] || s[i] < -1.5f)
                continue;
            const float gx = s[i + 1] - s[i - 1], gy = s[i + size_t(W)] - s[i - size_t(W)];
            const float len = std::sqrt(gx * gx + gy * gy);
            if (len < 1e-5f)
                continue;
            const float nx = gx / len, ny = gy / len;
            const bool inside = ref[i] != 0;
            // Outwards from inside the reference, inwards from outside it.
            const float sx = inside ? nx : -nx, sy = inside ? ny : -ny;
            float found = 0;
            // Keeps the last half-pixel step still on the starting side. From x = 10 with normal
            // (1, 0) and a reference ending at column 13, t = 3 lands in column 13 and t = 3.5 in
            // 14, so found is 3. If the side never changes, the push is held to the reach.
            for (int k = 1; 0.5f * float(k) <= reach; ++k) {
                const float t = 0.5f * float(k);
                const float qx = std::floor(float(x) + 0.5f + sx * t), qy = std::floor(float(y) + 0.5f + sy * t);
                const bool there = qx >= 0 && qy >= 0 && qx < float(W) && qy < float(H) &&
                                   ref[size_t(qy) * size_t(W) + size_t(qx)] != 0;
                if (there != inside)
                    break;
                found = t;
            }
            const float shift = strength * found * (inside ? 1.0f : -1.0f);
            dx[i] = nx * shift;
            dy[i] = ny * shift;
            wt[i] = 1;
            ++count;
        }
    return count;
}

int fitOutline(Scene& scene, const ScreenView& view, const std::vector<uint8_t>& ref, int W, int H, int iterations,
               float strength)
{
    SubTool* t = scene.activeTool();
    if (!t || !t->hasLevel() || t->mesh().positions.empty() || iterations < 1 || W < 1 || H < 1 ||
        ref.size() != size_t(W) * size_t(H))
        return 0;
    Mesh& m = t->mesh();
    std::vector<vec3> kept = m.positions;
    strength = std::clamp(strength, 0.05f, 1.0f);
    // std::clamp hands a NaN back unchanged; only a NaN differs from itself.
    if (!(strength == strength))
        strength = 0.05f;
    const int radius = fitRadius(H);

    std::vector<float> dx, dy, wt;
    const float* k = view.viewProj.m;
    const float fw = float(W), fh = float(H);
    for (int it = 0; it < iterations; ++it) {
        const std::vector<uint8_t> model = modelMask(scene, view, W, H);
        if (outlineField(model, ref, W, H, strength, dx, dy, wt) == 0)
            break;
        smooth(dx, W, H, radius);
        smooth(dy, W, H, radius);
        smooth(wt, W, H, radius);
        const float top = *std::max_element(wt.begin(), wt.end());
        if (top > 0)
            for (size_t i = 0; i < wt.size(); ++i) {
                // Dividing by the blurred weight turns the spread sums into a weighted mean of the
                // rim pushes. The added 6% of the peak prevents division by zero and fades the
                // push: about 94% of the mean remains at the peak, half where the weight is 0.06 *
                // top.
                const float d = wt[i] + 0.06f * top;
                dx[i] /= d;
                dy[i] /= d;
            }

        const long n = long(m.positions.size());
        const bool masked = m.mask.size() == m.positions.size();
        float largest = 0;
#pragma omp parallel for schedule(static) reduction(max : largest) if (n >= kParallelPoints)
        for (long i = 0; i < n; ++i) {
            const float hold = masked ? m.mask[size_t(i)] : 0.0f;
            if (!(hold < 1))
                continue;
            vec3& p = m.positions[size_t(i)];
            const float w = k[3] * p.x + k[7] * p.y + k[11] * p.z + k[15];
            if (!(w > 1e-6f))
                continue;
            const float cx = k[0] * p.x + k[4] * p.y + k[8] * p.z + k[12];
            const float cy = k[1] * p.x + k[5] * p.y + k[9] * p.z + k[13];
            // Pixel centres sit on whole numbers, as in the fields: the middle of a 100 pixel wide
            // view is px = 49.5.
            const float px = (cx / w * 0.5f + 0.5f) * fw - 0.5f;
            const float py = (1.0f - (cy / w * 0.5f + 0.5f)) * fh - 0.5f;
            if (!std::isfinite(px) || !std::isfinite(py))
                continue;
            const float sx = sample(dx, W, H, px, py), sy = sample(dy, W, H, px, py);
            if (sx == 0 && sy == 0)
                continue;  // far from the outline: the fields are 0 there
            // World size of one pixel at the point's depth: in perspective, depth 10, tanHalfFov
            // 0.5 and 1000 rows give 0.01.
            const float pixel =
                view.ortho ? 2 * view.orthoHalfHeight / fh : 2 * view.tanHalfFov * dot(p - view.eye, view.forward) / fh;
            p = p + (view.right * sx - view.up * sy) * (pixel * (1 - hold));
            largest = std::max(largest, std::sqrt(sx * sx + sy * sy));
        }
        if (largest < 0.05f)
            break;
    }

    const long n = long(m.positions.size());
    long moved = 0;
#pragma omp parallel for schedule(static) reduction(+ : moved) if (n >= kParallelPoints)
    for (long i = 0; i < n; ++i)
        moved += length2(m.positions[size_t(i)] - kept[size_t(i)]) > 1e-14f;

    if (moved > 0) {
        // sparseAll runs while the mesh holds the old points, so they are swapped in for it, and
        // the new ones return before pushSparse.
        m.positions.swap(kept);
        UndoPtr step = scene.sparseAll("Fit Outline");
        m.positions.swap(kept);
        scene.pushSparse(std::move(step));
    } else {
        m.positions.swap(kept);
    }
    m.computeNormals();
    m.buildBVH();
    t->pointsMoved = 1;
    return int(std::min<long>(moved, 2147483647L));
}

}  // namespace look
