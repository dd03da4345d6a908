// The noise alpha: every sample is the noise at its pixel centre, the
// pattern square whatever the picture's shape, the same on many threads.
#include <gtest/gtest.h>

#include "sculpt/noise_alpha.h"

TEST(NoiseAlpha, SamplesFollowThePatternAtPixelCentres)
{
    NoiseSet set;
    set.scale = 0.3f;
    set.angle = vec3(10, 20, 30);
    struct Size
    {
        int w, h;
    };
    for (const Size s : {Size{8, 4}, Size{4, 8}, Size{300, 200}}) {
        const BrushImagePtr img = noiseAlpha(set, s.w, s.h);
        ASSERT_EQ(img->width, s.w);
        ASSERT_EQ(img->height, s.h);
        EXPECT_EQ(img->name, "Noise");
        ASSERT_EQ(img->grey.size(), size_t(s.w) * size_t(s.h));
        for (int i = 0; i < s.h; ++i)
            for (int j = 0; j < s.w; ++j) {
                const float u = (float(j) + 0.5f) / float(s.w) * 2 - 1;
                const float v = ((float(i) + 0.5f) / float(s.h) * 2 - 1) * float(s.h) / float(s.w);
                ASSERT_NEAR(img->grey[size_t(i) * size_t(s.w) + size_t(j)], 0.5f + 0.5f * noiseAt(set, vec3(u, v, 0)), 1e-5f)
                    << s.w << "x" << s.h << " at " << i << "," << j;
            }
    }
    // A wide picture's middle row is the square picture's middle row: the
    // pattern is not stretched.
    const BrushImagePtr square = noiseAlpha(set, 16, 16), wide = noiseAlpha(set, 16, 2);
    for (int j = 0; j < 16; ++j) EXPECT_NEAR(wide->grey[size_t(16 + j)], square->grey[size_t(16 * 8 + j)], 1e-5f) << j;
}
