// Thumbnails: textures under text keys for pictures, the rendered brush
// samples and view materials, and the program's mark.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "app/app.h"
#include "app/library.h"
#include "core/prim.h"
#include "sculpt/brush_sample.h"

// Makes small pictures and uploads them as textures, kept in thumbs under text keys. Images are
// sampled on the CPU by thumbPixels, while brush and material samples are scenes drawn by
// thumbRenderer; both end in makeTexture, where 0 stands for no texture. imageThumb and dropThumb
// delete the old texture before its entry is replaced or erased. The program's mark takes a
// separate route: its pixels are computed once and its texture is kept in markTexture.
std::vector<uint8_t> thumbPixels(const BrushImage& image)
{
    constexpr int n = kThumbSize;
    std::vector<uint8_t> px(size_t(n) * n * 4);
    const bool colour = !image.color.empty();
    for (int r = 0; r < n; ++r) {
        // Samples at pixel centres, with v falling from the top row down: for n = 4 the rows give
        // 0.75, 0.25, -0.25 and -0.75.
        const float v = 1 - (float(r) + 0.5f) * 2 / float(n);
        for (int c = 0; c < n; ++c) {
            const float u = (float(c) + 0.5f) * 2 / float(n) - 1;
            const float a = image.alphaAt(u, v);
            const float g = a * 0.86f + 0.1f;
            vec3 col(g, g, g);
            // Blends over a dark grey of 0.1: alpha 0 leaves the grey, alpha 1 the image's own
            // colour.
            if (colour) col = (image.colorAt(u, v) - vec3(0.1f, 0.1f, 0.1f)) * a + vec3(0.1f, 0.1f, 0.1f);
            uint8_t* p = px.data() + (size_t(r) * n + size_t(c)) * 4;
            for (int k = 0; k < 3; ++k) {
                const float ch = std::clamp(col[k], 0.0f, 1.0f);
                // NaN passes through std::clamp but fails this comparison and becomes 0;
                // converting it to an integer would be undefined.
                p[k] = uint8_t(ch >= 0 ? ch * 255 : 0);
            }
            p[3] = 255;
        }
    }
    return px;
}

// The pixels are built on the first call and live as long as the program, so the returned
// reference stays valid.
const std::vector<uint8_t>& markPixels()
{
    // A lit ball on a dark disc, soft at the rim; the corners stay clear.
    static const std::vector<uint8_t> pixels = [] {
        constexpr int n = kThumbSize;
        std::vector<uint8_t> px(size_t(n) * n * 4, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = (float(x) + 0.5f - n / 2.0f) / (n / 2.0f);
                const float dy = (float(y) + 0.5f - n / 2.0f) / (n / 2.0f);
                const float d = std::sqrt(dx * dx + dy * dy);
                // n / 2 turns the distance to the rim into pixels, so the edge fades over about
                // one pixel.
                const float cover = std::clamp((0.96f - d) * n / 2, 0.0f, 1.0f);
                if (cover <= 0) continue;
                vec3 col(0.16f, 0.15f, 0.17f);
                const float bx = dx + 0.08f, by = dy + 0.08f, bd = std::sqrt(bx * bx + by * by);
                if (bd < 0.7f) {
                    // Height of a half sphere of radius 0.7: 1 at its centre, 0 at its rim.
                    const float z = std::sqrt(std::max(0.0f, 1 - (bd / 0.7f) * (bd / 0.7f)));
                    // The light comes from the side of low x and low y and from the front. At the
                    // ball's centre z is 1, so lit is 0.25 + 0.75 * 0.7 = 0.775.
                    const float lit = std::clamp(0.25f + 0.75f * (z * 0.7f - bx * 0.3f - by * 0.5f), 0.0f, 1.0f);
                    col = vec3(0.93f, 0.45f, 0.12f) * (0.35f + 0.65f * lit);
                }
                uint8_t* p = px.data() + (size_t(y) * n + size_t(x)) * 4;
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(col[k], 0.0f, 1.0f) * 255);
                p[3] = uint8_t(cover * 255);
            }
        return px;
    }();
    return pixels;
}

// Expects width * height * 4 bytes of RGBA and returns a texture name the caller must delete, or
// 0.
unsigned App::makeTexture(const uint8_t* pixels, int width, int height)
{
    // Without a current OpenGL context there is nothing to upload into.
    if (!glfwGetCurrentContext() || !glad_glGenTextures || !pixels || width < 1 || height < 1) return 0;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Puts back OpenGL's default, so other uploads are not affected by the setting above.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

void App::imageThumb(const std::string& key, const BrushImage& image)
{
    if (!window) return;
    const std::vector<uint8_t> px = thumbPixels(image);
    auto it = thumbs.find(key);
    // Assigning over the entry would lose the old name and leak its texture.
    if (it != thumbs.end() && it->second != 0) {
        const GLuint old = it->second;
        glDeleteTextures(1, &old);
    }
    thumbs[key] = makeTexture(px.data(), kThumbSize, kThumbSize);
}

void App::dropThumb(const std::string& key)
{
    const auto it = thumbs.find(key);
    if (it == thumbs.end()) return;
    if (it->second != 0 && glfwGetCurrentContext() && glad_glDeleteTextures) {
        const GLuint old = it->second;
        glDeleteTextures(1, &old);
    }
    thumbs.erase(it);
}

void App::makeThumbs()
{
    if (runMode || !window) return;
    std::string error;
    if (!thumbRenderer.init(error)) return;

    RenderSettings rs;
    rs.grid = 0;
    rs.gridUnit = 1;
    rs.floorY = 0;
    rs.pixelSize = 0;
    const Scene none;  // forgetting against it drops every cached drawable
    std::vector<uint8_t> px;
    // Captures rs by reference, so a material set between calls takes effect. A failed render
    // leaves the key's entry as it was.
    auto shoot = [&](Scene& s, const Camera& cam, const std::string& key) {
        if (thumbRenderer.renderImage(s, cam, kRenderThumbSize, kRenderThumbSize, rs, px, error))
            thumbs[key] = makeTexture(px.data(), kRenderThumbSize, kRenderThumbSize);
    };

    Camera brushCam;
    brushCam.target = vec3(0, 0.05f, 0);
    brushCam.yaw = 0.35f;
    brushCam.pitch = 0.82f;
    brushCam.roll = 0;
    brushCam.distance = 2.45f;
    brushCam.fov = 0.6f;
    brushCam.ortho = false;
    rs.material = 1;
    for (int k = 0; k < kBrushKindCount; ++k) {
        Scene s;
        brushSample(s, k, 120, false);
        shoot(s, brushCam, std::string("brush:") + brushName(k));
        // s ends with this pass, so its drawables are dropped before another scene is drawn.
        thumbRenderer.forget(none);
    }

    Camera ballCam = brushCam;
    ballCam.target = vec3(0, 0, 0);
    ballCam.yaw = 0.3f;
    ballCam.pitch = 0.18f;
    ballCam.distance = 2.75f;
    Scene ball;
    ball.reset(prim::sphere(1, 40));
    for (int m = 0; m < 6; ++m) {
        rs.material = m;
        shoot(ball, ballCam, std::string("material:") + kMaterialNames[m]);
    }
    // The six materials share one ball, so its drawables are kept until all are done.
    thumbRenderer.forget(none);
}

unsigned App::mark()
{
    if (runMode) return 0;
    // A texture of 0 is not remembered as a failure: the next call tries again.
    if (!markTexture) markTexture = makeTexture(markPixels().data(), kThumbSize, kThumbSize);
    return markTexture;
}
