// The fibers preview switch, Accept and the curve export: their texts and
// the states they leave, the strand layout by profile, undo of Accept, fast
// preview against full density, the OBJ text of two strands, the same
// Accept at 1 and 8 threads, and Accept's strand-by-strand tables against the
// general build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <omp.h>

#include "core/prim.h"
#include "features/fibers.h"
#include "scene/scene.h"
#include "tests/test_files.h"

namespace
{

// Gives each test its own scene holding one sphere and its own temporary folder. tool(i) indexes
// the scene's list directly, without a range check, while fib() stays on tool 0, the strands'
// source, whichever subtool Accept has made active.
struct FiberScene : ::testing::Test
{
    testfiles::TempDir dir{"daskolin_fiberops_"};
    Scene scene;
    FiberScene()
    {
        Mesh m = prim::sphere(1, 12);
        m.topologyChanged();
        scene.reset(m);
    }
    SubTool& tool(size_t i = 0) { return *scene.tools[i]; }
    FiberSub& fib() { return tool().fibers; }
};

// Builds the expected text from the strands as they stand, so it must be called after the preview
// has grown. It proves that the message agrees with the state, and not that the count itself is
// right.
std::string onText(const FiberSub& f, const std::string& name)
{
    return std::to_string(f.strandCount) + " fibers on \"" + name + "\" (" + std::to_string(f.mesh.faces.size()) +
           " polygons); Accept makes them a subtool";
}

// The preview's wording, with advice on what to lower. Accept refuses with a shorter text, checked
// in the fast preview test.
const char kTooMany[] =
    "error: that many fibers would be more than 20 million polygons: lower Max Fibers, Segments or Profile";

}  // namespace

TEST_F(FiberScene, PreviewTextsAndStates)
{
    // Taken first, because switching the preview on must raise the revision by exactly one and
    // also turn a hidden fiber display back on.
    const int revision = fib().revision;
    fib().settings.visible = false;
    const std::string on = scene.fiberPreview(true);
    EXPECT_TRUE(fib().preview);
    EXPECT_TRUE(fib().settings.visible);
    EXPECT_EQ(fib().revision, revision + 1);
    EXPECT_EQ(on, onText(fib(), tool().name));
    EXPECT_GT(fib().strandCount, 15000u);  // 20,000 attempts, some thinned
    EXPECT_LT(fib().strandCount, 20000u);
    // With four segments, a three-sided tube has 3 x 4 = 12 quads and 3 tip triangles, so 15
    // polygons a strand.
    EXPECT_EQ(fib().mesh.faces.size(), 15 * fib().strandCount);

    // The second pass switches off a preview that is already off: same text, same state, no error.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(scene.fiberPreview(false), "the fibers preview is off");
        EXPECT_FALSE(fib().preview);
        EXPECT_TRUE(fib().mesh.positions.empty());
        EXPECT_EQ(fib().strandCount, 0u);
    }

    // Max counts thousands, so this asks for 2,000,000 attempts. At 12 side quads each that is
    // already 24 million polygons, and the refused switch must leave the preview off.
    fib().settings.max = 2000;
    EXPECT_EQ(scene.fiberPreview(true), kTooMany);
    EXPECT_FALSE(fib().preview);
    EXPECT_TRUE(fib().overLimit);
    EXPECT_TRUE(fib().mesh.positions.empty());

    // Max comes back under the limit first, so that the zero length is what causes the next error.
    fib().settings.max = 1;
    fib().settings.length = 0;
    EXPECT_EQ(scene.fiberPreview(true),
              "error: no fibers grew: check Length, and that the masked part (By Mask) has polygons");
    EXPECT_FALSE(fib().preview);

    // An index past the single subtool. All three calls must answer with the error instead of
    // reaching into the list.
    scene.active = 3;
    EXPECT_EQ(scene.fiberPreview(true), "error: no subtool");
    EXPECT_EQ(scene.fiberAccept(), "error: no subtool");
    EXPECT_EQ(scene.fiberExport(dir / "x.obj"), "error: no subtool");
}

TEST_F(FiberScene, AcceptMakesAStrandsSubtoolOneUndoStep)
{
    EXPECT_EQ(scene.fiberAccept(), "error: turn the fibers Preview on first");
    EXPECT_EQ(scene.tools.size(), 1u);

    // What the made subtool should record: the points in each ring, and whether one more point
    // closes the tip. Profiles 1 and 2 both have two points a ring and no tip; they differ in
    // their faces.
    struct Case
    {
        int profile;
        int sides, tip;
    };
    for (const Case& c : {Case{1, 2, 0}, Case{2, 2, 0}, Case{5, 5, 1}, Case{3, 3, 1}}) {
        scene.reset(prim::sphere(1, 12));
        fib().settings.max = 0.3f;
        fib().settings.profile = c.profile;
        const FiberSettings settings = fib().settings;
        // rfind with position 0 tests only the start of the text, so npos means that the answer
        // does not begin with "error".
        ASSERT_EQ(scene.fiberPreview(true).rfind("error", 0), std::string::npos);
        // Copied before Accept, which empties the source's preview; a reference into it would have
        // nothing left to compare.
        const std::vector<vec3> points = fib().points;
        const uint64_t n = fib().strandCount;
        const size_t faces = fib().mesh.faces.size();
        const std::string said = scene.fiberAccept();
        // The text counts subtools from 1, so "subtool 2" is tools[1] and matches the active index
        // 1 below.
        EXPECT_EQ(said, std::to_string(n) + " fibers are subtool 2, \"Fibers\" (" + std::to_string(faces) +
                            " polygons)");
        ASSERT_EQ(scene.tools.size(), 2u);
        EXPECT_EQ(scene.active, 1);
        EXPECT_TRUE(scene.modified);
        const SubTool& made = tool(1);
        EXPECT_EQ(made.name, "Fibers");
        EXPECT_EQ(made.mesh().faces.size(), faces);
        // Four segments have five rings, one at each end and three between.
        EXPECT_EQ(made.groom.rings, 5);
        EXPECT_EQ(made.groom.sides, c.sides) << c.profile;
        EXPECT_EQ(made.groom.tip, c.tip) << c.profile;
        EXPECT_EQ(made.groom.strands, n);
        EXPECT_EQ(made.groom.rest, points);
        // For profile 5 that is 5 x 5 + 1 = 26 points a strand, for profile 1 it is 5 x 2 + 0 =
        // 10.
        EXPECT_EQ(made.mesh().positions.size(), n * size_t(5 * c.sides + c.tip));
        for (int g : made.mesh().groups) ASSERT_EQ(g, 0);
        for (float m : made.mesh().mask) ASSERT_EQ(m, 0.0f);
        EXPECT_EQ(made.mesh().colors.front(), settings.base);
        // The source: preview off, emptied, settings as they were.
        EXPECT_FALSE(fib().preview);
        EXPECT_TRUE(fib().mesh.positions.empty());
        EXPECT_EQ(fib().settings.profile, settings.profile);

        const std::string name = tool().name;
        // One undo must take the new subtool away, yet the source's preview stays off, so a sync
        // afterwards grows nothing and returns false.
        scene.undo();
        EXPECT_EQ(scene.tools.size(), 1u);
        EXPECT_EQ(tool().name, name);
        EXPECT_FALSE(fib().preview);
        EXPECT_FALSE(tool().fiberSync());
    }
}

// Many thousand strands grown on every thread, then made a subtool with its
// normals and adjacency: the same subtool at every thread count.
TEST_F(FiberScene, AcceptIsTheSameAtEveryThreadCount)
{
    // Compares bytes, which is stricter than ==: 0 and -0 count as different, so a changed order
    // of float sums can show up.
    auto bits = [](const auto& a, const auto& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    const int was = omp_get_max_threads();
    std::vector<Mesh> made;
    std::vector<std::vector<vec3>> rest;
    for (int threads : {1, 8}) {
        // Set before the reset, so the sphere, the preview and Accept all run at this thread
        // count.
        omp_set_num_threads(threads);
        scene.reset(prim::sphere(1, 48));
        fib().settings.clumps = 0.6f;
        ASSERT_EQ(scene.fiberPreview(true).rfind("error", 0), std::string::npos);
        ASSERT_EQ(scene.fiberAccept().rfind("error", 0), std::string::npos);
        ASSERT_EQ(scene.tools.size(), 2u);
        // Copied out because the next pass resets the scene.
        made.push_back(tool(1).mesh());
        rest.push_back(tool(1).groom.rest);
    }
    omp_set_num_threads(was);
    // Five points a strand, so this asks for more than 8,192 strands; a small growth would prove
    // little about shared work.
    EXPECT_GT(rest[0].size(), 8192u * 5);
    EXPECT_TRUE(bits(rest[0], rest[1]));
    EXPECT_TRUE(bits(made[0].positions, made[1].positions));
    EXPECT_TRUE(bits(made[0].normals, made[1].normals));
    EXPECT_TRUE(bits(made[0].colors, made[1].colors));
    EXPECT_EQ(made[0].faces, made[1].faces);
    // Whole arrays are compared, so the order of the faces and neighbours around each point must
    // match too, not just which ones are there.
    EXPECT_EQ(made[0].vertFaceStart, made[1].vertFaceStart);
    EXPECT_EQ(made[0].vertFaces, made[1].vertFaces);
    EXPECT_EQ(made[0].vertNbrStart, made[1].vertNbrStart);
    EXPECT_EQ(made[0].vertNbrs, made[1].vertNbrs);
}

// Accept writes the strands' point tables strand by strand: the tables,
// normals and tree a fresh general build of the same mesh gives, bit for bit,
// over ribbons, two-sided tubes, tipped tubes, one and many segments, and a
// growth large enough to be written on the team.
TEST_F(FiberScene, AcceptTablesEqualTheGeneralBuild)
{
    auto bits = [](const auto& a, const auto& b) {
        // The empty check keeps memcmp from being handed null pointers, which is not allowed even
        // for zero bytes.
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    struct Case
    {
        int profile, segments;
        float max, clumps;
    };
    // Max 0.3 means 300 attempts; the last case, with 6, makes 6,000 and is the large growth.
    for (const Case& c : {Case{1, 1, 0.3f, 0}, Case{1, 16, 0.3f, 0.5f}, Case{2, 3, 0.3f, 0}, Case{3, 1, 0.3f, 0},
                          Case{4, 5, 0.3f, 0.8f}, Case{8, 16, 0.3f, 0}, Case{3, 4, 6, 0.3f}}) {
        scene.reset(prim::sphere(1, 24));
        fib().settings.profile = c.profile;
        fib().settings.segments = c.segments;
        fib().settings.max = c.max;
        fib().settings.clumps = c.clumps;
        ASSERT_EQ(scene.fiberPreview(true).rfind("error", 0), std::string::npos) << c.profile;
        ASSERT_EQ(scene.fiberAccept().rfind("error", 0), std::string::npos) << c.profile;
        const Mesh& made = tool(1).mesh();
        // Gets only the arrays that describe the mesh. topologyChanged must derive the rest, so
        // nothing compared below may be copied from the made mesh, or that check would compare a
        // table with itself.
        Mesh fresh;
        fresh.positions = made.positions;
        fresh.colors = made.colors;
        fresh.mask = made.mask;
        fresh.faces = made.faces;
        fresh.groups = made.groups;
        fresh.topologyChanged();
        const std::string at = "profile " + std::to_string(c.profile) + ", segments " + std::to_string(c.segments);
        EXPECT_GT(made.faces.size(), 0u) << at;
        EXPECT_EQ(made.vertFaceStart, fresh.vertFaceStart) << at;
        EXPECT_EQ(made.vertFaces, fresh.vertFaces) << at;
        EXPECT_EQ(made.vertNbrStart, fresh.vertNbrStart) << at;
        EXPECT_EQ(made.vertNbrs, fresh.vertNbrs) << at;
        EXPECT_EQ(made.overflowSlot, fresh.overflowSlot) << at;
        // Equal slots are not enough: the made mesh must also hold nothing in its overflow lists.
        EXPECT_TRUE(made.overflowFaces.empty() && made.overflowNbrs.empty()) << at;
        EXPECT_TRUE(bits(made.normals, fresh.normals)) << at;
        EXPECT_TRUE(bits(made.bvhNodes, fresh.bvhNodes)) << at;
        EXPECT_EQ(made.faceLeaf, fresh.faceLeaf) << at;
        EXPECT_EQ(made.nodeParent, fresh.nodeParent) << at;
        EXPECT_EQ(made.leafFaces, fresh.leafFaces) << at;
        EXPECT_TRUE(bits(made.bvhPack.words, fresh.bvhPack.words)) << at;
        EXPECT_TRUE(bits(made.bvhPack.pairs, fresh.bvhPack.pairs)) << at;
    }
}

TEST_F(FiberScene, FastPreviewAgainstFullDensity)
{
    // 2,000 attempts, and with dev 0 each one on the sphere becomes a strand. Fast takes a tenth,
    // which gives the exact 200 below.
    fib().settings.max = 2;
    fib().settings.dev = 0;
    fib().settings.fast = true;
    const std::string on = scene.fiberPreview(true);
    ASSERT_EQ(on, onText(fib(), tool().name));
    EXPECT_EQ(fib().strandCount, 200u);
    // Export writes the strands the preview shows, so fast gives 200 curves and not the full
    // 2,000.
    EXPECT_EQ(scene.fiberExport(dir / "tenth.obj"), "200 strands written as curves");

    // Accept grows all of them; the fast switch is back afterwards.
    ASSERT_EQ(scene.fiberAccept().rfind("2000 fibers are subtool 2", 0), 0u);
    EXPECT_TRUE(fib().settings.fast);
    EXPECT_EQ(tool(1).groom.strands, 2000u);

    // Full density past the limit: refused, the tenth keeps showing.
    scene.active = 0;
    fib().settings.profile = 8;
    fib().settings.segments = 16;
    fib().settings.max = 160;  // 16,000 attempts shown, 20,480,000 polygons accepted
    // Thinning does not help against the limit, which is judged from the attempts: 160,000 x 8 x
    // 16 = 20,480,000, whatever dev removes later.
    fib().settings.dev = 1;    // fewer strands to build
    // Passes because the fast preview is judged at its own tenth, 16,000 x 128 = 2,048,000
    // polygons.
    ASSERT_EQ(scene.fiberPreview(true).rfind("error", 0), std::string::npos);
    EXPECT_EQ(scene.fiberAccept(), "error: that many fibers would be more than 20 million polygons");
    EXPECT_TRUE(fib().preview);
    EXPECT_TRUE(fib().settings.fast);
    // The two are the source and the subtool from the first Accept; the refused one must add
    // nothing.
    EXPECT_EQ(scene.tools.size(), 2u);
    EXPECT_TRUE(tool().fiberSync());  // grown again at a tenth
    EXPECT_GT(fib().strandCount, 0u);

    // Nothing to accept: refused, switches as before.
    fib().settings.max = 1;
    fib().settings.length = 0;
    // Hidden on purpose: the refusal must hand back this switch as it was set here, along with
    // preview and fast.
    fib().settings.visible = false;
    EXPECT_EQ(scene.fiberAccept(), "error: there are no fibers to accept");
    EXPECT_TRUE(fib().preview);
    EXPECT_TRUE(fib().settings.fast);
    EXPECT_FALSE(fib().settings.visible);
}

TEST_F(FiberScene, ExportWritesOneLineAStrand)
{
    const std::string path = dir / "two.obj";
    EXPECT_EQ(scene.fiberExport(path), "error: turn the fibers Preview on first");
    fib().settings.max = 0.002f;  // two attempts
    // Without thinning both attempts become strands, which the exact file text below relies on.
    fib().settings.dev = 0;
    fib().settings.segments = 2;
    const std::string on = scene.fiberPreview(true);
    ASSERT_EQ(on, onText(fib(), tool().name));
    ASSERT_EQ(fib().strandCount, 2u);
    EXPECT_EQ(scene.fiberExport(path), "2 strands written as curves");
    // The expected file is rebuilt from the preview's points, so number format, point order and
    // line ends must all match byte for byte.
    std::string want = "# Daskolin fibers: 2 strands of 3 points\n";
    char line[128];
    for (const vec3& p : fib().points) {
        std::snprintf(line, sizeof line, "v %.6g %.6g %.6g\n", double(p.x), double(p.y), double(p.z));
        want += line;
    }
    // OBJ counts points from 1 and on through the whole file, so the second strand of three points
    // starts at 4.
    want += "l 1 2 3\nl 4 5 6\n";
    EXPECT_EQ(testfiles::readBytes(path), want);

    // Segments 4: five indices a line, the second line from 6.
    fib().settings.segments = 4;
    // Announces the changed setting. No preview call follows, so the export itself has to give
    // strands of five points.
    scene.fiberChanged();
    ASSERT_EQ(scene.fiberExport(path), "2 strands written as curves");
    // The line breaks in the searched text make both index lines match whole and stand next to
    // each other.
    EXPECT_NE(testfiles::readBytes(path).find("\nl 1 2 3 4 5\nl 6 7 8 9 10\n"), std::string::npos);

    // A failed write keeps the old file; a missing folder is refused.
    const std::string old = testfiles::readBytes(path);
    {
        // Ten point lines and the header need more than 64 bytes, so the write fails partway. The
        // block ends the limit before the file is read again.
        testfiles::FileSizeLimit limit(64);
        EXPECT_EQ(scene.fiberExport(path), "error: cannot write " + path);
    }
    EXPECT_EQ(testfiles::readBytes(path), old);
    // One entry means that the failed write left no partial file beside the old one.
    EXPECT_EQ(dir.entries(), 1u);
    const std::string nowhere = dir / "no/x.obj";
    EXPECT_EQ(scene.fiberExport(nowhere), "error: cannot write " + nowhere);
}
