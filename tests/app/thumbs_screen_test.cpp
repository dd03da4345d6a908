// Thumbnails in a real OpenGL context: the texture format of an upload, the
// rendered brush and material thumbnails made at start, a renewed key
// keeping one texture, a renderer that cannot start leaving keys unset, and
// the thumbnail pixels of grey and colour pictures.
#include <glad/gl.h>

#include "tests/app/ui_window.h"

#include <string>
#include <vector>

#include "app/library.h"

namespace
{
BrushImage flat(float grey, bool colour)
{
    BrushImage b;
    b.name = "flat";
    b.width = b.height = 4;
    b.grey.assign(16, grey);
    if (colour) b.color.assign(16, vec3(1, 0.5f, 0));
    return b;
}
}  // namespace

TEST(ThumbPixels, GreyColourAndTopAtTheTop)
{
    struct Case
    {
        float grey;
        bool colour;
        int r, g, b;
    };
    const std::vector<Case> cases = {
        {0, false, 25, 25, 25},       // 0.1 grey where the alpha is 0
        {1, false, 244, 244, 244},    // 0.96
        {0, true, 25, 25, 25},        // colour fades into 0.1
        {1, true, 255, 127, 0},       // the colour itself
        {0.5f, true, 140, 76, 12},    // halfway: (col - 0.1) 0.5 + 0.1
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> px = thumbPixels(flat(c.grey, c.colour));
        ASSERT_EQ(px.size(), size_t(kThumbSize * kThumbSize * 4));
        const size_t mid = (size_t(48) * kThumbSize + 48) * 4;
        EXPECT_EQ(px[mid], c.r) << c.grey << c.colour;
        EXPECT_EQ(px[mid + 1], c.g) << c.grey << c.colour;
        EXPECT_EQ(px[mid + 2], c.b) << c.grey << c.colour;
        EXPECT_EQ(px[mid + 3], 255);
    }
    // A picture white in its top row only: the thumbnail's top is light.
    BrushImage top = flat(0, false);
    for (int i = 0; i < 4; ++i) top.grey[size_t(i)] = 1;
    const std::vector<uint8_t> px = thumbPixels(top);
    EXPECT_GT(px[(size_t(2) * kThumbSize + 48) * 4], 200);
    EXPECT_EQ(px[(size_t(93) * kThumbSize + 48) * 4], 25);
}

class ThumbsWindow : public UiWindow
{
};

TEST_F(ThumbsWindow, StartMakesEveryThumbnailAndUploadsInTheThumbnailFormat)
{
    if (!start(800, 600)) GTEST_SKIP() << kNoDisplay;
    for (int k = 0; k < kBrushKindCount; ++k) {
        const auto it = app->thumbs.find(std::string("brush:") + brushName(k));
        ASSERT_NE(it, app->thumbs.end()) << brushName(k);
        EXPECT_TRUE(glIsTexture(it->second)) << brushName(k);
    }
    for (const char* m : kMaterialNames) EXPECT_NE(app->thumbs[std::string("material:") + m], 0u) << m;
    for (const std::string& n : builtinAlphaNames()) EXPECT_NE(app->thumbs["alpha:" + n], 0u) << n;
    for (const std::string& n : builtinTextureNames()) EXPECT_NE(app->thumbs["texture:" + n], 0u) << n;

    // Each brush thumbnail is a render of its own sample.
    auto pixelsOf = [&](const std::string& key) {
        std::vector<uint8_t> shot(size_t(kRenderThumbSize) * kRenderThumbSize * 4);
        glBindTexture(GL_TEXTURE_2D, app->thumbs[key]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, shot.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return shot;
    };
    EXPECT_NE(pixelsOf("brush:Snake Hook"), pixelsOf("brush:Standard"));
    EXPECT_NE(pixelsOf("material:Red Wax"), pixelsOf("material:Metal"));

    // The upload: RGBA8, linear, clamped, no mipmaps, first row first, the
    // binding left at 0.
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    const unsigned tex = app->makeTexture(px.data(), 3, 2);
    ASSERT_NE(tex, 0u);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &v);
    EXPECT_EQ(v, GL_RGBA8);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &v);
    EXPECT_EQ(v, 3);
    for (const GLenum p : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        EXPECT_EQ(v, GL_LINEAR);
    }
    for (const GLenum p : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
    }
    std::vector<uint8_t> back(24);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(app->thumbs.count("3x2"), 0u);  // the map is not touched

    // A renewed key keeps one live texture.
    std::vector<unsigned> made;
    for (int i = 0; i < 5; ++i) {
        app->imageThumb("alpha:#now", flat(0.1f * float(i), false));
        made.push_back(app->thumbs["alpha:#now"]);
    }
    for (size_t i = 0; i + 1 < made.size(); ++i) EXPECT_FALSE(glIsTexture(made[i])) << i;
    EXPECT_TRUE(glIsTexture(made.back()));

    // The mark: made once, kept.
    const unsigned mark = app->mark();
    EXPECT_NE(mark, 0u);
    EXPECT_EQ(app->mark(), mark);
    const std::vector<uint8_t>& m = markPixels();
    EXPECT_EQ(m.size(), 36864u);
    EXPECT_EQ(m[3], 0);                    // a clear corner
    EXPECT_EQ(m[(48 * 96 + 48) * 4 + 3], 255);  // an opaque middle
}

TEST_F(ThumbsWindow, ARendererThatCannotStartLeavesTheKeysUnset)
{
    if (!start(800, 600)) GTEST_SKIP() << kNoDisplay;
    App other;
    other.window = window;
    glfwMakeContextCurrent(nullptr);  // no context: the renderer cannot start
    other.makeThumbs();
    glfwMakeContextCurrent(window);
    EXPECT_TRUE(other.thumbs.empty());
    // The app goes on drawing; keys left unset draw the generic icon.
    uiFrame();
    EXPECT_EQ(other.thumbs.count("brush:Standard"), 0u);
}
