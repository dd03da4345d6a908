// The difference picture of a comparison: reference, model and difference
// side by side.
#include <algorithm>

#include "script/look.h"

namespace look {

namespace {

// One colour in the byte order of the canvas, which has three channels and no alpha.
struct Rgb
{
    uint8_t r, g, b;
};

// Has to stay a grey: over blends all three channels with its red value.
constexpr Rgb kBackground{24, 24, 24};
constexpr Rgb kSilhouette{200, 200, 200};
constexpr Rgb kBoth{150, 150, 150};
constexpr Rgb kTooMuch{230, 70, 60};
constexpr Rgb kMissing{70, 120, 240};
constexpr Rgb kSeparator{90, 90, 90};

inline void put(uint8_t* p, Rgb c)
{
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// A picture pixel laid over the background by its alpha.
inline void over(uint8_t* p, const uint8_t* src)
{
    // With alpha 128, a channel of 200 over the background's 24 becomes 112, the fraction being
    // cut off. Alpha 0, as alignPicture leaves in uncovered places, gives the plain background.
    const float a = float(src[3]) / 255.0f;
    for (int k = 0; k < 3; ++k)
        p[k] = uint8_t(float(src[k]) * a + (1.0f - a) * float(kBackground.r));
}

// A null picture also counts as not fitting, so saveDiff may be called without a render.
bool fits(const Image* im, int W, int H)
{
    return im && im->width == W && im->height == H && im->rgba.size() == size_t(W) * size_t(H) * 4;
}

}  // namespace

bool saveDiff(const std::string& path, const Image& picture, const Image* render, const std::vector<uint8_t>& ref,
              const std::vector<uint8_t>& model, int W, int H)
{
    if (W < 1 || H < 1)
        return false;
    const size_t n = size_t(W) * size_t(H);
    if (ref.size() != n || model.size() != n)
        return false;
    // A picture or render of another size is not scaled; its panel shows the mask's silhouette
    // instead.
    const bool withPicture = fits(&picture, W, H), withRender = fits(render, W, H);
    // Three panels of W pixels at 3 bytes each. The canvas is filled with the background first
    // because the loop writes nothing for pixels outside a mask.
    const size_t rowBytes = size_t(W) * 9;
    std::vector<uint8_t> canvas(rowBytes * size_t(H));
    for (size_t i = 0; i < canvas.size(); i += 3)
        put(canvas.data() + i, kBackground);

    for (int y = 0; y < H; ++y) {
        uint8_t* row = canvas.data() + size_t(y) * rowBytes;
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * size_t(W) + size_t(x);
            uint8_t* left = row + size_t(x) * 3;
            uint8_t* middle = left + size_t(W) * 3;
            uint8_t* right = middle + size_t(W) * 3;
            if (withPicture)
                over(left, picture.rgba.data() + i * 4);
            else if (ref[i])
                put(left, kSilhouette);
            if (withRender)
                over(middle, render->rgba.data() + i * 4);
            else if (model[i])
                put(middle, kSilhouette);
            if (ref[i] && model[i])
                put(right, kBoth);
            else if (model[i])
                put(right, kTooMuch);
            else if (ref[i])
                put(right, kMissing);
            // Drawn last, over the first column of the middle and right panels. Testing bit 1 of y
            // gives a dashed line: rows 0 and 1 on, 2 and 3 off, and so on.
            if (x == 0 && (y & 2) == 0) {
                put(middle, kSeparator);
                put(right, kSeparator);
            }
        }
    }
    return savePNG(path, 3 * W, H, 3, canvas);
}

}  // namespace look
