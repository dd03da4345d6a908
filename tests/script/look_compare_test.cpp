// The outline and shading comparison: the reference's subject, the model's
// silhouette, the alignment, the scores, the answer text and the
// difference picture.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "core/prim.h"
#include "core/screen_view.h"
#include "scene/scene.h"
#include "script/look.h"
#include "tests/render/gl_context.h"
#include "tests/test_files.h"

namespace
{
namespace fs = std::filesystem;
using Mask = std::vector<uint8_t>;

look::Image filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    look::Image im;
    im.width = w;
    im.height = h;
    for (int i = 0; i < w * h; ++i) im.rgba.insert(im.rgba.end(), {r, g, b, a});
    return im;
}

void setPixel(look::Image& im, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    uint8_t* p = &im.rgba[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// A W x H mask with the rectangle of columns x0..x1 and rows y0..y1 set.
Mask rect(int W, int H, int x0, int y0, int x1, int y1)
{
    Mask m(size_t(W) * size_t(H), 0);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) m[size_t(y) * size_t(W) + size_t(x)] = 1;
    return m;
}

size_t ones(const Mask& m)
{
    size_t n = 0;
    for (uint8_t v : m) n += v;
    return n;
}

// A view whose clip position is the point itself with w = z: a point at
// z = 1 lands at pixel ((x / 2 + 0.5) W, (0.5 - y / 2) H); z <= 0 is behind
// the eye.
ScreenView depthView()
{
    ScreenView v;
    v.viewProj.m[10] = 0;
    v.viewProj.m[11] = 1;
    v.viewProj.m[15] = 0;
    return v;
}

// One face from corners given in pixels of a W x H picture at depth z.
Mesh pixelFace(std::vector<vec2> corners, int W, int H, float z = 1)
{
    Mesh m;
    for (vec2 c : corners)
        m.addVertex(vec3((c.x / float(W) - 0.5f) * 2 * z, (0.5f - c.y / float(H)) * 2 * z, z));
    m.addFace(0, 1, 2, corners.size() > 3 ? 3 : -1, 0);
    m.ensureAttributes();
    return m;
}
}  // namespace

TEST(LookSubject, SeeThroughPixelsDecideWhenThereAreEnough)
{
    // 20 x 20: more than 400 / 200 = 2 see-through pixels switch to alpha.
    for (int clear : {2, 3}) {
        look::Image im = filled(20, 20, 255, 255, 255);
        setPixel(im, 10, 10, 0, 0, 0, 200);  // dark, opaque: subject by colour only
        for (int i = 0; i < clear; ++i) setPixel(im, 3 + i, 15, 0, 0, 0, 10);
        bool byAlpha = !(clear > 2);
        const Mask m = look::subjectMask(im, &byAlpha);
        EXPECT_EQ(byAlpha, clear > 2);
        if (clear > 2) {
            // Every opaque pixel, white or not, is subject.
            EXPECT_EQ(ones(m), 400u - size_t(clear));
            EXPECT_EQ(m[15 * 20 + 3], 0);
        } else {
            // Colour decides; alpha plays no part (the dark see-through pixels count too).
            EXPECT_EQ(m[10 * 20 + 10], 1);
            EXPECT_EQ(m[15 * 20 + 4], 1);
            EXPECT_EQ(ones(m), 3u);
        }
    }
}

TEST(LookSubject, BackgroundThresholdFromTheCorners)
{
    struct Case
    {
        const char* what;
        int noise;  // red taken off one top-left corner pixel
        int red;    // red of the probe pixel, on white
        bool subject;
    };
    // Flat white: threshold 36. One corner pixel 40 darker in red: mean red
    // 255 - 40 / 16 = 252.5, spread 37.5, threshold 1.5 x 37.5 + 14 = 70.25.
    const Case cases[] = {
        {"flat, distance 36", 0, 219, false},
        {"flat, distance 37", 0, 218, true},
        {"noisy, distance 67.5", 40, 185, false},
        {"noisy, distance 72.5", 40, 180, true},
    };
    for (const Case& c : cases) {
        look::Image im = filled(60, 60, 255, 255, 255);
        setPixel(im, 0, 0, uint8_t(255 - c.noise), 255, 255);
        setPixel(im, 30, 30, uint8_t(c.red), 255, 255, 0);  // alpha ignored in this branch
        bool byAlpha = true;
        const Mask m = look::subjectMask(im, &byAlpha);
        EXPECT_FALSE(byAlpha);
        EXPECT_EQ(m[30 * 60 + 30], c.subject ? 1 : 0) << c.what;
        EXPECT_EQ(ones(m), c.subject ? 1u : 0u) << c.what;
    }
}

TEST(LookSubject, CornerPatchSizes)
{
    // A black pixel inside a corner patch spreads the background so far that
    // nothing is subject; just outside, it is the one subject pixel.
    struct Case
    {
        int w, h, x, y;
        bool inPatch;
    };
    const Case cases[] = {
        {60, 60, 1, 1, true},      {60, 60, 2, 1, false},     {60, 60, 58, 58, true},
        {60, 60, 57, 58, false},   {384, 192, 15, 7, true},   {384, 192, 16, 7, false},
        {384, 192, 15, 8, false},  {384, 192, 368, 184, true}, {384, 192, 367, 184, false},
        {384, 192, 368, 183, false},
    };
    for (const Case& c : cases) {
        look::Image im = filled(c.w, c.h, 255, 255, 255);
        setPixel(im, c.x, c.y, 0, 0, 0);
        const Mask m = look::subjectMask(im);
        EXPECT_EQ(ones(m), c.inPatch ? 0u : 1u) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

TEST(LookModel, DrawsEveryFaceOfEveryShownSubtool)
{
    const int W = 16, H = 16;
    const ScreenView view = depthView();
    struct Case
    {
        const char* what;
        Mesh mesh;
        bool hide = false;        // the face's hidden flag
        bool invisible = false;   // the subtool's shown flag off
        size_t pixels;
    };
    const std::vector<vec2> square = {{4, 4}, {12, 4}, {12, 12}, {4, 12}};
    const std::vector<vec2> turned = {{4, 4}, {4, 12}, {12, 12}, {12, 4}};
    Mesh behind = pixelFace({{2, 2}, {14, 2}, {8, 14}}, W, H);
    behind.positions[2].z = -1;  // one corner behind the eye
    Case cases[] = {
        // Centres on the left and top edges are inside; x 4..11, y 4..11.
        {"square", pixelFace(square, W, H), false, false, 64},
        {"other winding", pixelFace(turned, W, H), false, false, 64},
        // The long side passes through the centres of x + y = 15: on the edge counts.
        {"triangle", pixelFace({{0, 0}, {16, 0}, {0, 16}}, W, H), false, false, 136},
        {"partly behind the eye", behind, false, false, 0},
        {"edge-on", pixelFace({{1, 1}, {8, 8}, {15, 15}}, W, H), false, false, 0},
        {"hidden face", pixelFace(square, W, H), true, false, 64},
        {"hidden subtool", pixelFace(square, W, H), false, true, 0},
        // Far away, the same pixels: the projection divides by w.
        {"deeper", pixelFace(square, W, H, 5), false, false, 64},
    };
    for (Case& c : cases) {
        Scene scene;
        if (c.hide) c.mesh.groups[0] |= kHiddenBit;
        scene.reset(c.mesh);
        scene.tools[0]->visible = !c.invisible;
        const Mask m = look::modelMask(scene, view, W, H);
        ASSERT_EQ(m.size(), size_t(W * H));
        EXPECT_EQ(ones(m), c.pixels) << c.what;
        if (c.pixels == 64) {
            EXPECT_EQ(m, rect(W, H, 4, 4, 11, 11)) << c.what;
        }
    }
}

TEST(LookModel, ManyFacesDrawTheSameOnEveryThreadCount)
{
    // A sphere of 6 x 60^2 quads takes the threaded path; one thread draws
    // every face itself.
    Scene scene;
    scene.reset(prim::sphere(1.0f, 60));
    Camera cam;
    cam.distance = 3;
    cam.yaw = 0.3f;
    const int W = 96, H = 64;
    const ScreenView view = screenView(cam, float(W) / float(H));
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const Mask serial = look::modelMask(scene, view, W, H);
    omp_set_num_threads(std::max(threads, 4));
    const Mask parallel = look::modelMask(scene, view, W, H);
    omp_set_num_threads(threads);
    EXPECT_EQ(parallel, serial);
    EXPECT_GT(ones(serial), size_t(W * H) / 5);
    EXPECT_LT(ones(serial), size_t(W * H));
}

struct LookModelGl : GlTest
{
};

TEST_F(LookModelGl, AgreesWithAnOffScreenRenderExceptAlongTheOutline)
{
    Scene scene;
    Mesh body = prim::sphere(1.0f, 24);
    for (vec3& p : body.positions) p = vec3(p.x * 1.3f + 0.2f * p.y * p.y, p.y, p.z * 0.8f);
    body.ensureAttributes();
    body.topologyChanged();
    scene.reset(body);
    Camera cam;
    cam.distance = 4;
    cam.yaw = 0.4f;
    cam.pitch = 0.3f;
    RenderSettings settings;
    settings.background = 0;
    settings.grid = 0;
    const int W = 160, H = 120;
    std::vector<uint8_t> pixels;
    std::string error;
    ASSERT_TRUE(renderer->renderImage(scene, cam, W, H, settings, pixels, error)) << error;
    const Mask m = look::modelMask(scene, screenView(cam, float(W) / float(H)), W, H);
    ASSERT_EQ(m.size(), size_t(W * H));
    size_t covered = 0, differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + size_t(x);
            const bool drawn = pixels[i * 4 + 3] >= 128;
            covered += drawn;
            if (drawn == (m[i] != 0)) continue;
            ++differ;
            // Only where the mask changes within one pixel.
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u >= 0 && v >= 0 && u < W && v < H && m[size_t(v) * W + size_t(u)] != m[i]) edge = true;
                }
            EXPECT_TRUE(edge) << x << "," << y;
        }
    EXPECT_GT(covered, size_t(W * H) / 6);
    EXPECT_LT(differ, covered / 10);
}

TEST(LookAlign, LeavesNearMatchesAndMovesTheRest)
{
    const int W = 40, H = 40;
    const Mask model = rect(W, H, 10, 10, 29, 29);  // 20 x 20, centre (20, 20)
    EXPECT_EQ(look::alignTo(model, model, W, H), model);
    {
        // 2 % taller (51 rows against 50) and one pixel to the left: as is.
        const Mask m50 = rect(W, 60, 5, 5, 24, 54), r51 = rect(W, 60, 4, 4, 23, 54);
        EXPECT_EQ(look::alignTo(r51, m50, W, 60), r51);
    }

    // Half as tall, in the corner: scaled up onto the model's box exactly.
    const Mask small = rect(W, H, 2, 2, 11, 11);
    EXPECT_EQ(look::alignTo(small, model, W, H), model);
    // Empty masks: copies.
    const Mask none(size_t(W * H), 0);
    EXPECT_EQ(look::alignTo(small, none, W, H), small);
    EXPECT_EQ(look::alignTo(none, model, W, H), none);

    // The picture moves the same way; pixels from outside it are clear.
    look::Image pic = filled(W, H, 10, 20, 30);
    for (int y = 2; y <= 11; ++y)
        for (int x = 2; x <= 11; ++x) setPixel(pic, x, y, 200, 100, 50);
    const look::Image moved = look::alignPicture(pic, small, model);
    ASSERT_EQ(moved.rgba.size(), pic.rgba.size());
    auto px = [&](int x, int y) {
        const uint8_t* p = &moved.rgba[(size_t(y) * W + size_t(x)) * 4];
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(px(20, 20), (std::vector<uint8_t>{200, 100, 50, 255}));
    EXPECT_EQ(px(10, 10), (std::vector<uint8_t>{200, 100, 50, 255}));
    EXPECT_EQ(px(9, 20), (std::vector<uint8_t>{10, 20, 30, 255}));
    // Source column floor((0.5 - 20) / 2 + 7) = -3: outside the picture.
    EXPECT_EQ(px(0, 20), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(look::alignPicture(pic, model, model).rgba, pic.rgba);
}

TEST(LookCompare, ScoresCellsAndBoxes)
{
    const int W = 8, H = 8;
    // Reference columns 0..3, model columns 2..5, all rows.
    const Mask ref = rect(W, H, 0, 0, 3, 7), model = rect(W, H, 2, 0, 5, 7);
    const look::Result r = look::compare(ref, model, W, H, 2);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.grid, 2);
    EXPECT_FLOAT_EQ(r.match, 16.0f / 48.0f);
    EXPECT_FLOAT_EQ(r.extra, 0.5f);
    EXPECT_FLOAT_EQ(r.missing, 0.5f);
    // Extra pixels are in columns 4, 5 (right cells); missing in 0, 1 (left).
    EXPECT_EQ(r.extraCells, (std::vector<float>{0, 0.25f, 0, 0.25f}));
    EXPECT_EQ(r.missingCells, (std::vector<float>{0.25f, 0, 0.25f, 0}));
    EXPECT_EQ(r.shadeCells, std::vector<float>(4, 0.0f));
    EXPECT_FALSE(r.shaded);
    EXPECT_EQ(std::vector<float>(r.refBox, r.refBox + 4), (std::vector<float>{0, 0, 0.5f, 1}));
    EXPECT_EQ(std::vector<float>(r.modelBox, r.modelBox + 4), (std::vector<float>{0.25f, 0, 0.75f, 1}));

    const look::Result same = look::compare(ref, ref, W, H, 4);
    EXPECT_EQ(same.match, 1.0f);
    EXPECT_EQ(same.extra, 0.0f);
    EXPECT_EQ(same.missing, 0.0f);
    EXPECT_NE(look::describe(same).find("\n  no part of the outline is off by more than a sliver"), std::string::npos);

    // An empty reference divides by 1; both empty match 0.
    const Mask none(64, 0);
    const look::Result empty = look::compare(none, model, W, H, 2);
    EXPECT_EQ(empty.extra, 32.0f);
    EXPECT_EQ(empty.match, 0.0f);
    EXPECT_EQ(std::vector<float>(empty.refBox, empty.refBox + 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(look::compare(none, none, W, H, 2).match, 0.0f);
    // Pixel (x, y) is in column min(G - 1, x G / W): 3 cells over 8 pixels.
    const look::Result three = look::compare(none, rect(W, H, 5, 0, 5, 0), W, H, 3);
    EXPECT_EQ(three.extraCells[1], 1.0f);  // 5 * 3 / 8 = 1
}

TEST(LookDescribe, TheAnswerText)
{
    look::Result r;
    r.width = r.height = 100;
    r.grid = 4;
    r.match = 0.8f;
    r.extra = 0.125f;
    r.missing = 0.05f;
    const float refBox[4] = {0.25f, 0.1f, 0.75f, 0.9f}, modelBox[4] = {0.2f, 0.1f, 0.8f, 0.9f};
    std::copy(refBox, refBox + 4, r.refBox);
    std::copy(modelBox, modelBox + 4, r.modelBox);
    r.extraCells.assign(16, 0);
    r.missingCells.assign(16, 0);
    r.shadeCells.assign(16, 0);
    r.extraCells[4] = 0.004f;  // exactly the limit: not reported
    r.extraCells[7] = 0.03f;
    r.missingCells[9] = 0.012f;
    // Model 0.6 wide against 0.5: 20 % too wide.
    EXPECT_EQ(look::describe(r),
              "outline match 80% (100% = the same outline). The model sticks out over 12% of the reference's area "
              "and is missing 5% of it.\n"
              "  reference subject: x 0.25 to 0.75, y 0.10 to 0.90.  model: x 0.20 to 0.80, y 0.10 to 0.90  "
              "(view positions: 0 0 = top left, 1 1 = bottom right)\n"
              "  overall the model is 20% too wide for its height\n"
              "  too much morv around view position 0.88 0.38 (3.0% of the reference's area): pull the outline in "
              "there, or take morv away\n"
              "  morv missing around view position 0.38 0.62 (1.2% of the reference's area): pull the outline out "
              "there, or add morv");

    // Too narrow; only the 6 largest of 8 cells, largest first.
    r.modelBox[0] = 0.35f;
    r.modelBox[2] = 0.65f;
    for (int c = 0; c < 8; ++c) r.extraCells[size_t(c)] = 0.01f * float(c + 1);
    r.missingCells.assign(16, 0);
    const std::string text = look::describe(r);
    EXPECT_NE(text.find("\n  overall the model is 40% too narrow for its height"), std::string::npos) << text;
    const std::vector<std::string> order = {"(8.0%", "(7.0%", "(6.0%", "(5.0%", "(4.0%", "(3.0%"};
    size_t at = 0;
    for (const std::string& s : order) {
        const size_t next = text.find(s, at);
        ASSERT_NE(next, std::string::npos) << s << "\n" << text;
        at = next;
    }
    EXPECT_EQ(text.find("(2.0%"), std::string::npos);
    EXPECT_EQ(text.find("shading"), std::string::npos);  // not shaded: nothing said

    // Shading: at most 4 of the cells above 0.18, by magnitude.
    r.extraCells.assign(16, 0);
    r.shaded = true;
    const std::string close = look::describe(r);
    const std::string closeLine = "\n  shading inside the outline is close to the reference";
    ASSERT_GT(close.size(), closeLine.size());
    EXPECT_EQ(close.substr(close.size() - closeLine.size()), closeLine);
    r.shadeCells = {0.5f, -0.9f, 0.18f, 0.2f, -0.3f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::string shade = look::describe(r);
    const size_t first = shade.find("\n  shading around");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(shade.substr(first),
              "\n  shading around 0.38 0.12: the reference is darker there than the model (a hollow, groove or "
              "shadowed form the model lacks)"
              "\n  shading around 0.12 0.12: the reference is lighter there than the model (a raised or "
              "light-facing form the model lacks, or the model is too hollow)"
              "\n  shading around 0.12 0.38: the reference is darker there than the model (a hollow, groove or "
              "shadowed form the model lacks)"
              "\n  shading around 0.38 0.38: the reference is lighter there than the model (a raised or "
              "light-facing form the model lacks, or the model is too hollow)");
}

TEST(LookShade, NormalisedBrightnessPerCell)
{
    const int W = 16, H = 16;
    // Reference white on the left half, black on the right; the render a
    // uniform grey: only the reference's pattern counts.
    look::Image picture = filled(W, H, 0, 0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W / 2; ++x) setPixel(picture, x, y, 255, 255, 255);
    const look::Image render = filled(W, H, 128, 128, 128, 0);  // alpha not used
    const Mask all(size_t(W * H), 1);
    look::Result r = look::compare(all, all, W, H, 2);
    look::compareShade(r, all, all, picture, render);
    ASSERT_TRUE(r.shaded);
    ASSERT_EQ(r.shadeCells.size(), 4u);
    EXPECT_NEAR(r.shadeCells[0], 0.5f, 1e-5);
    EXPECT_NEAR(r.shadeCells[1], -0.5f, 1e-5);
    EXPECT_NEAR(r.shadeCells[2], 0.5f, 1e-5);
    EXPECT_NEAR(r.shadeCells[3], -0.5f, 1e-5);

    struct Case
    {
        const char* what;
        Mask overlap;
        int renderW;
        bool shaded;
    };
    // 49 or 50 overlap pixels; a render of another size.
    Mask m49 = rect(W, H, 0, 0, 6, 6), m50 = m49;
    m50[size_t(8 * W)] = 1;
    const Case cases[] = {
        {"49 pixels", m49, W, false},
        {"50 pixels", m50, W, true},
        {"render of another size", all, W + 1, false},
    };
    for (const Case& c : cases) {
        look::Result s = look::compare(c.overlap, c.overlap, W, H, 2);
        const look::Image other = filled(c.renderW, H, 10, 10, 10);
        look::compareShade(s, c.overlap, all, picture, other);
        EXPECT_EQ(s.shaded, c.shaded) << c.what;
    }
    // A cell needs more than W H / (12 G G) = 256 / 48 = 5 overlap pixels.
    Mask cells = rect(W, H, 0, 0, 15, 3);  // 64 pixels in the top cells
    for (int i = 0; i < 5; ++i) cells[size_t((8 + i) * W)] = 1;    // 5 in the bottom left
    for (int i = 0; i < 6; ++i) cells[size_t((8 + i) * W + 8)] = 1;  // 6 in the bottom right
    look::Image stripes = filled(W, H, 0, 0, 0);
    for (int y = 0; y < H; ++y) setPixel(stripes, 0, y, 255, 255, 255);
    look::Result s = look::compare(cells, cells, W, H, 2);
    look::compareShade(s, cells, cells, stripes, render);
    ASSERT_TRUE(s.shaded);
    EXPECT_EQ(s.shadeCells[2], 0.0f);
    EXPECT_NE(s.shadeCells[3], 0.0f);
}

struct LookDiff : ::testing::Test
{
    testfiles::TempDir tmp{"daskolin_diff_"};
};

TEST_F(LookDiff, ThreePanelsWithDashedSeparators)
{
    const int W = 16, H = 16;
    // Reference columns 0..9, model columns 6..15.
    const Mask ref = rect(W, H, 0, 0, 9, 15), model = rect(W, H, 6, 0, 15, 15);
    // A see-through reference: clear on the left, half see-through in column 2.
    look::Image picture = filled(W, H, 200, 100, 0, 0);
    for (int y = 0; y < H; ++y) {
        setPixel(picture, 2, y, 200, 100, 0, 128);
        for (int x = 4; x < W; ++x) setPixel(picture, x, y, 200, 100, 0, 255);
    }
    const std::string path = tmp / "diff.png";
    ASSERT_TRUE(look::saveDiff(path, picture, nullptr, ref, model, W, H));
    look::Image out;
    std::string error;
    ASSERT_TRUE(look::loadImage(path, out, error)) << error;
    ASSERT_EQ(out.width, 48);
    ASSERT_EQ(out.height, 16);
    auto rgb = [&](int x, int y) {
        const uint8_t* p = &out.rgba[(size_t(y) * 48 + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    using C = std::vector<int>;
    EXPECT_EQ(rgb(1, 5), (C{24, 24, 24}));     // clear: the background
    EXPECT_EQ(rgb(2, 5), (C{112, 62, 11}));    // a = 128 / 255 over 24
    EXPECT_EQ(rgb(5, 5), (C{200, 100, 0}));
    EXPECT_EQ(rgb(16 + 3, 2), (C{24, 24, 24}));  // middle: the model's silhouette
    EXPECT_EQ(rgb(16 + 7, 2), (C{200, 200, 200}));
    EXPECT_EQ(rgb(32 + 3, 2), (C{70, 120, 240}));  // missing
    EXPECT_EQ(rgb(32 + 8, 2), (C{150, 150, 150}));  // both
    EXPECT_EQ(rgb(32 + 12, 2), (C{230, 70, 60}));   // too much
    for (int y = 0; y < H; ++y) {
        const bool dash = (y & 2) == 0;  // rows 0, 1, 4, 5, 8, 9, 12, 13
        EXPECT_EQ(rgb(16, y) == (C{90, 90, 90}), dash) << y;
        EXPECT_EQ(rgb(32, y) == (C{90, 90, 90}), dash) << y;
        EXPECT_EQ(rgb(0, y), (C{24, 24, 24})) << y;
    }
    EXPECT_EQ(rgb(32, 2), (C{70, 120, 240}));

    // Without a picture of the size, and with a render: grey silhouette on
    // the left, the render in the middle; identical masks show only grey.
    const look::Image render = filled(W, H, 10, 250, 30);
    ASSERT_TRUE(look::saveDiff(path, filled(8, 8, 1, 2, 3), &render, ref, ref, W, H));
    ASSERT_TRUE(look::loadImage(path, out, error)) << error;
    EXPECT_EQ(rgb(3, 3), (C{200, 200, 200}));
    EXPECT_EQ(rgb(12, 3), (C{24, 24, 24}));
    EXPECT_EQ(rgb(16 + 12, 3), (C{10, 250, 30}));
    for (int x = 33; x < 48; ++x) {
        const C c = rgb(x, 3);
        EXPECT_TRUE(c == (C{150, 150, 150}) || c == (C{24, 24, 24})) << x;
    }
}

TEST_F(LookDiff, AFailedWriteLeavesNoFile)
{
    const int W = 16, H = 16;
    const Mask m = rect(W, H, 2, 2, 9, 9);
    // Noise, so the encoded picture is far larger than the disk allows.
    look::Image picture = filled(W, H, 9, 9, 9);
    uint32_t seed = 7;
    for (uint8_t& b : picture.rgba) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    const std::string lost = tmp / "no/such/folder/diff.png";
    EXPECT_FALSE(look::saveDiff(lost, picture, nullptr, m, m, W, H));
    EXPECT_FALSE(look::saveDiff(tmp.dir.string(), picture, nullptr, m, m, W, H));  // a folder in the way
    {
        // A full disk: the write fails part way.
        testfiles::FileSizeLimit limit(64);
        EXPECT_FALSE(look::saveDiff(tmp / "full.png", picture, nullptr, m, m, W, H));
    }
    EXPECT_EQ(tmp.entries(), 0u);
    // Masks of the wrong size write nothing either.
    EXPECT_FALSE(look::saveDiff(tmp / "short.png", picture, nullptr, Mask(10, 0), m, W, H));
    EXPECT_EQ(tmp.entries(), 0u);
}
