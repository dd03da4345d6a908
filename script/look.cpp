/*
 * Resamples RGBA pictures by averaging boxes of source pixels, and formats short texts. resize
 * works out the column boxes and the narrowest sum type that cannot overflow, then resizeRows adds
 * up source rows and divides, output rows being shared among threads. The two formatting functions
 * meet in vfmt, which cuts long text.
 */
#include "script/look.h"

#include <omp.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace look {

namespace {

// Output rows y0..y1 of a box resampling, with channel sums of the source
// rows of one output row held in Sum (wide enough for that many rows).
template <class Sum>
void resizeRows(const Image& src, Image& out, const std::vector<int64_t>& cx0, const std::vector<int64_t>& cx1,
                bool parallel)
{
    const int64_t w = src.width, h = src.height;
    const size_t W = size_t(out.width), H = size_t(out.height);
    const uint8_t* s = src.rgba.data();
    uint8_t* d = out.rgba.data();
    const size_t rowBytes = size_t(w) * 4;
    // Memory-bound: a few threads read the picture as fast as all of them.
    const int threads = std::min(4, omp_get_max_threads());
#pragma omp parallel if (parallel) num_threads(threads)
    {
        // One buffer per thread, reused for each row it handles.
        std::vector<Sum> cols(rowBytes);
#pragma omp for schedule(dynamic, 8)
        for (long y = 0; y < long(H); ++y) {
            // Ten source rows onto four give the boxes 0-2, 2-5, 5-7 and 7-10. When enlarging, the
            // +1 below keeps a box from being empty, which would divide by zero.
            const int64_t y0 = int64_t(y) * h / int64_t(H);
            const int64_t y1 = std::min(std::max(int64_t(y + 1) * h / int64_t(H), y0 + 1), h);
            Sum* c = cols.data();
            const uint8_t* first = s + size_t(y0) * rowBytes;
#pragma omp simd
            // The first row overwrites the sums, which clears what the previous output row left.
            for (size_t i = 0; i < rowBytes; ++i)
                c[i] = Sum(first[i]);
            for (int64_t r = y0 + 1; r < y1; ++r) {
                const uint8_t* row = s + size_t(r) * rowBytes;
#pragma omp simd
                for (size_t i = 0; i < rowBytes; ++i)
                    c[i] = Sum(c[i] + row[i]);
            }
            const uint64_t rows = uint64_t(y1 - y0);
            uint8_t* o = d + size_t(y) * W * 4;
            for (size_t x = 0; x < W; ++x) {
                uint64_t sum[4] = {0, 0, 0, 0};
                for (int64_t k = cx0[x]; k < cx1[x]; ++k)
                    for (int ch = 0; ch < 4; ++ch)
                        sum[ch] += c[size_t(k) * 4 + size_t(ch)];
                const uint64_t n = rows * uint64_t(cx1[x] - cx0[x]);
                for (int ch = 0; ch < 4; ++ch)
                    o[x * 4 + size_t(ch)] = uint8_t(sum[ch] / n);
            }
        }
    }
}

}  // namespace

Image resize(const Image& src, int width, int height)
{
    Image out;
    out.width = std::max(width, 1);
    out.height = std::max(height, 1);
    const size_t W = size_t(out.width), H = size_t(out.height);
    // An unusable source returns this zeroed picture at the requested size.
    out.rgba.assign(W * H * 4, 0);
    const int64_t w = src.width, h = src.height;
    if (w < 1 || h < 1 || src.rgba.size() != size_t(w) * size_t(h) * 4)
        return out;

    // Source column boxes of every output column.
    std::vector<int64_t> cx0(W), cx1(W);
    for (size_t x = 0; x < W; ++x) {
        cx0[x] = int64_t(x) * w / int64_t(W);
        cx1[x] = std::min(std::max(int64_t(x + 1) * w / int64_t(W), cx0[x] + 1), w);
    }
    // The tallest box decides how wide the row sums must be.
    const int64_t rows = (h + int64_t(H) - 1) / int64_t(H) + 1;
    const bool parallel = size_t(w) * size_t(h) + W * H >= (size_t(1) << 16);
    if (rows * 255 <= 0xffff)
        resizeRows<uint16_t>(src, out, cx0, cx1, parallel);
    else if (rows * 255 <= 0xffffffffll)
        resizeRows<uint32_t>(src, out, cx0, cx1, parallel);
    else
        resizeRows<uint64_t>(src, out, cx0, cx1, parallel);
    return out;
}

std::string vfmt(size_t bytes, const char* format, va_list args)
{
    char buf[1024];
    // Keeps the limit within the buffer and leaves room for the terminator.
    bytes = std::min(std::max(bytes, size_t(1)), sizeof buf);
    const int n = std::vsnprintf(buf, bytes, format, args);
    if (n < 0)
        return std::string();
    // vsnprintf returns the full length even when it cut the text, so the length is capped at what
    // was written.
    return std::string(buf, std::min(size_t(n), bytes - 1));
}

std::string fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vfmt(512, format, args);
    va_end(args);
    return s;
}

}  // namespace look
