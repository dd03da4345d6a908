// The outline and shading comparison: the reference's subject, the model's
// silhouette, the alignment of the two, the cell-by-cell scores and the
// answer text.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/screen_view.h"
#include "scene/scene.h"
#include "script/look.h"

namespace look {

namespace {

using Mask = std::vector<uint8_t>;

// Faces below this count are drawn on the calling thread.
constexpr size_t kParallelFaces = 16384;
// Faces a thread draws at a time.
constexpr long kFaceChunk = 32768;

// Straight-line distance in RGB, so it runs from 0 to about 441 and leaves alpha out. subjectMask
// uses it twice, for the spread of the corner patches and for the test of each pixel, which keeps
// both on one scale.
inline float colourDistance(const uint8_t* p, const float mean[3])
{
    const float dr = float(p[0]) - mean[0], dg = float(p[1]) - mean[1], db = float(p[2]) - mean[2];
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// The first and last pixel whose centre (i + 0.5) lies in [lo, hi], held to
// 0..n - 1; first > last when there is none. Exact for the float corners of
// a picture up to millions of pixels wide.
inline void centreSpan(float lo, float hi, int n, int& first, int& last)
{
    // The clamp to -1..n comes before the casts so that a corner far outside the picture still
    // fits an int. A span wholly left of the picture ends with last = -1 and one wholly right of
    // it starts at first = n, so both come out as first > last.
    const float a = std::min(std::max(lo - 0.5f, -1.0f), float(n));
    const float b = std::min(std::max(hi - 0.5f, -1.0f), float(n));
    // A cast cuts towards zero, so each bound is corrected by one where that went the wrong way.
    // With lo = 2.3, hi = 4.7 and n = 10, a = 1.8 is cut to 1 and raised to 2, and b = 4.2 stays
    // 4: pixels 2 to 4, whose centres are 2.5 to 4.5. For hi = 0.2, b = -0.3 is cut to 0 and
    // lowered to -1, so nothing is covered.
    first = int(a);
    first += float(first) < a;  // ceil
    last = int(b);
    last -= float(last) > b;  // floor
    first = std::max(first, 0);
    last = std::min(last, n - 1);
}

// Sets the pixels of out (W x H) whose centres lie inside the triangle or on
// an edge, either winding. Corners are pixel positions, finite. Only pixels
// whose centres lie in the triangle's box can be inside, so only those are
// tried (most triangles of a dense mesh hold none).
inline void fillTriangle(vec2 a, vec2 b, vec2 c, int W, int H, uint8_t* out)
{
    int x0, x1, y0, y1;
    centreSpan(std::min(a.x, std::min(b.x, c.x)), std::max(a.x, std::max(b.x, c.x)), W, x0, x1);
    if (x0 > x1)
        return;
    centreSpan(std::min(a.y, std::min(b.y, c.y)), std::max(a.y, std::max(b.y, c.y)), H, y0, y1);
    if (y0 > y1)
        return;
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
    // Twice the signed area; its sign tells the winding. A triangle squeezed to a line has to
    // leave here, since its edge values could all be 0 for centres on that line and would pass the
    // test below.
    const double s = (cy - ay) * (bx - ax) - (cx - ax) * (by - ay);
    if (std::fabs(s) < 1e-12)
        return;
    const double abx = bx - ax, aby = by - ay, bcx = cx - bx, bcy = cy - by, cax = ax - cx, cay = ay - cy;
    const bool positive = s > 0;
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5;
        uint8_t* row = out + size_t(y) * size_t(W);
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            // Each value has the form of s with one corner replaced by the pixel centre, so inside
            // the triangle all three share the sign of s. For corners (0,0), (4,0), (0,4) s is 16,
            // and the centre (0.5, 0.5) gives 2, 12 and 2, which add up to s. Counting 0 as inside
            // keeps a centre on the edge between two triangles from being dropped by both.
            const double e1 = (py - ay) * abx - (px - ax) * aby;
            const double e2 = (py - by) * bcx - (px - bx) * bcy;
            const double e3 = (py - cy) * cax - (px - cx) * cay;
            const bool in = positive ? (e1 >= 0 && e2 >= 0 && e3 >= 0) : (e1 <= 0 && e2 <= 0 && e3 <= 0);
            if (in)
                row[x] = 1;
        }
    }
}

// Pixel positions of every point of m through the view at W x H; x is NaN
// for a point behind the eye or one that maps to no finite pixel.
void projectPoints(const Mesh& m, const ScreenView& view, int W, int H, std::vector<vec2>& out)
{
    const long n = long(m.positions.size());
    out.resize(size_t(n));
    const float* k = view.viewProj.m;
    const float fw = float(W), fh = float(H);
    const float nan = std::numeric_limits<float>::quiet_NaN();
#pragma omp parallel for schedule(dynamic, 32768) if (n >= long(kParallelFaces))
    for (long i = 0; i < n; ++i) {
        const vec3 p = m.positions[size_t(i)];
        // The matrix is stored by columns, so the fourth row is k[3], k[7], k[11], k[15]. This w
        // must be known to be positive before the division: a point behind the eye would otherwise
        // be mirrored into the picture. A NaN also fails the comparison and leaves the point
        // marked as NaN.
        const float w = k[3] * p.x + k[7] * p.y + k[11] * p.z + k[15];
        vec2 q(nan, nan);
        if (w > 1e-6f) {
            const float cx = k[0] * p.x + k[4] * p.y + k[8] * p.z + k[12];
            const float cy = k[1] * p.x + k[5] * p.y + k[9] * p.z + k[13];
            const float x = (cx / w * 0.5f + 0.5f) * fw;
            // Clip space has y up and masks have rows from the top, hence the 1 - (...): cy / w =
            // 1 lands on 0 and cy / w = -1 on H.
            const float y = (1.0f - (cy / w * 0.5f + 0.5f)) * fh;
            if (std::isfinite(x) && std::isfinite(y))
                q = vec2(x, y);
        }
        out[size_t(i)] = q;
    }
}

// The comparison of x with itself is false only for NaN, the mark projectPoints leaves on a point
// it could not place. The range test comes first, so a negative or too large corner index is never
// read.
inline bool usable(const std::vector<vec2>& pix, int i)
{
    return i >= 0 && size_t(i) < pix.size() && pix[size_t(i)].x == pix[size_t(i)].x;
}

// Draws faces begin to end - 1 into out. It only ever writes 1s, so faces may come in any order
// and overlap, which lets modelMask split the list among threads and merge their masks afterwards.
void drawFaces(const std::vector<Face>& faces, const std::vector<vec2>& pix, int W, int H, uint8_t* out, long begin,
               long end)
{
    for (long f = begin; f < end; ++f) {
        const Face& q = faces[size_t(f)];
        if (!usable(pix, q[0]) || !usable(pix, q[1]) || !usable(pix, q[2]))
            continue;
        const vec2 a = pix[size_t(q[0])], b = pix[size_t(q[1])], c = pix[size_t(q[2])];
        // A negative fourth index marks a triangle. A quad is split along the diagonal from its
        // first to its third corner; when only the fourth corner cannot be placed, the half made
        // of the first three is still drawn.
        if (q[3] < 0) {
            fillTriangle(a, b, c, W, H, out);
            continue;
        }
        const bool second = usable(pix, q[3]);
        if (second) {
            // A quad whose box holds no pixel centre draws nothing: one test
            // for both halves.
            const vec2 d = pix[size_t(q[3])];
            int x0, x1, y0, y1;
            centreSpan(std::min(std::min(a.x, b.x), std::min(c.x, d.x)),
                       std::max(std::max(a.x, b.x), std::max(c.x, d.x)), W, x0, x1);
            if (x0 > x1)
                continue;
            centreSpan(std::min(std::min(a.y, b.y), std::min(c.y, d.y)),
                       std::max(std::max(a.y, b.y), std::max(c.y, d.y)), H, y0, y1);
            if (y0 > y1)
                continue;
            fillTriangle(a, b, c, W, H, out);
            fillTriangle(a, c, d, W, H, out);
        } else {
            fillTriangle(a, b, c, W, H, out);
        }
    }
}

// First and last column and row holding a 1; false for an empty mask.
struct Box
{
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// Resets the box first, so on a false return from a wrong mask size it is the empty default. Both
// ends are inclusive, so a width is x1 - x0 + 1, as the callers compute it.
bool boxOf(const Mask& m, int W, int H, Box& box)
{
    box = Box();
    if (W < 1 || H < 1 || m.size() != size_t(W) * size_t(H))
        return false;
    // The minimums start past the last pixel so that the first 1 found replaces them, while x1
    // stays -1 until then and serves as the test for an empty mask. Rows are visited in rising
    // order, so y1 can be set without a comparison.
    box.x0 = W;
    box.y0 = H;
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = m.data() + size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x)
            if (row[x]) {
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x);
                box.y0 = std::min(box.y0, y);
                box.y1 = y;
            }
    }
    return box.x1 >= 0;
}

// The transform of the alignment: output pixel (x, y) reads source
// (floor((x + 0.5 - mc.x) g + rc.x), floor((y + 0.5 - mc.y) g + rc.y)).
struct Align
{
    bool identity = true;
    double g = 1, mcx = 0, mcy = 0, rcx = 0, rcy = 0;
};

// Finds the step through the reference for each output pixel. Identity stays true when either mask
// is empty or not W x H, so the callers reach remap only with two usable boxes.
Align alignment(const Mask& ref, const Mask& model, int W, int H)
{
    Align a;
    Box r, m;
    if (!boxOf(ref, W, H, r) || !boxOf(model, W, H, m))
        return a;
    // The scale comes from the heights alone and is used for both axes, so a difference in
    // proportions survives the alignment and still shows in the comparison. A reference 200 rows
    // high and a model 100 rows high give g = 2: each output pixel moves two source pixels.
    a.g = double(r.y1 - r.y0 + 1) / double(m.y1 - m.y0 + 1);
    // Centres are in edge coordinates, where pixel i covers i to i + 1. Columns 3 to 6 span 3 to 7
    // and give (3 + 6 + 1) / 2 = 5, which matches the x + 0.5 that remap uses for pixel centres.
    a.rcx = (r.x0 + r.x1 + 1) / 2.0;
    a.rcy = (r.y0 + r.y1 + 1) / 2.0;
    a.mcx = (m.x0 + m.x1 + 1) / 2.0;
    a.mcy = (m.y0 + m.y1 + 1) / 2.0;
    a.identity = std::fabs(a.g - 1) < 0.03 && std::fabs(a.rcx - a.mcx) < 2.5 && std::fabs(a.rcy - a.mcy) < 2.5;
    return a;
}

// Calls put(output index, source index) for every output pixel whose
// source lies inside the W x H picture.
template <class Put>
void remap(const Align& a, int W, int H, Put put)
{
    // The source column depends on x alone, so it is worked out once for all rows, with -1 for a
    // column outside the picture. With mcx = 50, rcx = 80 and g = 2, output column 50 reads
    // floor(0.5 * 2 + 80) = 81. Range tests are made on the double, before the cast to int.
    std::vector<int> cols(static_cast<size_t>(W));
    for (int x = 0; x < W; ++x) {
        const double sx = std::floor((x + 0.5 - a.mcx) * a.g + a.rcx);
        cols[size_t(x)] = sx >= 0 && sx < W ? int(sx) : -1;
    }
    for (int y = 0; y < H; ++y) {
        const double sy = std::floor((y + 0.5 - a.mcy) * a.g + a.rcy);
        if (!(sy >= 0 && sy < H))
            continue;
        for (int x = 0; x < W; ++x)
            if (cols[size_t(x)] >= 0)
                put(size_t(y) * size_t(W) + size_t(x), size_t(sy) * size_t(W) + size_t(cols[size_t(x)]));
    }
}

void fillBox(const Mask& m, int W, int H, float box[4])
{
    Box b;
    if (!boxOf(m, W, H, b)) {
        std::fill(box, box + 4, 0.0f);
        return;
    }
    // The + 1 turns the last covered pixel into its far edge, so a full mask gives 0 0 1 1. Each
    // axis is divided by its own size, so these are view positions and not lengths to compare
    // across axes.
    box[0] = float(b.x0) / float(W);
    box[1] = float(b.y0) / float(H);
    box[2] = float(b.x1 + 1) / float(W);
    box[3] = float(b.y1 + 1) / float(H);
}

// Weighted sum of red, green and blue; the weights add up to 1, so the result lies in 0..1. Alpha
// is ignored.
inline double brightness(const uint8_t* p)
{
    return (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
}

}  // namespace

std::vector<uint8_t> subjectMask(const Image& picture, bool* byAlpha)
{
    const int w = picture.width, h = picture.height;
    if (byAlpha)
        *byAlpha = false;
    if (w < 1 || h < 1 || picture.rgba.size() != size_t(w) * size_t(h) * 4)
        return {};
    const size_t n = size_t(w) * size_t(h);
    const uint8_t* px = picture.rgba.data();
    Mask mask(n, 0);

    size_t clear = 0;
    for (size_t i = 0; i < n; ++i)
        clear += px[i * 4 + 3] < 128;
    // More than one pixel in 200 must be see-through: 51 of the 10000 in a 100 x 100 picture.
    // Alpha below 128 counts as see-through here and in the mask, so each pixel falls on exactly
    // one side.
    if (clear > n / 200) {
        for (size_t i = 0; i < n; ++i)
            mask[i] = px[i * 4 + 3] >= 128;
        if (byAlpha)
            *byAlpha = true;
        return mask;
    }

    // The background colour and its spread from the four corner patches.
    const int pw = std::min(w, w < 72 ? 2 : w / 24), ph = std::min(h, h < 72 ? 2 : h / 24);
    const int xs[2] = {0, w - pw}, ys[2] = {0, h - ph};
    auto eachPatchPixel = [&](auto visit) {
        for (int cy : ys)
            for (int cx : xs)
                for (int y = cy; y < cy + ph; ++y)
                    for (int x = cx; x < cx + pw; ++x)
                        visit(px + (size_t(y) * size_t(w) + size_t(x)) * 4);
    };
    double sum[3] = {0, 0, 0};
    size_t count = 0;
    eachPatchPixel([&](const uint8_t* p) {
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
        ++count;
    });
    const float mean[3] = {float(sum[0] / double(count)), float(sum[1] / double(count)),
                           float(sum[2] / double(count))};
    float spread = 0;
    eachPatchPixel([&](const uint8_t* p) { spread = std::max(spread, colourDistance(p, mean)); });
    // The limit grows with the unevenness of the background: a spread of 20 gives 44, a spread of
    // 10 would give 29 and is held at 36. As it always exceeds the spread itself, the corner
    // patches end up as background.
    const float threshold = std::max(36.0f, 1.5f * spread + 14.0f);
    for (size_t i = 0; i < n; ++i)
        mask[i] = colourDistance(px + i * 4, mean) > threshold;
    return mask;
}

std::vector<uint8_t> modelMask(const Scene& scene, const ScreenView& view, int W, int H)
{
    if (W < 1 || H < 1)
        return {};
    const size_t pixels = size_t(W) * size_t(H);
    Mask mask(pixels, 0);
    // The faces of all shown subtools together decide whether threads are used at all. The test
    // for a shown subtool with a level has to stay the same as in the drawing loop below.
    size_t faces = 0;
    for (const auto& t : scene.tools)
        if (t && t->visible && t->hasLevel())
            faces += t->mesh().faces.size();
    if (faces == 0)
        return mask;

    const int threads = faces >= kParallelFaces ? std::max(1, omp_get_max_threads()) : 1;
    // One mask per extra thread, merged at the end: no two threads write one byte.
    std::vector<Mask> own(size_t(threads - 1));
    // Kept between calls: a dense level's projection is tens of megabytes,
    // and the fit draws the mask once per iteration.
    static thread_local std::vector<vec2> kept;
    // A thread_local name used inside the parallel region would mean each worker's own, empty
    // buffer. The reference is bound on the calling thread, so the whole team reads the points
    // projected there. The team has finished before the next subtool overwrites them.
    std::vector<vec2>& pix = kept;  // the caller's buffer inside the thread team
    for (const auto& t : scene.tools) {
        if (!t || !t->visible || !t->hasLevel())
            continue;
        const Mesh& m = t->mesh();
        if (m.faces.empty())
            continue;
        projectPoints(m, view, W, H, pix);
        const long n = long(m.faces.size());
        if (threads == 1 || size_t(n) < kParallelFaces) {
            drawFaces(m.faces, pix, W, H, mask.data(), 0, n);
            continue;
        }
#pragma omp parallel num_threads(threads)
        {
            // Thread 0 draws straight into the result. The others allocate their mask the first
            // time they take part and keep it for later subtools, so the size test must not clear
            // one that already holds pixels.
            const int k = omp_get_thread_num();
            uint8_t* out = mask.data();
            if (k > 0) {
                Mask& mine = own[size_t(k - 1)];
                if (mine.size() != pixels)
                    mine.assign(pixels, 0);
                out = mine.data();
            }
            // Dynamic chunks: a thread that gets less of the machine takes fewer.
#pragma omp for schedule(dynamic, 1)
            for (long chunk = 0; chunk < (n + kFaceChunk - 1) / kFaceChunk; ++chunk)
                drawFaces(m.faces, pix, W, H, out, chunk * kFaceChunk, std::min(n, (chunk + 1) * kFaceChunk));
        }
    }
    // A mask that no thread claimed is still empty and is skipped by its size.
    for (const Mask& mine : own)
        if (mine.size() == pixels)
            for (size_t i = 0; i < pixels; ++i)
                mask[i] |= mine[i];
    return mask;
}

std::vector<uint8_t> alignTo(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model, int W, int H)
{
    const Align a = alignment(ref, model, W, H);
    if (a.identity)
        return ref;
    // Output pixels whose source falls outside the picture keep this 0 and count as background.
    Mask out(ref.size(), 0);
    remap(a, W, H, [&](size_t to, size_t from) { out[to] = ref[from]; });
    return out;
}

// Takes the unaligned reference mask, the same one given to alignTo. A mask that is already
// aligned would yield the identity, and the picture would stay in its old place while the mask has
// moved. Uncovered pixels stay black with alpha 0.
Image alignPicture(const Image& picture, const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model)
{
    const int W = picture.width, H = picture.height;
    if (W < 1 || H < 1 || picture.rgba.size() != size_t(W) * size_t(H) * 4)
        return picture;
    const Align a = alignment(ref, model, W, H);
    if (a.identity)
        return picture;
    Image out;
    out.width = W;
    out.height = H;
    out.rgba.assign(picture.rgba.size(), 0);
    remap(a, W, H, [&](size_t to, size_t from) {
        std::copy_n(picture.rgba.data() + from * 4, 4, out.rgba.data() + to * 4);
    });
    return out;
}

Result compare(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model, int W, int H, int G)
{
    Result r;
    r.width = W;
    r.height = H;
    // The grid is at least 1 and the cell lists get their full size before the size check, so a
    // result for unusable masks still has lists that fit its grid, with all scores 0.
    r.grid = std::max(G, 1);
    const size_t cells = size_t(r.grid) * size_t(r.grid);
    r.extraCells.assign(cells, 0);
    r.missingCells.assign(cells, 0);
    r.shadeCells.assign(cells, 0);
    const size_t n = size_t(std::max(W, 0)) * size_t(std::max(H, 0));
    if (n == 0 || ref.size() != n || model.size() != n)
        return r;

    std::vector<int64_t> extraCount(cells, 0), missingCount(cells, 0);
    int64_t extra = 0, missing = 0, both = 0, area = 0, either = 0;
    std::vector<int> colCell(static_cast<size_t>(W));
    // The product is taken in 64 bits so that a wide picture with a fine grid cannot overflow.
    // With W = 100 and a grid of 8, x = 12 gives 96 / 100 = 0 and x = 13 gives 104 / 100 = 1.
    for (int x = 0; x < W; ++x)
        colCell[size_t(x)] = std::min(r.grid - 1, int(int64_t(x) * r.grid / W));
    for (int y = 0; y < H; ++y) {
        const int rowCell = std::min(r.grid - 1, int(int64_t(y) * r.grid / H)) * r.grid;
        const size_t at = size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            const bool inRef = ref[at + size_t(x)] != 0, inModel = model[at + size_t(x)] != 0;
            const size_t cell = size_t(rowCell + colCell[size_t(x)]);
            if (inModel && !inRef) {
                ++extraCount[cell];
                ++extra;
            } else if (inRef && !inModel) {
                ++missingCount[cell];
                ++missing;
            }
            both += inRef && inModel;
            area += inRef;
            either += inRef || inModel;
        }
    }
    // A reference of 100 pixels and a model of 90 with 80 in common give 80 / 110 = 0.73 for
    // match, 0.10 for extra and 0.20 for missing. Extra is measured against the reference, so it
    // can exceed 1. An empty reference gets the divisor 1, which makes the shares plain pixel
    // counts.
    r.match = either > 0 ? float(double(both) / double(either)) : 0.0f;
    const double a = area > 0 ? double(area) : 1.0;
    r.extra = float(double(extra) / a);
    r.missing = float(double(missing) / a);
    for (size_t c = 0; c < cells; ++c) {
        r.extraCells[c] = float(double(extraCount[c]) / a);
        r.missingCells[c] = float(double(missingCount[c]) / a);
    }
    fillBox(ref, W, H, r.refBox);
    fillBox(model, W, H, r.modelBox);
    return r;
}

void compareShade(Result& result, const std::vector<uint8_t>& ref, const std::vector<uint8_t>& model,
                  const Image& picture, const Image& render)
{
    // Size and grid come from the result, so compare has to fill it first. On each early return
    // the result is left as it was, with shaded still false, and describe then omits the shading
    // part.
    const int W = result.width, H = result.height, G = result.grid;
    const size_t n = size_t(std::max(W, 0)) * size_t(std::max(H, 0));
    if (n == 0 || G < 1 || picture.width != W || picture.height != H || render.width != W || render.height != H ||
        picture.rgba.size() != n * 4 || render.rgba.size() != n * 4 || ref.size() != n || model.size() != n)
        return;
    const size_t cells = size_t(G) * size_t(G);
    double sumRef = 0, sqRef = 0, sumRen = 0, sqRen = 0;
    size_t overlap = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!ref[i] || !model[i])
            continue;
        const double a = brightness(picture.rgba.data() + i * 4), b = brightness(render.rgba.data() + i * 4);
        sumRef += a;
        sqRef += a * a;
        sumRen += b;
        sqRen += b * b;
        ++overlap;
    }
    if (overlap < 50)
        return;
    const double count = double(overlap);
    const double meanRef = sumRef / count, meanRen = sumRen / count;
    // The floor on the variance keeps the deviation at 0.001 or more, so an evenly coloured
    // picture does not lead to a division by zero, nor rounding to the root of a negative number.
    const double devRef = std::sqrt(std::max(1e-6, sqRef / count - meanRef * meanRef));
    const double devRen = std::sqrt(std::max(1e-6, sqRen / count - meanRen * meanRen));

    std::vector<double> sum(cells, 0);
    std::vector<int64_t> pixels(cells, 0);
    for (int y = 0; y < H; ++y) {
        const int rowCell = std::min(G - 1, int(int64_t(y) * G / H)) * G;
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            if (!ref[i] || !model[i])
                continue;
            const size_t cell = size_t(rowCell + std::min(G - 1, int(int64_t(x) * G / W)));
            // Reference minus render, each in its own deviations from its own mean, so overall
            // exposure and contrast cancel and a positive sum means the reference is lighter in
            // that cell.
            sum[cell] += (brightness(picture.rgba.data() + i * 4) - meanRef) / devRef -
                         (brightness(render.rgba.data() + i * 4) - meanRen) / devRen;
            ++pixels[cell];
        }
    }
    // A cell counts only when the common outline covers more than about a twelfth of it; a 480 x
    // 480 picture with a grid of 8 has 3600 pixels per cell and needs more than 300. Cells below
    // that stay 0. The halving further down maps a mean difference of two deviations to 1.
    const int64_t least = int64_t(n / (12 * cells));
    result.shadeCells.assign(cells, 0);
    for (size_t c = 0; c < cells; ++c)
        if (pixels[c] > least)
            result.shadeCells[c] = float(std::clamp(0.5 * sum[c] / double(pixels[c]), -1.0, 1.0));
    result.shaded = true;
}

std::string describe(const Result& r)
{
    std::string text = fmt(
        "outline match %.0f%% (100%% = the same outline). The model sticks out over %.0f%% of the reference's "
        "area and is missing %.0f%% of it.",
        double(r.match) * 100, double(r.extra) * 100, double(r.missing) * 100);
    text += fmt("\n  reference subject: x %.2f to %.2f, y %.2f to %.2f.  model: x %.2f to %.2f, y %.2f to %.2f  "
                "(view positions: 0 0 = top left, 1 1 = bottom right)",
                double(r.refBox[0]), double(r.refBox[2]), double(r.refBox[1]), double(r.refBox[3]),
                double(r.modelBox[0]), double(r.modelBox[2]), double(r.modelBox[1]), double(r.modelBox[3]));

    const float refW = r.refBox[2] - r.refBox[0], refH = r.refBox[3] - r.refBox[1];
    const float modW = r.modelBox[2] - r.modelBox[0], modH = r.modelBox[3] - r.modelBox[1];
    if (refW > 0 && refH > 0 && modW > 0 && modH > 0) {
        // Box sides are shares of W and H, and the picture's own proportions cancel in this
        // quotient of quotients. A model of 0.5 by 0.5 against a reference of 0.4 by 0.5 gives 1 /
        // 0.8 = 1.25, reported as 25 % too wide.
        const double ratio = (double(modW) / double(modH)) / (double(refW) / double(refH));
        if (ratio > 1.06)
            text += fmt("\n  overall the model is %.0f%% too wide for its height", (ratio - 1) * 100);
        else if (ratio < 0.94)
            text += fmt("\n  overall the model is %.0f%% too narrow for its height", (1 - ratio) * 100);
    }

    const int G = r.grid;
    const size_t cells = G > 0 ? size_t(G) * size_t(G) : 0;
    struct Item
    {
        float value;
        int cell;
        bool extra;
    };
    std::vector<Item> items;
    for (size_t c = 0; c < cells && c < r.extraCells.size(); ++c)
        if (r.extraCells[c] > 0.004f)
            items.push_back({r.extraCells[c], int(c), true});
    for (size_t c = 0; c < cells && c < r.missingCells.size(); ++c)
        if (r.missingCells[c] > 0.004f)
            items.push_back({r.missingCells[c], int(c), false});
    // Largest share first. The sort is stable, so among equal shares the extra cells come before
    // the missing ones and lower cell numbers before higher, and equal input gives equal text.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.value > b.value; });
    if (items.empty())
        text += "\n  no part of the outline is off by more than a sliver";
    for (size_t i = 0; i < items.size() && i < 6; ++i) {
        const Item& it = items[i];
        // Turns the cell number back into the view position of the cell's centre: cell 10 with G =
        // 8 is column 2, row 1, printed as 0.31 0.19. Items exist only when cells is above 0, so G
        // is not 0 here.
        text += fmt("\n  %s around view position %.2f %.2f (%.1f%% of the reference's area): %s",
                    it.extra ? "too much morv" : "morv missing", (it.cell % G + 0.5) / G, (it.cell / G + 0.5) / G,
                    double(it.value) * 100,
                    it.extra ? "pull the outline in there, or take morv away" : "pull the outline out there, or add morv");
    }

    if (r.shaded) {
        std::vector<std::pair<float, int>> shade;
        for (size_t c = 0; c < cells && c < r.shadeCells.size(); ++c)
            if (std::fabs(r.shadeCells[c]) > 0.18f)
                shade.push_back({r.shadeCells[c], int(c)});
        // Sorted by size regardless of sign, so the strongest differences are named first whether
        // lighter or darker. The sign is kept in the pair and chooses the wording.
        std::stable_sort(shade.begin(), shade.end(),
                         [](const auto& a, const auto& b) { return std::fabs(a.first) > std::fabs(b.first); });
        if (shade.empty())
            text += "\n  shading inside the outline is close to the reference";
        for (size_t i = 0; i < shade.size() && i < 4; ++i) {
            const bool lighter = shade[i].first > 0;
            const int c = shade[i].second;
            text += fmt("\n  shading around %.2f %.2f: the reference is %s there than the model (%s)",
                        (c % G + 0.5) / G, (c / G + 0.5) / G, lighter ? "lighter" : "darker",
                        lighter ? "a raised or light-facing form the model lacks, or the model is too hollow"
                                : "a hollow, groove or shadowed form the model lacks");
        }
    }
    return text;
}

}  // namespace look
