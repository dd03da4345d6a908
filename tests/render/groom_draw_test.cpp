// Strands subtools are drawn lit as hair: the upload takes the strand
// directions and the shading factors, a groom dab sends every point again,
// and a subtool whose layout no longer fits is drawn as a plain mesh.
#include <vector>

#include "features/groom.h"
#include "scene/scene.h"
#include "tests/features/groom_fixture.h"
#include "tests/render/gl_context.h"

using GroomDrawGl = GlTest;

TEST_F(GroomDrawGl, StrandsUploadAsHairAndFollowTheirDabs)
{
    Renderer& r = *renderer;
    Scene s;
    groomtest::load(s, groomtest::row(5, 0.1f));
    SubTool& t = *s.tools[0];
    Camera cam;
    cam.distance = 2;
    RenderSettings rs;
    rs.grid = 0;
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    ASSERT_EQ(r.cache.count(&t), 1u);
    EXPECT_EQ(r.cache[&t].strand, 1);
    EXPECT_EQ(r.cache[&t].hasLight, 1);
    std::vector<vec3> dirs;
    std::vector<float> light;
    groomShading(t.mesh(), t.groom, dirs, light);
    EXPECT_EQ(r.strandLight, light);
    EXPECT_EQ(r.strandDirs, dirs);

    // A dab notes its points; the hair shading depends on every strand, so
    // every point goes up again.
    ASSERT_GT(s.groomDab(0, vec3(0, 0.3f, 0), vec3(0.05f, 0, 0), vec3(0, 0, -1), 0.12f, 1, false, vec3()), 0);
    const uint64_t bytes = r.uploadBytes;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_GE(r.uploadBytes - bytes, t.mesh().vertexCount() * 44);
    groomShading(t.mesh(), t.groom, dirs, light);
    EXPECT_EQ(r.strandDirs, dirs);

    // Hair off in the settings, or a layout that no longer fits: plain.
    rs.strands = 0;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.cache[&t].strand, 0);
    rs.strands = 1;
    t.groom.strands = 4;
    ASSERT_TRUE(r.renderImage(s, cam, 32, 32, rs, px, err)) << err;
    EXPECT_EQ(r.cache[&t].strand, 0);
    EXPECT_EQ(r.cache[&t].hasLight, 0);
}
