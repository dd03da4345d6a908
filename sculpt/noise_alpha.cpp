/*
 * Fills a grey picture by evaluating one noise pattern at each pixel centre, rows being
 * independent so threads can share them.
 */
#include "sculpt/noise_alpha.h"

#include <algorithm>
#include <memory>

BrushImagePtr noiseAlpha(const NoiseSet& set, int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    auto img = std::make_shared<BrushImage>();
    img->name = "Noise";
    img->width = w;
    img->height = h;
    img->grey.resize(size_t(w) * size_t(h));
    const noise::Eval eval(set);
    const float aspect = float(h) / float(w);
    float* grey = img->grey.data();
#pragma omp parallel for schedule(static) if (size_t(w) * size_t(h) > 16384)
    for (int y = 0; y < h; ++y)
    {
        // With w = h = 4 the first centre is 0.5 / 4 * 2 - 1 = -0.75.
        const float v = aspect * ((float(y) + 0.5f) / float(h) * 2 - 1);
        float* row = grey + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            row[x] = 0.5f + 0.5f * eval.at(vec3((float(x) + 0.5f) / float(w) * 2 - 1, v, 0));
    }
    return img;
}
