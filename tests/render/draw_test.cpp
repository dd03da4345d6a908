/*
 * Draws small scenes offscreen with the real renderer and checks the pixels read back, or the
 * renderer's upload counters and cache. A test fills a Scene, sets a camera and RenderSettings,
 * calls renderImage, and then compares single pixels with colours computed on the CPU by the
 * shader's formulas and passed through shade(). The upload tests share one pattern: draw once so
 * the mesh is on the GPU, change it, zero the counters, draw again and read what was sent. Cache
 * entries are looked up by the address of the subtool or of its array, live or micro member. A
 * mesh edited between draws has to be reported through noteChanged or markAllChanged, except where
 * a test shows that the draw finds the edit itself.
 */
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "core/prim.h"
#include "render/offscreen.h"
#include "sculpt/png_write.h"
#include "scene/scene.h"
#include "sculpt/stroke.h"
#include "tests/render/gl_context.h"
#include "tests/test_artefacts.h"

namespace {

// Output byte of a linear colour value: the shader's 1/1.12 power.
int shade(float c) { return int(std::lround(255.0 * std::pow(double(c), 1.0 / 1.12))); }

// Settings that show the model's own colour only.
RenderSettings plainSettings()
{
    // Other fields keep their defaults, so a test that sets no material gets material 0. With the
    // background off, pixels beside the model have alpha 0, and the tests use that to tell drawn
    // from not drawn.
    RenderSettings rs;
    rs.grid = 0;
    rs.background = 0;
    return rs;
}

// A camera straight above the origin looking down, orthographic.
Camera topCamera(float distance = 3, bool ortho = true)
{
    // The orthographic view reaches distance * tan(0.35) above and below the centre: 1.095 units
    // for the default 3, 1.46 for 4. World x runs to the right in the picture, so a mesh moved
    // toward -x shows up in the lower columns.
    Camera c;
    c.pitch = kPi / 2;
    c.distance = distance;
    c.ortho = ortho;
    return c;
}

// A scene holding the given meshes as subtools, the first active.
void fill(Scene& s, std::vector<Mesh> meshes)
{
    // Dropping the old subtools ends any reference a test still holds to one of them. The meshes
    // come in by value and are moved on, so the caller's own copies stay usable.
    s.tools.clear();
    for (Mesh& m : meshes)
    {
        // Each subtool lives in its own heap block, so its address survives growth of the vector
        // and removal of other subtools. Tests keep references to it and use that address as a
        // cache key.
        auto t = std::make_unique<SubTool>();
        t->setMesh(std::move(m));
        s.tools.push_back(std::move(t));
    }
    s.active = 0;
}

struct Pixel
{
    int r, g, b, a;
};

Pixel at(const std::vector<uint8_t>& px, int w, int x, int y)
{
    // Four bytes a pixel, rows from the top without padding: pixel (20, 15) of a picture 40 wide
    // starts at byte (15 * 40 + 20) * 4 = 2480. Nothing checks the range, so x and y must lie
    // inside the picture.
    const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void expectColor(Pixel p, int r, int g, int b, int tol = 3)
{
    // Compares colour only; tests that care about alpha check it themselves. The tolerance of 3
    // steps absorbs rounding differences between the shader and the arithmetic done here.
    EXPECT_NEAR(p.r, r, tol);
    EXPECT_NEAR(p.g, g, tol);
    EXPECT_NEAR(p.b, b, tol);
}

// Flags every side whose two faces meet at more than 45 degrees.
void creaseSharpSides(Mesh& m)
{
    // Maps each directed side (from corner, to corner) to the face that walks it. If two faces
    // walk a side in the same direction, the later one replaces the earlier.
    std::map<std::pair<int, int>, int> sideFace;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        int n = Mesh::cornerCount(m.faces[f]);
        for (int k = 0; k < n; ++k)
            sideFace[{m.faces[f][size_t(k)], m.faces[f][size_t((k + 1) % n)]}] = int(f);
    }
    // One byte per face, cleared first so that flags from before do not survive. Bit k stands for
    // the side from corner k to corner k + 1, wrapping at the last corner.
    m.creases.assign(m.faces.size(), 0);
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        int n = Mesh::cornerCount(m.faces[f]);
        for (int k = 0; k < n; ++k)
        {
            // Two neighbours with the same winding walk their shared side in opposite directions,
            // so the other face is found under the reversed pair. Each face does its own lookup,
            // which flags the side on both of them.
            auto it = sideFace.find({m.faces[f][size_t((k + 1) % n)], m.faces[f][size_t(k)]});
            // The limit 0.7 is roughly the cosine of 45 degrees: faces of a cube at a right angle
            // give 0 and are flagged, coplanar faces give 1 and are not. A border side has no
            // entry and stays unflagged. The test relies on faceNormal returning unit vectors.
            if (it != sideFace.end() && dot(m.faceNormal(int(f)), m.faceNormal(it->second)) < 0.7f)
                m.creases[f] |= uint8_t(1u << k);
        }
    }
}

}  // namespace

// Adds nothing to GlTest; it only gives these tests a suite name. The renderer they use comes from
// that base, apart from the shutdown test, which makes its own.
class DrawGl : public GlTest
{
};

TEST_F(DrawGl, RenderImageSizeRowOrderAndBackgroundAlpha)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::sphere(0.3f, 8)});
    Camera cam = topCamera();
    std::string err;
    // Starts with five bytes so that the 1 x 1 picture has to shrink the buffer to exactly four,
    // not merely write into it.
    std::vector<uint8_t> px(5, 1);
    RenderSettings rs = plainSettings();
    ASSERT_TRUE(r.renderImage(s, cam, 1, 1, rs, px, err)) << err;
    EXPECT_EQ(px.size(), 4u);

    ASSERT_TRUE(r.renderImage(s, cam, 40, 30, rs, px, err)) << err;
    ASSERT_EQ(px.size(), 40u * 30 * 4);
    EXPECT_EQ(at(px, 40, 0, 0).a, 0);      // off the model: transparent
    EXPECT_EQ(at(px, 40, 20, 15).a, 255);  // the sphere

    rs.background = 1;
    ASSERT_TRUE(r.renderImage(s, cam, 40, 30, rs, px, err)) << err;
    // Starts at 3 and steps by 4 to visit the alpha bytes alone: with a background, no pixel may
    // stay transparent.
    for (size_t i = 3; i < px.size(); i += 4)
        ASSERT_EQ(px[i], 255);
    // The background runs dark at the bottom to light at the top, so the
    // first row read back is the lighter one.
    EXPECT_GT(at(px, 40, 0, 0).r, at(px, 40, 0, 29).r + 20);

    // Failure: the message, false, and the pixels left as they were.
    std::vector<uint8_t> keep(3, 7);
    // A width of zero is the failing input. The buffer is filled with a recognisable value and an
    // odd size, so either a resize or a write would show.
    EXPECT_FALSE(r.renderImage(s, cam, 0, 10, rs, keep, err));
    EXPECT_EQ(err, render::kOffscreenFailed);
    EXPECT_EQ(keep, std::vector<uint8_t>(3, 7));
}

TEST_F(DrawGl, FlatMaterialMaskPaintAndGroupColours)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::plane(4, 2)});  // fills the view of the camera above
    Mesh& m = s.tools[0]->mesh();
    Camera cam = topCamera();
    RenderSettings rs = plainSettings();
    rs.material = 4;
    std::string err;
    std::vector<uint8_t> px;
    // Tests below write straight into the mesh arrays, so everything is marked as changed before
    // the draw; otherwise the copy already on the GPU could be shown. rs is captured by reference,
    // so a setting changed between calls takes effect in the next one.
    auto centre = [&]() {
        s.tools[0]->markAllChanged();
        EXPECT_TRUE(r.renderImage(s, cam, 16, 16, rs, px, err)) << err;
        return at(px, 16, 8, 8);
    };

    Pixel p = centre();
    expectColor(p, shade(0.8f), shade(0.8f), shade(0.8f));
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(at(px, 16, 0, 0).a, 255);  // the plane covers the corners too

    struct Case
    {
        const char* what;
        float mask;
        vec3 paint;
        float expect[3];
    };
    // White paint means unpainted, and the paint's strength is 2.5 times its distance from white,
    // capped at 1. For (0.9, 0.9, 0.9) that is 2.5 * 0.173 = 0.43, so 0.8 moves to 0.843. For
    // (0.6, 0.1, 0.3) the distance is 1.21, the cap applies and the paint replaces the material
    // colour.
    const float blend = std::min(2.5f * length(vec3(0.1f, 0.1f, 0.1f)), 1.0f);  // 0.43
    // A full mask turns the flat 0.8 into 0.8 * 0.28 + 0.02 = 0.244, and a partial mask goes that
    // share of the way: half gives 0.8 - 0.5 * 0.556 = 0.522. The mask rows use white paint and
    // the paint rows a zero mask, so each effect is seen alone.
    const Case cases[] = {
        {"full mask", 1.0f, vec3(1, 1, 1), {0.8f * 0.28f + 0.02f, 0.8f * 0.28f + 0.02f, 0.8f * 0.28f + 0.02f}},
        {"half mask", 0.5f, vec3(1, 1, 1), {0.8f - 0.5f * (0.8f - 0.244f), 0.8f - 0.5f * (0.8f - 0.244f), 0.8f - 0.5f * (0.8f - 0.244f)}},
        {"mask above 1 counts as 1", 3.0f, vec3(1, 1, 1), {0.244f, 0.244f, 0.244f}},
        {"paint replaces", 0.0f, vec3(0.6f, 0.1f, 0.3f), {0.6f, 0.1f, 0.3f}},
        {"light paint blends", 0.0f, vec3(0.9f, 0.9f, 0.9f), {0.8f + 0.1f * blend, 0.8f + 0.1f * blend, 0.8f + 0.1f * blend}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m.mask.assign(m.positions.size(), c.mask);
        m.colors.assign(m.positions.size(), c.paint);
        expectColor(centre(), shade(c.expect[0]), shade(c.expect[1]), shade(c.expect[2]));
    }
    // Switched off, mask and paint show nothing.
    rs.mask = 0;
    // The paint left by the last case is still on the mesh, and the mask is set to 1 below, so
    // both switches have something to hide.
    rs.paint = 0;
    m.mask.assign(m.positions.size(), 1.0f);
    expectColor(centre(), shade(0.8f), shade(0.8f), shade(0.8f));
    m.mask.assign(m.positions.size(), 0.0f);
    m.colors.assign(m.positions.size(), vec3(1, 1, 1));

    // Polygroup colours: the flat colour mixed 0.78 toward the group's colour.
    rs.groups = 1;
    // Mask and paint were put back to neutral above, so only the group colour can move the result
    // away from 0.8.
    for (int g : {0, 1})
    {
        SCOPED_TRACE(g);
        m.groups.assign(m.faces.size(), g);
        uint8_t gc[4];
        render::groupColor(g, gc);
        s.tools[0]->markAllChanged();
        p = centre();
        expectColor(p, shade(0.22f * 0.8f + 0.78f * gc[0] / 255.0f), shade(0.22f * 0.8f + 0.78f * gc[1] / 255.0f),
                    shade(0.22f * 0.8f + 0.78f * gc[2] / 255.0f));
    }
    // The studio look hides the per-face colours.
    rs.studio = 1;
    // rs.groups is still on and the faces still carry group 1, so the plain 0.8 shows that studio
    // wins over it.
    expectColor(centre(), shade(0.8f), shade(0.8f), shade(0.8f));
}

TEST_F(DrawGl, LitMaterialFacingTheEye)
{
    // Material 0 at the centre of a plane seen head-on: N = V = (0, 0, 1).
    Renderer& r = *renderer;
    Scene s;
    // The picture is 15 x 15 because an odd size puts the centre of pixel 7 exactly on the view
    // axis. An even size would sample half a pixel off it.
    fill(s, {prim::plane(4, 2)});
    RenderSettings rs = plainSettings();
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(r.renderImage(s, topCamera(), 15, 15, rs, px, err)) << err;
    auto nrm = [](vec3 v) { return v / length(v); };
    const vec3 N(0, 0, 1), V(0, 0, 1);
    const vec3 L1 = nrm(vec3(-0.45f, 0.65f, 0.62f)), L2 = nrm(vec3(0.7f, 0.15f, 0.35f)), L3 = nrm(vec3(0, -0.8f, 0.3f));
    // The main light wraps around the form: its cosine is squeezed into 0.4 to 1 before squaring.
    // Here L1.z is 0.617, so 0.770 squared gives 0.593.
    float d1 = std::max(dot(N, L1) * 0.6f + 0.4f, 0.0f);
    d1 *= d1;
    const float d2 = std::max(dot(N, L2), 0.0f) * 0.28f, d3 = std::max(dot(N, L3), 0.0f) * 0.10f;
    // Highlight from the vector halfway between light and eye: 0.899 to the power 28 is 0.051,
    // times 0.45 is 0.023. With the diffuse sum of 0.822, red becomes 0.60 * 0.822 + 0.023 =
    // 0.516.
    const float spec = std::pow(std::max(dot(N, nrm(L1 + V)), 0.0f), 28.0f) * 0.45f;
    const vec3 base(0.60f, 0.17f, 0.13f), specCol(1.0f, 0.82f, 0.75f);
    const vec3 col = base * (0.10f + 0.95f * d1 + d2 + d3) + specCol * spec;  // no rim head-on
    expectColor(at(px, 15, 7, 7), shade(col.x), shade(col.y), shade(col.z));
}

TEST_F(DrawGl, TextureMapArrayCopiesAndSolo)
{
    Renderer& r = *renderer;
    Scene s;
    Mesh left = prim::plane(1, 1);
    for (vec3& p : left.positions)
        p.x -= 1.0f;
    Mesh right = prim::plane(1, 1);
    for (vec3& p : right.positions)
        p.x += 1.0f;
    fill(s, {left, right});
    RenderSettings rs = plainSettings();
    rs.material = 4;
    Camera cam = topCamera(4);
    std::vector<uint8_t> px;
    std::string err;
    const int W = 64, H = 32;
    // Ortho half height = 4 tan(0.35) = 1.46; x = -1 and +1 lie at columns 21 and 43.
    auto leftPx = [&]() { return at(px, W, 21, 16); };
    // 32 rows over 2.92 units give about 11 pixels a unit, so the two plane centres lie 11 columns
    // either side of column 32. Row 16 is the middle of the height.
    auto rightPx = [&]() { return at(px, W, 43, 16); };

    // A one-colour picture on the left plane replaces the material colour.
    SubTool& t = *s.tools[0];
    Mesh& lm = t.mesh();
    // One FaceUV per face, with one coordinate for each of its four corners. Only the left plane
    // gets them, so the right one serves as the untextured comparison.
    lm.uvs.assign(lm.faces.size(), FaceUV{vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 1)});
    t.texMap.width = 2;
    t.texMap.height = 2;
    // 2 x 2 texels of three bytes make the 12 bytes expected. 51, 102 and 153 are 0.2, 0.4 and 0.6
    // of 255, and equal texels make filtering irrelevant to the result.
    t.texMap.pixels = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{
        51, 102, 153, 51, 102, 153, 51, 102, 153, 51, 102, 153});
    t.texMap.on = true;
    // Each new block of pixels below comes with a stamp not used before; keep that up when adding
    // a picture here.
    t.texMap.stamp = 1;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    expectColor(leftPx(), shade(0.2f), shade(0.4f), shade(0.6f));
    expectColor(rightPx(), shade(0.8f), shade(0.8f), shade(0.8f));
    // A picture whose byte count is wrong is not shown.
    t.texMap.pixels = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>(11, 0));
    // 11 bytes where 2 x 2 x 3 = 12 are needed. The map is still switched on, yet the plane falls
    // back to its material colour and the draw itself succeeds.
    t.texMap.stamp = 2;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    expectColor(leftPx(), shade(0.8f), shade(0.8f), shade(0.8f));
    // Near-black texels cut the model out when transparent.
    t.texMap.pixels = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>(12, 1));
    t.texMap.stamp = 3;
    t.texMap.transparent = true;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_EQ(leftPx().a, 0);
    // Must be off before the solo checks: the cut-out texture would leave the left plane at alpha
    // 0 and hide whether it was drawn.
    t.texMap.on = false;

    // Solo draws the active subtool only.
    rs.solo = 1;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_EQ(leftPx().a, 255);
    EXPECT_EQ(rightPx().a, 0);
    // A hidden subtool is never drawn, see-through or not.
    rs.solo = 0;
    // See-through would show the inactive subtool faintly, so alpha 0 here comes from the visible
    // flag alone.
    rs.seeThrough = 1;
    s.tools[1]->visible = false;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_EQ(rightPx().a, 0);
    s.tools[1]->visible = true;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_NEAR(rightPx().a, int(0.38f * 255), 3);  // blended see-through over nothing
    rs.seeThrough = 0;

    // Array copies of the active subtool: one copy moved onto the right.
    s.tools.pop_back();
    // The right subtool is destroyed by now, while t stays valid because it refers to the first
    // one. The empty right side also proves that what appears there next is the array copy.
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_EQ(rightPx().a, 0);
    EXPECT_EQ(r.cache.size(), 1u);  // the removed subtool's entry is gone
    t.array.on = true;
    // One default stage is enough for one copy. The offset of 2 carries the plane from x = -1 to x
    // = +1, onto the column rightPx reads.
    t.array.stages.assign(1, ArrayStage());
    t.array.stages[0].offset = vec3(2, 0, 0);
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    expectColor(rightPx(), shade(0.8f), shade(0.8f), shade(0.8f));
    // The copies have an entry of their own under the address of the array, beside that of the
    // subtool. It goes with the next draw after the array is switched off.
    EXPECT_EQ(r.cache.count(&t.array), 1u);
    t.array.on = false;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_EQ(rightPx().a, 0);
    EXPECT_EQ(r.cache.count(&t.array), 0u);
}

TEST_F(DrawGl, StrokeSendsPartialUploadAndFaceRemovalFull)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::sphere(1, 24)});
    SubTool& t = *s.tools[0];
    Camera cam = topCamera(4, false);
    RenderSettings rs = plainSettings();
    std::vector<uint8_t> px;
    std::string err;
    r.uploadBytes = 0;
    r.fullUploads = r.partialUploads = 0;
    // The first draw has nothing cached and sends the whole mesh; its byte count is the yardstick
    // for the partial upload below.
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.fullUploads, 1);
    const uint64_t fullBytes = r.uploadBytes;

    Mesh& m = t.mesh();
    std::vector<int32_t> moved;
    for (int32_t i = 100; i < 120; ++i)
    {
        m.positions[size_t(i)] = m.positions[size_t(i)] * 1.05f;
        moved.push_back(i);
    }
    // The first list names changed points, the second changed faces. Without this call the direct
    // writes to positions would go unreported.
    t.noteChanged(moved, {});
    r.uploadBytes = 0;
    r.fullUploads = r.partialUploads = 0;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.fullUploads, 0);
    EXPECT_EQ(r.partialUploads, 1);
    // 20 points at 40 bytes each, 800 in all: only the points named are sent, and no face data.
    EXPECT_EQ(r.uploadBytes, 20u * 40);
    EXPECT_LT(r.uploadBytes * 50, fullBytes);
    // The draw consumes the recorded changes, which is why the next one has nothing to send.
    EXPECT_EQ(t.hasChanges, 0);

    // Nothing changed: nothing sent.
    r.uploadBytes = 0;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.uploadBytes, 0u);

    m.faces.pop_back();
    // Brings the per-face arrays back in line with the shorter face list before anyone reads them.
    m.ensureAttributes();
    // After the pop, faces.size() is the index the removed face had, one past the last valid face.
    // Code that takes this list must therefore not assume that each index still exists.
    t.noteChanged({}, {int32_t(m.faces.size())});
    r.fullUploads = r.partialUploads = 0;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.fullUploads, 1);
    EXPECT_EQ(r.partialUploads, 0);
}

TEST_F(DrawGl, LiveMorvStrokeUploadsItsNewPolygons)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::plane(4, 4)});
    SubTool& t = *s.tools[0];
    Camera cam = topCamera(4, false);
    RenderSettings rs = plainSettings();
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    // Counts from before the stroke. The checks after beginAt need real growth, or the draw would
    // have no new polygons to upload.
    const size_t V = t.mesh().vertexCount(), F = t.mesh().faceCount();

    BrushSettings b;
    b.kind = kBrushStandard;
    b.radius = 0.8f;
    b.mirror = 0;
    b.liveMorv = 1;
    Stroke st;
    ASSERT_TRUE(st.beginAt(s, b, vec3(0, 0, 0), 1));
    ASSERT_GT(t.mesh().vertexCount(), V);
    ASSERT_GT(t.mesh().faceCount(), F);
    // Mid-stroke the level's new points and faces reach the GPU.
    r.fullUploads = r.partialUploads = 0;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    // Either kind of upload will do, but exactly one of them has to happen.
    EXPECT_EQ(r.fullUploads + r.partialUploads, 1);
    // Checked first because indexing the cache with [] would create an empty entry if none
    // existed.
    ASSERT_EQ(r.cache.count(&t), 1u);
    EXPECT_EQ(r.cache[&t].pointCount, t.mesh().vertexCount());
    EXPECT_EQ(r.cache[&t].faceCount, t.mesh().faceCount());
    st.moveTo(vec3(0.5f, 0, 0), 1);
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.cache[&t].pointCount, t.mesh().vertexCount());
    EXPECT_EQ(r.cache[&t].faceCount, t.mesh().faceCount());
    // Ends the stroke only after the last draw, so every check above sees the mesh while the
    // stroke is still open.
    st.end();
}

TEST_F(DrawGl, ReferenceRenders)
{
    // Nothing here compares the pictures with stored ones. The test fails if a draw or the writing
    // of a file fails, and the images are left for a person to look at.
    Renderer& r = *renderer;
    Camera cam;
    cam.yaw = 0.6f;
    cam.pitch = 0.45f;
    cam.distance = 4;
    RenderSettings rs;
    std::vector<uint8_t> px;
    std::string err;
    const int W = 320, H = 240;

    Scene s;
    Mesh sphere = prim::sphere(1, 12);
    // Each side has 12 x 12 = 144 faces in a row, so integer division numbers the sides: face 143
    // is in group 0, face 144 in group 1.
    for (size_t f = 0; f < sphere.faces.size(); ++f)
        sphere.groups[f] = int(f / 144);  // one group per side of the mapped cube
    fill(s, {sphere});
    rs.groups = 1;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_TRUE(render::writePng(artefact("sphere_groups.png"), W, H, px));
    rs.groups = 0;

    Mesh cube = prim::cube(0.8f, 3);
    creaseSharpSides(cube);
    fill(s, {cube});
    rs.material = 1;
    rs.polyframe = 1;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_TRUE(render::writePng(artefact("creased_cube.png"), W, H, px));
    // begin() is the cube's entry only because the draw dropped that of the sphere scene. Creased
    // sides need points of their own for separate normals, hence the extra points expected in the
    // split.
    EXPECT_EQ(r.cache.begin()->second.splitOn, 1);
    EXPECT_GT(r.cache.begin()->second.split.extraCount(), 0u);
    rs.polyframe = 0;

    Mesh plane = prim::plane(3, 40);
    // Writes mask and colors by point index, so it relies on plane() returning both already sized.
    // The mask is -x held to 0 and 1: x = -0.5 gives 0.5, and any positive x gives 0.
    for (size_t i = 0; i < plane.positions.size(); ++i)
    {
        const vec3 p = plane.positions[i];
        plane.mask[i] = std::min(std::max(-p.x, 0.0f), 1.0f);  // masked toward -x
        if (std::fabs(p.z) < 0.4f)
            plane.colors[i] = vec3(0.1f, 0.35f, 0.9f);  // a painted stripe
    }
    fill(s, {plane});
    rs.material = 0;
    ASSERT_TRUE(r.renderImage(s, cam, W, H, rs, px, err)) << err;
    EXPECT_TRUE(render::writePng(artefact("masked_painted_plane.png"), W, H, px));
}

TEST_F(DrawGl, ShutdownReleasesEveryObject)
{
    // A renderer of its own, since shutdown would leave the fixture's one unusable for whatever
    // runs after it.
    Renderer own;
    std::string err;
    ASSERT_TRUE(own.init(err)) << err;
    Scene s;
    Mesh cube = prim::cube(0.8f, 2);
    creaseSharpSides(cube);
    fill(s, {cube});
    RenderSettings rs;
    // Polyframe and groups are on so that the line, dash and group objects get made and there is
    // something to release.
    rs.polyframe = 1;
    rs.groups = 1;
    std::vector<uint8_t> px;
    ASSERT_TRUE(own.renderImage(s, topCamera(), 16, 16, rs, px, err)) << err;
    ASSERT_EQ(own.cache.size(), 1u);
    // Copied by value, not by reference: shutdown empties the cache, and the names are still
    // needed afterwards to ask OpenGL about them.
    const Renderer::Gpu gpu = own.cache.begin()->second;
    const GLuint progs[] = {own.meshProg, own.texProg, own.backProg, own.flatProg};
    const GLuint grid = own.gridVbo, dash = own.dashVbo;
    // glIsBuffer answers false for 0 as well, so without this check a dash buffer that was never
    // made would pass as released.
    ASSERT_NE(dash, 0u);  // the crease marks were drawn
    own.shutdown();
    EXPECT_TRUE(own.cache.empty());
    for (GLuint p : progs)
        EXPECT_FALSE(glIsProgram(p));
    for (GLuint b : {grid, dash, gpu.vbo[0], gpu.vbo[1], gpu.triIbo, gpu.lineIbo, gpu.groupBuf})
        EXPECT_FALSE(glIsBuffer(b));
    EXPECT_FALSE(glIsVertexArray(gpu.vao));
    EXPECT_FALSE(glIsTexture(gpu.groupTex));
}

TEST_F(DrawGl, PolygonSizeColoursFollowLargePixelChangesOnly)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::plane(2, 4)});
    // The per-face colours take four bytes a face, so a rebuild of them alone sends exactly this
    // much.
    const uint64_t faceBytes = s.tools[0]->mesh().faces.size() * 4;
    RenderSettings rs = plainSettings();
    rs.polySize = 1;
    rs.pixelSize = 0.1f;
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(r.renderImage(s, topCamera(), 8, 8, rs, px, err)) << err;
    struct Step
    {
        float pixel;
        uint64_t bytes;
    };
    // The first draw used 0.1. A step to 0.105 is 5 percent and sends nothing, 0.12 is large
    // enough to rebuild the colours, and repeating 0.12 sends nothing again.
    for (Step st : {Step{0.105f, 0}, Step{0.12f, faceBytes}, Step{0.12f, 0}})
    {
        SCOPED_TRACE(st.pixel);
        rs.pixelSize = st.pixel;
        r.uploadBytes = 0;
        ASSERT_TRUE(r.renderImage(s, topCamera(), 8, 8, rs, px, err)) << err;
        EXPECT_EQ(r.uploadBytes, st.bytes);
    }
    // Switching to polygroup colours rebuilds them once.
    rs.polySize = 0;
    rs.groups = 1;
    r.uploadBytes = 0;
    ASSERT_TRUE(r.renderImage(s, topCamera(), 8, 8, rs, px, err)) << err;
    EXPECT_EQ(r.uploadBytes, faceBytes);
    EXPECT_EQ(r.cache.begin()->second.groupMode, 0);
}

TEST_F(DrawGl, LivePreviewReplacesTheLevelUntilTurnedOff)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::plane(2, 2)});
    SubTool& t = *s.tools[0];
    RenderSettings rs = plainSettings();
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(r.renderImage(s, topCamera(), 8, 8, rs, px, err)) << err;
    t.live.on = 1;
    // A finer plane than the level's own, so the two are different meshes. The preview is a list,
    // and here it has one entry.
    t.live.preview = {prim::plane(2, 4)};
    // Taken before the draw, because drawing the preview itself raises the count by one and sets
    // refreshAll. That marks the level to be sent whole once the preview is off.
    const int32_t count = t.changeCount;
    r.fullUploads = 0;
    ASSERT_TRUE(r.renderImage(s, topCamera(), 8, 8, rs, px, err)) << err;
    EXPECT_EQ(r.fullUploads, 1);  // the preview itself
    EXPECT_EQ(r.cache.count(&t.live), 1u);
    EXPECT_EQ(r.cache.count(&t), 1u);  // the level's entry is kept meanwhile
    EXPECT_EQ(t.refreshAll, 1);
    EXPECT_EQ(t.changeCount, count + 1);
    t.live.on = 0;
    r.fullUploads = 0;
    ASSERT_TRUE(r.renderImage(s, topCamera(), 8, 8, rs, px, err)) << err;
    EXPECT_EQ(r.fullUploads, 1);  // the level, sent whole again
    EXPECT_EQ(r.cache.count(&t.live), 0u);
    // Cleared by the draw that sent the level, so later draws need not send it whole again.
    EXPECT_EQ(t.refreshAll, 0);
}

TEST_F(DrawGl, VazedEzarDrawsTheTiledMesh)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::plane(2, 4)});
    SubTool& t = *s.tools[0];
    RenderSettings rs = plainSettings();
    std::vector<uint8_t> px;
    std::string err;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the text.
    ASSERT_EQ(s.vazedEzar(true, 4, 1).rfind("VazedEzar: plates", 0), 0u);
    ASSERT_TRUE(r.renderImage(s, topCamera(), 16, 16, rs, px, err)) << err;
    ASSERT_EQ(r.cache.count(&t.micro), 1u);
    const Renderer::Gpu& gpu = r.cache[&t.micro];
    // The level's 25 points and 16 faces come first, then a tile of 12 points and 9 faces on each
    // face: 25 + 192 = 217 points and 16 + 144 = 160 faces.
    EXPECT_EQ(gpu.pointCount, 25u + 16u * 12u);
    EXPECT_EQ(gpu.faceCount, 16u + 16u * 9u);

    // Sculpting the level moves the tiles it carries at the next draw.
    Mesh& m = t.mesh();
    // No noteChanged follows, so the draw has to find the move itself. Point 12 has the same index
    // in the tiled mesh because the level's points lead it, and the last check of this step
    // depends on that.
    m.positions[12].y += 0.3f;
    m.computeNormals();
    r.fullUploads = r.partialUploads = 0;
    ASSERT_TRUE(r.renderImage(s, topCamera(), 16, 16, rs, px, err)) << err;
    EXPECT_EQ(r.fullUploads, 0);
    EXPECT_EQ(r.partialUploads, 1);
    EXPECT_EQ(t.micro.mesh.positions[12].y, m.positions[12].y);

    s.vazedEzar(false, 0, 1);
    ASSERT_TRUE(r.renderImage(s, topCamera(), 16, 16, rs, px, err)) << err;
    EXPECT_EQ(r.cache.count(&t.micro), 0u);
}

TEST_F(DrawGl, StrokeUnderLiveSubdivisionSendsAPartialUpload)
{
    Renderer& r = *renderer;
    Scene s;
    fill(s, {prim::sphere(1, 24)});
    SubTool& t = *s.tools[0];
    ASSERT_EQ(s.liveSubdivision(true, 2, 0).rfind("Live Subdivision: 0 flat and 2 smooth", 0), 0u);
    Camera cam = topCamera(4, false);
    RenderSettings rs = plainSettings();
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    const Renderer::Gpu& gpu = r.cache[&t.live];
    // What is drawn is the last mesh of the preview list, not the level being sculpted.
    EXPECT_EQ(gpu.faceCount, t.live.preview.back().faces.size());

    // A dab: a few points of the level move and their normals follow.
    Mesh& m = t.mesh();
    std::vector<int32_t> moved;
    for (int32_t i = 300; i < 320; ++i)
    {
        m.positions[size_t(i)] = m.positions[size_t(i)] * 1.05f;
        moved.push_back(i);
    }
    // Recomputes normals for the listed points only, as a brush would, and before the change is
    // reported, so the draw finds positions and normals that agree.
    m.computeNormals(moved);
    t.noteChanged(moved, {});
    r.uploadBytes = 0;
    r.fullUploads = r.partialUploads = 0;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.fullUploads, 0);
    EXPECT_EQ(r.partialUploads, 1);
    EXPECT_GT(r.uploadBytes, 0u);
    // Less than a twentieth of the 40 bytes a point that the whole preview would take. The exact
    // number depends on how far smoothing spreads the move, so only a bound is checked.
    EXPECT_LT(r.uploadBytes * 20, uint64_t(t.live.preview.back().positions.size()) * 40);
    // Emptied by the draw; if entries stayed behind, the second draw below could send them again.
    EXPECT_TRUE(t.live.changedPoints.empty());

    r.uploadBytes = 0;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.uploadBytes, 0u);
}
