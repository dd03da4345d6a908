// Opening projects: damaged files, every cut-off prefix, random byte changes
// and the section rules.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "tests/scene/project_fixtures.h"

using namespace projtest;

namespace {

// A comparison with NaN is false, so it slips through simple range checks. The cases that use it
// expect the default value instead of a limit.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The open document a failed load must leave in place: two subtools, the
// second with two levels and current level 1.
struct OpenDoc
{
    Scene s;
    OpenDoc()
    {
        // The 3 x 3 point grid is divided once, so subtool 0 has two levels with the finer one
        // current. The division and the added cube each leave an undo step, which is why callers
        // expect 2.
        s.reset(plain(testmesh::grid(2)));
        s.divide(true);
        s.active = 0;
        s.add(plain(testmesh::cube()));
        // Brings adjacency and search tree up to date before the first load, the state that
        // expectKept() asks for afterwards.
        for (auto& t : s.tools)
            t->mesh().topologyChanged();
        // Recognisable values, so that a refused load which had already reset the path or the
        // modified mark would show.
        s.projectPath = "/open.dskvo";
        s.modified = 1;
    }
    // Same subtools, same current levels, each rebuilt.
    void expectKept(size_t undoSteps)
    {
        // Fatal, because the next lines index both subtools.
        ASSERT_EQ(s.tools.size(), 2u);
        EXPECT_EQ(s.tools[0]->levels.size(), 2u);
        EXPECT_EQ(s.tools[0]->level, 1);
        EXPECT_EQ(s.tools[1]->mesh().vertexCount(), 8u);
        for (const auto& t : s.tools)
        {
            // Checks the derived data as well as the points: after a refused load the open meshes
            // must be ready for use again.
            EXPECT_TRUE(t->mesh().adjacencyCurrent());
            EXPECT_TRUE(t->mesh().hasBVH());
        }
        EXPECT_EQ(s.projectPath, "/open.dskvo");
        EXPECT_EQ(s.modified, 1);
        // A refused load must neither clear the undo history nor add a step to it.
        EXPECT_EQ(s.undoStack.size(), undoSteps);
    }
};

// The loops below load thousands of tiny files; one thread keeps the mesh
// rebuilds from waking a thread team for each of them.
struct OneThread
{
    // Member initialisers run before the constructor body, so this holds the thread count from
    // before it is set to 1.
    int was = omp_get_max_threads();
    OneThread() { omp_set_num_threads(1); }
    // Restores the count also when a fatal assertion ends the test, so later tests are not left on
    // one thread.
    ~OneThread() { omp_set_num_threads(was); }
};

// The outcomes of a load: accepted, refused because the first bytes are not the magic, or refused
// as damaged. The last two differ in their message.
enum Expect
{
    kLoads,
    kNotProject,
    kDamaged,
};

// The file ends after the subtool block. Since the sections may be absent, good points and faces
// make a file that loads, and a refusal can only come from the geometry.
std::string tool1Bad(const std::vector<vec3>& pts, const std::vector<Face>& faces)
{
    return Bytes().header(1).tool1("T", pts, faces).s;
}

// Files that should load go into a separate scene, while all refused ones are tried on the same
// open document. That document therefore has to survive every refusal in a row.
TEST(ProjectRead, DamagedFilesKeepTheOpenDocument)
{
    const std::vector<vec3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // With no subtools the sections have no records, so the bare tags make the file complete and
    // the subtool count 0 is the only thing left to refuse.
    auto sixteenTags = [] {
        Bytes b;
        for (const char* t : project::kTags)
            b.tag(t);
        return b.s;
    };
    // Writes as many levels as it announces, so the file with 64 levels is refused for the count
    // itself and not for missing data.
    auto levels = [&](int32_t count) {
        Bytes b;
        b.header(1).str("T").u8(1).i32(0).i32(count);
        for (int i = 0; i < count; ++i)
            b.arr(squarePoints()).u64(0).u64(0).arr(squareFaces()).u64(0);
        return b.s;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        Expect expect;
    };
    // Fewer than eight bytes, or other first seven, mean a foreign file; the eighth byte is free,
    // and faults after it count as damage. The string "DSKVO02" is written with 8 bytes, its
    // terminator being the last. The triangle has points 0 to 2, so corner 3 is refused even as a
    // fourth corner, while a negative fourth corner marks a triangle. Huge counts must be refused
    // by comparing them with the file size, not by trying to allocate.
    const Case cases[] = {
        {"empty file", "", kNotProject},
        {"seven bytes", "DSKVO01", kNotProject},
        {"other magic", Bytes().raw("DSKVO02", 8).u32(1).i32(0).s, kNotProject},
        {"any eighth byte", Bytes().raw("DSKVO01X", 8).s + Bytes().u32(1).i32(0).tool1("T", tri, {{0, 1, 2, -1}}).s,
         kLoads},
        {"magic alone", Bytes().raw(project::kMagic, 8).s, kDamaged},
        {"no active index", Bytes().raw(project::kMagic, 8).u32(1).s, kDamaged},
        {"100000 subtools", Bytes().header(100000).s, kDamaged},
        {"no subtools", Bytes().header(0).s + sixteenTags(), kDamaged},
        {"second subtool missing", Bytes().header(2).tool1("T", tri, {{0, 1, 2, -1}}).s, kDamaged},
        {"level count 0", levels(0), kDamaged},
        {"level count 64", levels(64), kDamaged},
        {"level count 63", levels(63), kLoads},
        {"fourth corner -7 is a triangle", tool1Bad(tri, {{0, 1, 2, -7}}), kLoads},
        {"corner past the points", tool1Bad(tri, {{0, 1, 3, -1}}), kDamaged},
        {"fourth corner equal to the count", tool1Bad(tri, {{0, 1, 2, 3}}), kDamaged},
        {"negative first corner", tool1Bad(tri, {{-1, 1, 2, -1}}), kDamaged},
        {"2^31 points in a tiny file", Bytes().header(1).str("T").u8(1).i32(0).i32(1).u64(uint64_t(1) << 31).s,
         kDamaged},
        {"more than 2^31 points", Bytes().header(1).str("T").u8(1).i32(0).i32(1).u64((uint64_t(1) << 31) + 1).s,
         kDamaged},
        {"huge name", Bytes().header(1).u64(uint64_t(1) << 40).s, kDamaged},
        {"faces cut short",
         Bytes().header(1).str("T").u8(1).i32(0).i32(1).arr(tri).u64(0).u64(0).u64(2).raw("\0\0\0\0", 4).s,
         kDamaged},
    };
    TempDir dir;
    OpenDoc doc;
    Scene other;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One path for all cases, since writeAll() replaces the contents.
        const std::string path = dir.file("case.dskvo");
        writeAll(path, c.bytes);
        std::string err;
        if (c.expect == kLoads)
        {
            EXPECT_TRUE(other.loadProject(path, err)) << err;
            continue;
        }
        EXPECT_FALSE(doc.s.loadProject(path, err));
        // The message for damage names the file; the one for a foreign file does not.
        EXPECT_EQ(err, c.expect == kNotProject ? "Not an Daskolin project" : "Project file is damaged: " + path);
        // Checked after each case, so the trace names the one that disturbed the document.
        doc.expectKept(2);
    }

    std::string err;
    // A folder can be opened for reading on some systems, so it gets its own check beside the
    // missing file. Both must give the same message.
    const std::string missing = dir.file("missing.dskvo");
    EXPECT_FALSE(doc.s.loadProject(missing, err));
    EXPECT_EQ(err, "Cannot open " + missing);
    EXPECT_FALSE(doc.s.loadProject(dir.path, err));
    EXPECT_EQ(err, "Cannot open " + dir.path);
    doc.expectKept(2);
}

// Offsets of the sixteen tags in a file written from known data.
std::vector<size_t> tagOffsets(const std::string& bytes)
{
    std::vector<size_t> at;
    size_t from = 0;
    for (const char* t : project::kTags)
    {
        // Each search starts behind the tag found before, so the offsets also depend on the tags
        // standing in file order. The length 8 is given because a tag need not be terminated. A
        // missing tag yields npos.
        from = bytes.find(std::string(t, 8), from);
        at.push_back(from);
        from += 8;
    }
    return at;
}

// Cuts the file after every byte. A cut inside the subtool block must be refused, while any later
// one must load, because sections that are missing or cut short are allowed.
TEST(ProjectRead, EveryCutOffPrefix)
{
    OneThread one;
    TempDir dir;
    Scene a;
    // The smallest scene that still fills every section, because the loop loads the file once for
    // each of its bytes.
    fillScene(a, 1);
    const std::string full = dir.file("full.dskvo");
    std::string err;
    ASSERT_TRUE(a.saveProject(full, err)) << err;
    const std::string bytes = readAll(full);
    const std::vector<size_t> tags = tagOffsets(bytes);
    ASSERT_EQ(tags.size(), 16u);
    // The offsets decide below which prefixes must load, so a missing last tag has to stop the
    // test here.
    ASSERT_NE(tags.back(), std::string::npos);

    const std::string cut = dir.file("cut.dskvo"), again = dir.file("again.dskvo");
    OpenDoc doc;
    Scene s;
    Mesh tiny = testmesh::grid(1);
    tiny.topologyChanged();
    s.reset(tiny);  // refused prefixes rebuild this one's level
    // Runs up to and including the full length, so the last round loads the whole file.
    for (size_t n = 0; n <= bytes.size(); ++n)
    {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        writeAll(cut, bytes.substr(0, n));
        const bool ok = s.loadProject(cut, err);
        // The first tag stands right behind the subtool block, so a prefix of exactly this length
        // holds all subtools and no section, and has to load.
        if (n < tags[0])
        {
            ASSERT_FALSE(ok);
            // With fewer than 8 bytes the magic is incomplete and the file counts as foreign; from
            // 8 bytes on it is a project that is damaged.
            ASSERT_EQ(err, n < 8 ? "Not an Daskolin project" : "Project file is damaged: " + cut);
            continue;
        }
        ASSERT_TRUE(ok) << err;
        ASSERT_EQ(s.tools.size(), 3u);
        // At a section boundary everything before the cut reads back as written.
        const bool boundary = n == bytes.size() || std::find(tags.begin(), tags.end(), n) != tags.end();
        // Inside a section a record may be taken in part, so a comparison is possible only where a
        // section has ended.
        if (boundary)
        {
            ASSERT_TRUE(s.saveProject(again, err)) << err;
            // Only the first n bytes are compared, because saving writes all sections again, with
            // defaults for those that were cut away.
            ASSERT_EQ(readAll(again).substr(0, n), bytes.substr(0, n));
        }
    }
    // Every refused prefix leaves the open document as it was.
    for (size_t n = 0; n < tags[0]; n += 7)
    {
        // The larger document needs more work to rebuild than the tiny one, so it is tried on
        // every seventh refused prefix only.
        writeAll(cut, bytes.substr(0, n));
        EXPECT_FALSE(doc.s.loadProject(cut, err));
    }
    doc.expectKept(2);
}

// Changes a few bytes at random and accepts either outcome, but a refusal must leave the scene
// usable, and an accepted scene must survive being saved and loaded again.
TEST(ProjectRead, RandomByteChanges)
{
    OneThread one;
    TempDir dir;
    Scene a;
    fillScene(a, 1);
    const std::string full = dir.file("full.dskvo"), bent = dir.file("bent.dskvo"), again = dir.file("again.dskvo");
    std::string err;
    ASSERT_TRUE(a.saveProject(full, err)) << err;
    const std::string bytes = readAll(full);

    // The fixed seed, and remainders instead of library distributions, give the same changes on
    // every platform, so a failing round can be repeated from its number.
    std::mt19937 rng(12345);
    int loaded = 0, refused = 0;
    Scene s, r;
    for (int round = 0; round < 1500; ++round)
    {
        // Each round starts from the undamaged bytes, so changes do not pile up. It makes one to
        // four of them.
        std::string b = bytes;
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k)
        {
            // Mostly single bytes; now and then a whole count word.
            const size_t at = rng() % b.size();
            // The length check keeps the 8-byte write inside the string; near the end a single
            // byte is changed instead.
            if (rng() % 4 == 0 && at + 8 <= b.size())
            {
                // Half of the words are large numbers below 2^52. The others are -1 to -4 taken as
                // unsigned, so just under 2^64, where a count multiplied by an element size
                // overflows.
                uint64_t v = (rng() % 2) ? (uint64_t(rng()) << 20) : uint64_t(int64_t(-1) - int64_t(rng() % 4));
                // Copied bytewise because the position need not be aligned for a 64-bit value.
                std::memcpy(&b[at], &v, 8);
            }
            else
                b[at] = char(rng());
        }
        writeAll(bent, b);
        SCOPED_TRACE("round " + std::to_string(round));
        // The scene still holds what the last accepted round loaded, and a refusal must not change
        // its number of subtools.
        const size_t before = s.tools.size();
        if (!s.loadProject(bent, err))
        {
            ++refused;
            // The file exists and can be opened, so these are the two messages left.
            ASSERT_TRUE(err == "Not an Daskolin project" || err == "Project file is damaged: " + bent) << err;
            ASSERT_EQ(s.tools.size(), before);
            for (const auto& t : s.tools)
                ASSERT_TRUE(t->mesh().faces.empty() || t->mesh().hasBVH());
            continue;
        }
        ++loaded;
        // Whatever the reader took, the writer writes and the reader takes again.
        ASSERT_TRUE(s.saveProject(again, err)) << err;
        // Loaded into a second scene, so that the first can be compared with the result.
        ASSERT_TRUE(r.loadProject(again, err)) << err;
        ASSERT_EQ(r.tools.size(), s.tools.size());
    }
    // Guards the test itself: if nearly all rounds ended the same way, one of the two paths would
    // hardly be tested.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 10);
}

// --- the section rules ---

// Two-level subtool: the square, then a 3 x 3 point grid of four quads.
std::string toolTwo(const std::string& name, int32_t current)
{
    // The second level has 9 points and 4 quads. The current level is written as given, so a test
    // can pass one out of range.
    Mesh g = testmesh::grid(2);
    return Bytes()
        .str(name)
        .u8(1)
        .i32(current)
        .i32(2)
        .arr(squarePoints())
        .u64(0)
        .u64(0)
        .arr(squareFaces())
        .u64(0)
        .arr(g.positions)
        .u64(0)
        .u64(0)
        .arr(g.faces)
        .u64(0)
        .s;
}

// A file of subtools with the given level counts (1: the square, 2:
// toolTwo at level 1), then sections 0..upto-1: the given ones, default
// records for the rest.
struct Doc
{
    // One entry per subtool. Only 1 and 2 are useful: bytes() writes the two-level subtool for
    // anything but 1, while the default records are sized by the number itself.
    std::vector<int> levels = {1};
    std::map<int, std::string> sections;  // section index -> whole section, tag included
    // The number of sections before the file ends: 0 stops right behind the subtool block, and 3
    // stops after section 2.
    int upto = 16;
    std::string bytes() const
    {
        Bytes b;
        b.header(uint32_t(levels.size()));
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const std::string name = "T" + std::to_string(i);
            if (levels[i] == 1)
                b.tool1(name, squarePoints(), squareFaces());
            else
                b.s += toolTwo(name, 1);
        }
        // The sections always go out in the order of the tags, whichever of them a case replaces.
        for (int k = 0; k < upto; ++k)
        {
            auto it = sections.find(k);
            if (it != sections.end())
            {
                // Written unchanged, even when it is cut short or malformed; the sections after it
                // follow as usual, so a case can show whether the reader still finds them.
                b.s += it->second;
                continue;
            }
            b.tag(project::kTags[k]);
            for (int L : levels)
                b.s += defaultRecord(k, L);
        }
        return b.s;
    }
};

// Section k: the tag, then the given records, then default records for the
// remaining subtools of a one-level document of `tools` subtools.
std::string section(int k, std::initializer_list<std::string> records, size_t tools = 1)
{
    Bytes b;
    b.tag(project::kTags[k]);
    for (const std::string& r : records)
        b.s += r;
    // The given records belong to the first subtools. Only those left over are filled up, with
    // records for a single level.
    for (size_t i = records.size(); i < tools; ++i)
        b.s += defaultRecord(k, 1);
    return b.s;
}

// Record builders of the sections the cases change.
std::string picture(int32_t w, int32_t h, size_t bytes)
{
    // The byte count is separate from the size so that a case can make them disagree: a 2 x 2
    // picture needs 12 bytes, and 11 is one short.
    return Bytes().i32(w).i32(h).i32(1).i32(0).i32(1).arr(std::vector<uint8_t>(bytes, 200)).s;
}

// Only the repeat varies. The offset (1, 0, 0) is checked later, to show that the fields behind a
// clamped repeat are still read from the right place.
std::string stage(int32_t repeat)
{
    return Bytes().i32(repeat).v3({1, 0, 0}).v3({1, 1, 1}).v3({}).v3({}).u8(0).u8(0).i32(0).i32(0).i32(1).i32(0).s;
}

// Writes as many stages as it announces, so a refusal of nine stages comes from the number and not
// from missing data.
std::string arrayRec(uint8_t on, int32_t count, int32_t selected, int32_t repeat = 2)
{
    Bytes b;
    b.u8(on).u8(1).u8(0).i32(count).i32(selected);
    for (int i = 0; i < count; ++i)
        b.s += stage(repeat);
    return b.s;
}

// The same tile number is used for both directions. Colours and placement may have any length,
// which is how the cases make them disagree with the points and faces.
std::string scatterItemRec(const std::vector<vec3>& pts, const std::vector<vec3>& cols,
                           const std::vector<Face>& faces, std::vector<uint8_t> placement, int32_t tile,
                           int32_t pattern, int32_t align)
{
    return Bytes()
        .str("Part")
        .arr(pts)
        .arr(cols)
        .arr(faces)
        .arr(placement)
        .i32(1)
        .i32(0)
        .i32(0)
        .i32(0)
        .i32(tile)
        .i32(tile)
        .i32(pattern)
        .i32(5)
        .i32(align)
        .i32(0)
        .f32(1)
        .f32(1)
        .f32(1)
        .f32(1)
        .f32(0)
        .f32(0)
        .v3({0, 0, 1})
        .v3({})
        .s;
}

// The default arguments equal the values of the default record, but the ball colour is red, which
// tells a record that was read from one that was not.
std::string figureRec(uint8_t isFigure, const std::vector<MorvBall>& balls, int32_t density = 14,
                      int32_t resolution = 128, int32_t polygons = 3000)
{
    return Bytes().u8(isFigure).arr(balls).i32(0).i32(density).i32(resolution).i32(6).i32(polygons).v3({1, 0, 0}).s;
}

// Each ball hangs on the one before it: chain(3) has the parents -1, 0 and 1. This gives a valid
// figure of any length, as needed to test the limit on the number of balls.
std::vector<MorvBall> chain(size_t n)
{
    std::vector<MorvBall> b(n);
    for (size_t k = 0; k < n; ++k)
        b[k] = {{float(k), 0, 0}, 0.5f, int32_t(k) - 1};
    return b;
}

// The arrays come separately so that a case can leave a link out or let it name a ball that does
// not exist.
std::string sketchRec(const std::vector<MorvBall>& balls, std::vector<int32_t> links, std::vector<float> blend,
                      std::vector<vec3> offsets, float minDist = 0.5f, float soft = 1)
{
    return Bytes().arr(balls).arr(links).arr(blend).arr(offsets).u8(1).u8(1).f32(minDist).f32(soft).s;
}

// The points also serve as normals, which keeps both arrays the same length. The fixed settings
// lie outside their ranges on purpose: 9, 1, 0.7, 2 and -1 should be read as 4, 3, 0.5, 1 and 0.
std::string topoRec(const std::vector<vec3>& pts, const std::vector<std::array<int32_t, 2>>& edges, float smooth = 0.2f)
{
    return Bytes().arr(pts).arr(pts).arr(edges).i32(9).i32(1).i32(0).i32(1).f32(smooth).f32(0.7f).f32(2).f32(-1).s;
}

// The sizes are entry counts of the three delta arrays, and the frame count is separate from the
// number of frame entries, so each of them can be made wrong by itself.
std::string layerRec(const char* name, int32_t level, size_t shape, size_t color, size_t mask, int32_t frames = 0,
                     size_t frameEntries = 0)
{
    return Bytes()
        .str(name)
        .f32(0.5f)
        .u8(1)
        .i32(level)
        .i32(frames)
        .f32(0)
        .arr(std::vector<vec3>(shape, vec3(0, 0, 1)))
        .arr(std::vector<vec3>(color))
        .arr(std::vector<float>(mask))
        .arr(std::vector<vec3>(frameEntries))
        .s;
}

// All three contacts are marked as in use, so a contact found off after loading was cleared by the
// reader. Each triple is the other subtool, the anchor and the neighbour. The final 9 is an HD
// level count above the limit of 4.
std::string contactRec(const std::array<std::array<int32_t, 3>, 3>& idx)
{
    Bytes b;
    for (const auto& c : idx)
        b.u8(1).v3({1, 2, 3}).v3({0, 0, 1}).i32(c[0]).i32(c[1]).i32(c[2]);
    return b.f32(0.5f).i32(9).s;
}

// A single pixel of three bytes in the last section. It arrives only if the reader kept its place
// through all the sections before.
const std::string kPicture = section(15, {picture(1, 1, 3)});

bool hasPicture(const SubTool& t) { return t.texMap.pixels != nullptr; }

TEST(ProjectRead, SectionRules)
{
    // The braces of a document are filled in member order, levels, sections, count: {{2}, {}, 0}
    // is one two-level subtool and no sections at all.
    struct Case
    {
        const char* name;
        Doc doc;
        std::function<void(const Scene&)> check;
    };
    const std::vector<MorvBall> three = chain(3);
    const std::vector<vec3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<vec3> ten(10, vec3(1, 1, 1));
    // Differs from the square in one height, so the checks can tell stored points from the level's
    // own.
    std::vector<vec3> detail = squarePoints();
    detail[0].z = 7;
    const std::vector<vec3> white(4, vec3(1, 1, 1));
    const std::vector<float> zeros(4, 0.0f);

    Case cases[] = {
        {"file ends after the subtool block",
         {{2}, {}, 0},
         [](const Scene& s) {
             // With no sections every feature has its default. The detail of level 0 is filled
             // from the level's own points, and the finest level has none.
             const SubTool& t = *s.tools[0];
             EXPECT_FALSE(t.live.on);
             EXPECT_FALSE(t.micro.on);
             EXPECT_EQ(t.levelSmooth, (std::vector<uint8_t>{1, 1}));
             EXPECT_TRUE(sameBytes(t.levelSync[0].positions, t.levels[0].positions));
             EXPECT_TRUE(t.levelSync[1].positions.empty());
             EXPECT_EQ(t.creaseLevel, 15);
         }},
        {"levels version 1: detail and smooth flags, no live fields",
         {{2},
          {{0, Bytes().tag("DSKX0001").i32(2).u8(0).u8(1).arr(detail).arr(white).arr(zeros).u8(1).u8(0).s}}},
         [](const Scene& s) {
             // The first level has smooth flag 0 with detail behind it, the second has smooth flag
             // 1 without detail. If live fields were expected here, they would swallow the start
             // of the next section.
             const SubTool& t = *s.tools[0];
             EXPECT_EQ(t.levelSmooth, (std::vector<uint8_t>{0, 1}));
             EXPECT_EQ(t.levelSync[0].positions[0].z, 7);
             EXPECT_FALSE(t.live.on);
             EXPECT_TRUE(hasPicture(t));  // the sections after it are found
         }},
        {"levels version 2: live subdivision capped, no VazedEzar fields",
         {{1}, {{0, Bytes().tag("DSKX0002").i32(1).u8(1).u8(0).u8(1).u8(9).u8(9).s}}},
         [](const Scene& s) {
             // Both counts are stored as 9 and come back as their limits, 4 and 3.
             const SubTool& t = *s.tools[0];
             EXPECT_TRUE(t.live.on);
             EXPECT_EQ(t.live.smooth, 4);
             EXPECT_EQ(t.live.flat, 3);
             EXPECT_FALSE(t.micro.on);
             EXPECT_TRUE(hasPicture(t));
         }},
        {"live subdivision off ignores its counts",
         {{1}, {{0, Bytes().tag("DSKX0003").i32(1).u8(1).u8(0).u8(0).u8(3).u8(1).u8(1).u8(9).f32(0.05f).s}}},
         [](const Scene& s) {
             // The stored counts 3 and 1 give way to the defaults 2 and 0 because the feature is
             // off. The other feature is on, so its kind 9 is capped at 4 and its size 0.05 is
             // raised to 0.2.
             const SubTool& t = *s.tools[0];
             EXPECT_FALSE(t.live.on);
             EXPECT_EQ(t.live.smooth, 2);
             EXPECT_EQ(t.live.flat, 0);
             EXPECT_TRUE(t.micro.on);
             EXPECT_EQ(t.micro.kind, 4);
             EXPECT_EQ(t.micro.size, 0.2f);
         }},
        {"VazedEzar size 7.5 reads as 3",
         {{1}, {{0, Bytes().tag("DSKX0003").i32(1).u8(1).u8(0).u8(0).u8(0).u8(0).u8(1).u8(0).f32(7.5f).s}}},
         [](const Scene& s) { EXPECT_EQ(s.tools[0]->micro.size, 3.0f); }},
        {"VazedEzar size not a number takes the default",
         {{1}, {{0, Bytes().tag("DSKX0003").i32(1).u8(1).u8(0).u8(0).u8(0).u8(0).u8(1).u8(0).f32(kNaN).s}}},
         [](const Scene& s) { EXPECT_EQ(s.tools[0]->micro.size, 1.0f); }},
        {"a level-count mismatch in the second record drops the whole section",
         {{2, 1},
          {{0, Bytes().tag("DSKX0003").i32(2).u8(0).u8(1).arr(detail).arr(white).arr(zeros).u8(0).u8(0)
                   .u8(1).u8(4).u8(3).u8(0).u8(0).f32(1).i32(5).s}}},
         [](const Scene& s) {
             // The first record is sound, but the second claims 5 levels for a subtool of one. The
             // first must then not be applied either, so the values are defaults throughout.
             const SubTool& t = *s.tools[0];
             EXPECT_EQ(t.levelSmooth, (std::vector<uint8_t>{1, 1}));
             EXPECT_TRUE(sameBytes(t.levelSync[0].positions, t.levels[0].positions));
             EXPECT_FALSE(t.live.on);
         }},
        {"stored detail of the wrong size abandons the levels section",
         {{2}, {{0, Bytes().tag("DSKX0003").i32(2).u8(0).u8(1).arr(tri).arr(tri).arr(zeros).s}}},
         [](const Scene& s) {
             // The level has four points and the stored detail only three.
             EXPECT_EQ(s.tools[0]->levelSmooth, (std::vector<uint8_t>{1, 1}));
             EXPECT_TRUE(sameBytes(s.tools[0]->levelSync[0].positions, s.tools[0]->levels[0].positions));
         }},
        {"morph target on a level past the count is dropped",
         {{2}, {{1, Bytes().tag("DSKM0001").i32(2).arr(squarePoints()).s}}},
         [](const Scene& s) {
             // The levels are 0 and 1, and the record names 2. Its points are still read, which is
             // why the picture behind them is found.
             EXPECT_TRUE(s.tools[0]->morphTarget.empty());
             EXPECT_EQ(s.tools[0]->morphLevel, -1);
             EXPECT_TRUE(hasPicture(*s.tools[0]));
         }},
        {"morph target of the level's point count is taken",
         {{2}, {{1, Bytes().tag("DSKM0001").i32(0).arr(detail).s}}},
         [](const Scene& s) {
             // Level 0 is the square with four points, as many as the target has. The height 7
             // proves that the target came from the file.
             EXPECT_EQ(s.tools[0]->morphLevel, 0);
             EXPECT_EQ(s.tools[0]->morphTarget[0].z, 7);
         }},
        {"contacts: hd levels clamped, out-of-range indices cleared",
         {{1, 1},
          {{2, section(2, {contactRec({{{1, 3, 2}, {2, 0, -1}, {1, 4, -1}}}),
                           contactRec({{{0, 0, -1}, {0, 1, 4}, {-1, -1, -1}}})},
                       2)}}},
         [](const Scene& s) {
             // Both subtools are the four-point square, so the valid subtool indices are 0 and 1
             // and the valid points 0 to 3. The neighbour may also be -1. Each bad contact is
             // cleared alone; the good ones beside it stay.
             const SubTool &a = *s.tools[0], &b = *s.tools[1];
             EXPECT_TRUE(a.contacts[0].on);
             EXPECT_EQ(a.contacts[0].anchor, 3);
             EXPECT_FALSE(a.contacts[1].on);  // no subtool 2
             EXPECT_EQ(a.contacts[1].other, -1);
             EXPECT_FALSE(a.contacts[2].on);  // no point 4
             EXPECT_TRUE(b.contacts[0].on);
             EXPECT_FALSE(b.contacts[1].on);  // neighbour 4 is not a point
             EXPECT_FALSE(b.contacts[2].on);  // in use but tied to nothing
             EXPECT_EQ(a.hdLevels, 4);
             EXPECT_EQ(a.contactStrength, 0.5f);
         }},
        {"contacts cut off in the middle: later subtools keep their defaults",
         {{1, 1},
          {{2, Bytes().tag(project::kTags[2]).raw(contactRec({{{1, 3, 2}, {1, 1, 0}, {1, 2, 0}}}).data(), 40).s}},
          3},
         [](const Scene& s) {
             // One contact takes 37 bytes, so 40 bytes end three bytes into the second. The first
             // contact is kept, while the strength, the HD levels and the whole second subtool
             // stay at their defaults.
             const SubTool &a = *s.tools[0], &b = *s.tools[1];
             EXPECT_TRUE(a.contacts[0].on);
             EXPECT_FALSE(a.contacts[1].on);
             EXPECT_EQ(a.hdLevels, 0);
             EXPECT_FALSE(b.contacts[0].on);
             EXPECT_EQ(b.contactStrength, 1);
         }},
        {"1000 layers abandon the layer section and hide the later ones",
         {{1}, {{3, Bytes().tag(project::kTags[3]).i32(1000).i32(-1).i32(-1).s + layerRec("A", 0, 4, 4, 4)}}},
         [](const Scene& s) {
             // The missing picture is the point here: after giving up on a section the reader does
             // not know where the next one starts, so the later sections are lost as well.
             EXPECT_TRUE(s.tools[0]->layers.empty());
             EXPECT_FALSE(hasPicture(*s.tools[0]));
         }},
        {"layers: indices outside the list become -1",
         {{1},
          {{3, Bytes().tag(project::kTags[3]).i32(2).i32(5).i32(-3).s + layerRec("A", 0, 4, 4, 4) +
                   layerRec("B", 0, 4, 4, 4)}}},
         [](const Scene& s) {
             // Two layers allow the indices 0 and 1; both 5 and -3 become -1, not the nearest
             // layer. The layers themselves stay.
             const SubTool& t = *s.tools[0];
             ASSERT_EQ(t.layers.size(), 2u);
             EXPECT_EQ(t.layers[1].name, "B");
             EXPECT_EQ(t.selectedLayer, -1);
             EXPECT_EQ(t.recordingLayer, -1);
             EXPECT_TRUE(hasPicture(t));
         }},
        {"layers: deltas that do not fit their level are emptied; a recording layer renews the base",
         {{2},
          {{3, Bytes().tag(project::kTags[3]).i32(5).i32(0).i32(1).s + layerRec("fits", 1, 9, 9, 9, 2, 18) +
                   layerRec("level 0", 0, 4, 4, 4, 3, 9) + layerRec("short colours", 1, 9, 8, 9) +
                   layerRec("no level", 2, 9, 9, 9) + layerRec("negative level", -1, 9, 9, 9)}}},
         [](const Scene& s) {
             // Level 1 has 9 points and level 0 has 4. The first layer fits, with 2 x 9 = 18 frame
             // entries. The second fits except for its frames, which are dropped without touching
             // its deltas.
             const SubTool& t = *s.tools[0];
             ASSERT_EQ(t.layers.size(), 5u);
             EXPECT_EQ(t.layers[0].shapeDeltas.size(), 9u);
             EXPECT_EQ(t.layers[0].mddFrames.size(), 18u);
             EXPECT_EQ(t.layers[0].mddFrameCount, 2);
             EXPECT_EQ(t.layers[1].shapeDeltas.size(), 4u);
             EXPECT_TRUE(t.layers[1].mddFrames.empty());  // 3 frames of 4 points need 12
             EXPECT_EQ(t.layers[1].mddFrameCount, 0);
             // Three ways not to fit: one colour too few, a level that does not exist and a
             // negative level. One wrong array empties all three, but the layer stays in the list
             // so that the indices of the others hold.
             for (size_t k = 2; k < 5; ++k)
             {
                 EXPECT_TRUE(t.layers[k].shapeDeltas.empty());
                 EXPECT_TRUE(t.layers[k].colorDeltas.empty());
                 EXPECT_TRUE(t.layers[k].maskDeltas.empty());
             }
             EXPECT_EQ(t.recordingLayer, 1);
             // The base is taken from the current mesh of 9 points when a recording layer is
             // found.
             EXPECT_TRUE(sameBytes(t.recBasePositions, t.mesh().positions));
             EXPECT_EQ(t.recBaseMask.size(), 9u);
         }},
        {"Quick Grid values clamped; not a number takes the default",
         {{1}, {{5, Bytes().tag(project::kTags[5]).i32(7).f32(1.7f).u8(0).f32(-0.3f).f32(kNaN).s}}},
         [](const Scene& s) {
             // The value 7 is capped at 4, coverage 1.7 at 1, and bevel -0.3 is raised to 0. The
             // chamfer is no number and gets its default 0.
             const SubTool& t = *s.tools[0];
             EXPECT_EQ(t.live.dozod, 4);
             EXPECT_EQ(t.live.dozodCoverage, 1.0f);
             EXPECT_EQ(t.live.dozodBevel, 0.0f);
             EXPECT_EQ(t.live.dozodChamfer, 0.0f);
             EXPECT_EQ(t.live.dozodConstant, 0);
         }},
        {"crease level 0 reads as 1; a crease array one too long is dropped",
         {{2, 1},
          {{6, Bytes().tag(project::kTags[6]).i32(0).i32(2).arr(std::vector<uint8_t>{3}).arr(std::vector<uint8_t>(5, 1))
                   .i32(40).i32(1).arr(std::vector<uint8_t>{1}).s}}},
         [](const Scene& s) {
             // Level 0 has one face and level 1 has four, so the array of five is dropped and the
             // one before it kept. The crease level is held within 1 to 15: 0 reads as 1 and 40 as
             // 15.
             EXPECT_EQ(s.tools[0]->creaseLevel, 1);
             EXPECT_EQ(s.tools[0]->levels[0].creases, std::vector<uint8_t>{3});
             EXPECT_TRUE(s.tools[0]->levels[1].creases.empty());
             EXPECT_EQ(s.tools[1]->creaseLevel, 15);
             EXPECT_EQ(s.tools[1]->levels[0].creases, std::vector<uint8_t>{1});
         }},
        {"frozen mesh with a corner equal to its point count abandons",
         {{1},
          {{7, Bytes().tag(project::kTags[7]).i32(2).arr(tri).u64(0).u64(0).arr(std::vector<Face>{{0, 1, 3, -1}})
                   .u64(0).arr(tri).s}}},
         [](const Scene& s) {
             // The three points are 0 to 2, so corner 3 is one past the end.
             EXPECT_EQ(s.tools[0]->frozenLevels, 0);
             EXPECT_TRUE(s.tools[0]->frozen.faces.empty());
         }},
        {"frozen mesh taken, its negative fourth corner read as -1",
         {{1},
          {{7, Bytes().tag(project::kTags[7]).i32(2).arr(tri).u64(0).u64(0).arr(std::vector<Face>{{0, 1, 2, -9}})
                   .u64(0).arr(tri).s}}},
         [](const Scene& s) {
             // Any negative fourth corner becomes -1, so later code has one mark for a triangle.
             // Colours were stored empty and are filled up to one per point.
             const SubTool& t = *s.tools[0];
             EXPECT_EQ(t.frozenLevels, 2);
             ASSERT_EQ(t.frozen.faces.size(), 1u);
             EXPECT_EQ(t.frozen.faces[0][3], -1);
             EXPECT_EQ(t.frozen.colors.size(), 3u);
             EXPECT_EQ(t.frozenBase.size(), 3u);
             EXPECT_TRUE(hasPicture(t));
         }},
        {"frozen count outside 1..63 reads nothing more",
         {{1}, {{7, Bytes().tag(project::kTags[7]).i32(64).s}}},
         [](const Scene& s) {
             // The section ends right after the number 64. Had the reader asked for mesh arrays,
             // it would have run into the next tag and lost the picture.
             EXPECT_EQ(s.tools[0]->frozenLevels, 0);
             EXPECT_TRUE(hasPicture(*s.tools[0]));
         }},
        {"9 array stages abandon the array section",
         {{1}, {{8, section(8, {arrayRec(1, 9, 0)})}}},
         [](const Scene& s) {
             // All nine stages are present, so it is their number that makes the reader give up.
             EXPECT_TRUE(s.tools[0]->array.stages.empty());
             EXPECT_FALSE(hasPicture(*s.tools[0]));
         }},
        {"array on with no stages stays off",
         {{1}, {{8, section(8, {arrayRec(1, 0, 3)})}}},
         [](const Scene& s) {
             // Only the switch and the selection are corrected; the position lock from the same
             // record is kept.
             EXPECT_FALSE(s.tools[0]->array.on);
             EXPECT_EQ(s.tools[0]->array.selected, 0);
             EXPECT_TRUE(s.tools[0]->array.lockPosition);
         }},
        {"stage repeat and selection clamped",
         {{1, 1, 1}, {{8, section(8, {arrayRec(1, 3, 7, 0), arrayRec(1, 1, -4, 5000)}, 3)}}},
         [](const Scene& s) {
             // A repeat is held within 1 to 2000: 0 reads as 1 and 5000 as 2000. With three stages
             // the selection 7 becomes 2, and -4 becomes 0. The third subtool has a default
             // record.
             EXPECT_EQ(s.tools[0]->array.stages[0].repeat, 1);
             EXPECT_EQ(s.tools[0]->array.selected, 2);
             EXPECT_TRUE(s.tools[0]->array.on);
             EXPECT_EQ(s.tools[1]->array.stages[0].repeat, 2000);
             EXPECT_EQ(s.tools[1]->array.selected, 0);
             EXPECT_EQ(s.tools[0]->array.stages[0].offset.x, 1.0f);
         }},
        {"scatter part corner equal to its point count abandons",
         {{1},
          {{9, section(9, {Bytes().u8(1).u8(0).i32(1).i32(0).s +
                           scatterItemRec(tri, tri, {{0, 1, 3, -1}}, {1}, 1, 0, 0)})}}},
         [](const Scene& s) { EXPECT_TRUE(s.tools[0]->scatterItems.empty()); }},
        {"scatter item clamps; colours of the wrong count and stray placement flags dropped",
         {{1},
          {{9, section(9, {Bytes().u8(0).u8(1).i32(2).i32(9).s +
                           scatterItemRec(ten, std::vector<vec3>(9, vec3(0, 0, 0)), {{0, 1, 2, -4}, {3, 4, 5, 6}},
                                          {1}, 0, 9, -1) +
                           scatterItemRec(tri, tri, {{0, 1, 2, -1}}, {1, 0}, 17, -2, 8)})}}},
         [](const Scene& s) {
             // The first item tests one end of each range and the second the other: tile 0 and 17
             // give 1 and 16, pattern 9 and -2 give 3 and 0, align -1 and 8 give 0 and 6. The
             // selected item 9 becomes the last, 1.
             const SubTool& t = *s.tools[0];
             ASSERT_EQ(t.scatterItems.size(), 2u);
             const ScatterItem &a = t.scatterItems[0], &b = t.scatterItems[1];
             EXPECT_EQ(a.tileH, 1);
             EXPECT_EQ(a.pattern, 3);
             EXPECT_EQ(a.align, 0);
             EXPECT_EQ(a.part.faces[0][3], -1);
             // Nine black colours came for ten points. They are replaced as a whole by white and
             // not padded.
             ASSERT_EQ(a.part.colors.size(), 10u);
             EXPECT_TRUE(sameVec(a.part.colors[0], vec3(1, 1, 1)));
             EXPECT_TRUE(a.part.hasBVH());
             EXPECT_EQ(a.part.name, "Mesh");
             EXPECT_EQ(a.name, "Part");
             EXPECT_EQ(a.placement, std::vector<uint8_t>{1});  // one face on the square
             // Two flags came for a mesh with one face, so the whole placement is dropped.
             EXPECT_TRUE(b.placement.empty());
             EXPECT_EQ(b.tileV, 16);
             EXPECT_EQ(b.pattern, 0);
             EXPECT_EQ(b.align, 6);
             EXPECT_EQ(t.scatterItem, 1);
             EXPECT_EQ(t.scatterShown, 0);
             EXPECT_EQ(t.scatterSolo, 1);
         }},
        {"a ball whose parent is itself abandons the figure section",
         {{1, 1},
          {{10, section(10, {figureRec(1, {{{0, 0, 0}, 1, -1}, {{1, 0, 0}, 1, 1}}), figureRec(1, three)}, 2)}}},
         [](const Scene& s) {
             // The second record is valid, yet its subtool is no figure either, because the reader
             // gave up at the first.
             EXPECT_FALSE(s.tools[0]->ballFigure.isFigure);
             EXPECT_FALSE(s.tools[1]->ballFigure.isFigure);
         }},
        {"figure byte 0 with balls leaves a plain subtool; the next record reads",
         {{1, 1}, {{10, section(10, {figureRec(0, three), figureRec(1, three, 50, 8, 100)}, 2)}}},
         [](const Scene& s) {
             // The balls of the plain subtool are read and thrown away, which keeps the reader in
             // step for the second record. There the density 50 is capped at 32, while resolution
             // 8 and polygon count 100 are raised to 16 and 200.
             EXPECT_FALSE(s.tools[0]->ballFigure.isFigure);
             EXPECT_TRUE(s.tools[0]->ballFigure.balls.empty());
             const MorvSub& f = s.tools[1]->ballFigure;
             EXPECT_TRUE(f.isFigure);
             EXPECT_EQ(f.balls.size(), 3u);
             EXPECT_EQ(f.displayDensity, 32);
             EXPECT_EQ(f.unifiedResolution, 16);
             EXPECT_EQ(f.adaptivePolygons, 200);
             EXPECT_TRUE(sameVec(f.ballColor, vec3(1, 0, 0)));
         }},
        {"2000 balls are taken",
         {{1}, {{10, section(10, {figureRec(1, chain(2000))})}}},
         [](const Scene& s) { EXPECT_EQ(s.tools[0]->ballFigure.balls.size(), 2000u); }},
        {"2001 balls abandon",
         {{1}, {{10, section(10, {figureRec(1, chain(2001))})}}},
         [](const Scene& s) {
             // One ball above the limit that the case before just reaches; the sections behind are
             // lost too.
             EXPECT_FALSE(s.tools[0]->ballFigure.isFigure);
             EXPECT_FALSE(hasPicture(*s.tools[0]));
         }},
        {"groom layout not matching the points is dropped silently",
         {{1}, {{11, Bytes().tag(project::kTags[11]).i32(2).i32(2).i32(1).i32(1).arr(tri).s}}},
         [](const Scene& s) {
             // The layout asks for 1 x (2 x 2 + 1) = 5 points and the square has 4. The record was
             // read to its end, so the picture is still found.
             EXPECT_EQ(s.tools[0]->groom.strands, 0u);
             EXPECT_TRUE(s.tools[0]->groom.rest.empty());
             EXPECT_TRUE(hasPicture(*s.tools[0]));
         }},
        {"groom layout matching the points is taken",
         {{1}, {{11, Bytes().tag(project::kTags[11]).i32(2).i32(2).i32(0).i32(1).arr(tri).s}}},
         [](const Scene& s) {
             EXPECT_EQ(s.tools[0]->groom.strands, 1u);  // 1 x (2 x 2 + 0) = the square's 4 points
             EXPECT_EQ(s.tools[0]->groom.rest.size(), 3u);
         }},
        {"sketch binding one entry short is dropped, the balls kept; settings clamped",
         {{1},
          {{10, section(10, {figureRec(1, three)})},
           {12, section(12, {sketchRec(chain(2), {0}, {1}, {vec3()}, 9.0f, kNaN)})}}},
         [](const Scene& s) {
             // Two sketch balls came with one link, one blend and one offset, so all of the
             // binding goes. The distance 9 is capped at 2, and the NaN becomes 1.
             const MorvSub& f = s.tools[0]->ballFigure;
             EXPECT_EQ(f.sketchBalls.size(), 2u);
             EXPECT_TRUE(f.sketchLinks.empty());
             EXPECT_TRUE(f.sketchBlend.empty());
             EXPECT_EQ(f.sketchMinDist, 2.0f);
             EXPECT_EQ(f.sketchSoft, 1.0f);
             EXPECT_TRUE(hasPicture(*s.tools[0]));
         }},
        {"sketch binding to a ball the figure lacks is dropped",
         {{1},
          {{10, section(10, {figureRec(1, three)})},
           {12, section(12, {sketchRec(chain(2), {0, 3}, {1, 1}, {vec3(), vec3()})})}}},
         [](const Scene& s) {
             // The figure has balls 0 to 2, so the link 3 points past them. The sketch balls do
             // not depend on the links and stay.
             EXPECT_EQ(s.tools[0]->ballFigure.sketchBalls.size(), 2u);
             EXPECT_TRUE(s.tools[0]->ballFigure.sketchLinks.empty());
         }},
        {"sketch and topology of a plain subtool are dropped",
         {{1, 1},
          {{10, section(10, {figureRec(0, {}), figureRec(1, three)}, 2)},
           {12, section(12, {sketchRec(chain(2), {}, {}, {}), sketchRec(chain(1), {-1}, {0.5f}, {vec3()})}, 2)},
           {13, section(13, {topoRec(tri, {{{0, 1}}}), topoRec(tri, {{{1, 2}}}, kNaN)}, 2)}}},
         [](const Scene& s) {
             // Sketch and topology hang on the figure, so the first subtool loses both although
             // its records are well formed. They are still read through, or the second subtool's
             // records would not be found.
             EXPECT_TRUE(s.tools[0]->ballFigure.sketchBalls.empty());
             EXPECT_TRUE(s.tools[0]->ballFigure.topoPoints.empty());
             const MorvSub& f = s.tools[1]->ballFigure;
             // A link of -1 is accepted and keeps the binding, unlike an index past the figure's
             // balls.
             EXPECT_EQ(f.sketchLinks, std::vector<int32_t>{-1});
             EXPECT_EQ(f.topoEdges.size(), 1u);
             // The out-of-range settings written by topoRec() come back as the nearest limits; the
             // smoothing given as NaN takes its default 0.2.
             EXPECT_EQ(f.topoPresubdiv, 4);
             EXPECT_EQ(f.topoMaxStrip, 3);
             EXPECT_FALSE(f.topoProject);
             EXPECT_EQ(f.topoSmooth, 0.2f);
             EXPECT_EQ(f.topoThickness, 0.5f);
             EXPECT_EQ(f.topoStrength, 1.0f);
             EXPECT_EQ(f.topoRange, 0.0f);
         }},
        {"an edge (3, -1) abandons the topology section",
         {{1}, {{10, section(10, {figureRec(1, three)})}, {13, section(13, {topoRec(tri, {{{3, -1}}})})}}},
         [](const Scene& s) {
             // Giving up on this section does not undo the figure read from an earlier one.
             EXPECT_TRUE(s.tools[0]->ballFigure.topoPoints.empty());
             EXPECT_TRUE(s.tools[0]->ballFigure.isFigure);
         }},
        {"a topology with a point that is not finite is dropped; the next figure keeps its own",
         {{1, 1},
          {{10, section(10, {figureRec(1, three), figureRec(1, three)}, 2)},
           {13, section(13, {topoRec({tri[0], vec3(kNaN, 0, 0), tri[2]}, {{{0, 1}}}), topoRec(tri, {{{1, 2}}})}, 2)}}},
         [](const Scene& s) {
             // A point that is not finite costs only this subtool its topology, points and edges
             // together. A bad edge index, as in the case before, ends the reading of the section.
             EXPECT_TRUE(s.tools[0]->ballFigure.topoPoints.empty());
             EXPECT_TRUE(s.tools[0]->ballFigure.topoEdges.empty());
             EXPECT_EQ(s.tools[1]->ballFigure.topoPoints.size(), 3u);
             EXPECT_EQ(s.tools[1]->ballFigure.topoEdges.size(), 1u);
         }},
        {"20001 topology points abandon",
         {{1},
          {{10, section(10, {figureRec(1, three)})},
           {13, section(13, {topoRec(std::vector<vec3>(20001), {})})}}},
         [](const Scene& s) {
             // The number itself is refused, and the picture behind it is lost with the rest of
             // the section.
             EXPECT_TRUE(s.tools[0]->ballFigure.topoPoints.empty());
             EXPECT_FALSE(hasPicture(*s.tools[0]));
         }},
        {"65 UV levels abandon",
         {{1}, {{14, Bytes().tag(project::kTags[14]).i32(65).arr(std::vector<FaceUV>(1)).s}}},
         [](const Scene& s) {
             // The level count is checked before any UV array is taken, so the valid first array
             // is not used either.
             EXPECT_TRUE(s.tools[0]->levels[0].uvs.empty());
             EXPECT_FALSE(hasPicture(*s.tools[0]));
         }},
        {"UV records past the level count are read and dropped",
         {{1},
          {{14, Bytes().tag(project::kTags[14]).i32(2).arr(std::vector<FaceUV>(1)).arr(std::vector<FaceUV>(1)).s}}},
         [](const Scene& s) {
             // The subtool has one level and the file brings two arrays. The second must be read
             // through, or the picture behind it would not be found.
             EXPECT_EQ(s.tools[0]->levels[0].uvs.size(), 1u);
             EXPECT_TRUE(hasPicture(*s.tools[0]));
         }},
        {"pictures: 8192 wide taken, 8193 wide or a byte short kept out",
         {{1, 1, 1}, {{15, section(15, {picture(8192, 1, 8192 * 3), picture(8193, 1, 8193 * 3), picture(2, 2, 11)}, 3)}}},
         [](const Scene& s) {
             // The second picture is one pixel too wide and the third has 11 of its 12 bytes. Each
             // is left out alone, and a rejected one also keeps width 0.
             const TexMap& x = s.tools[0]->texMap;
             EXPECT_EQ(x.width, 8192);
             EXPECT_TRUE(x.on);
             EXPECT_FALSE(x.transparent);
             EXPECT_FALSE(hasPicture(*s.tools[1]));
             EXPECT_EQ(s.tools[1]->texMap.width, 0);
             EXPECT_FALSE(hasPicture(*s.tools[2]));
         }},
    };
    // The last sections of most cases: a picture on the first subtool, so a
    // case can tell whether reading got that far.
    for (Case& c : cases)
        if (!c.doc.sections.count(15) && c.doc.levels.size() == 1)
            c.doc.sections[15] = kPicture;

    TempDir dir;
    // One scene for all cases, so each load must also clear what the case before left behind;
    // otherwise the checks for default values would fail.
    Scene s;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.dskvo");
        writeAll(path, c.doc.bytes());
        std::string err;
        // A bad section never refuses the file here. Each case has a sound subtool block, so it
        // must load and differ only in what the sections brought.
        ASSERT_TRUE(s.loadProject(path, err)) << err;
        ASSERT_EQ(s.tools.size(), c.doc.levels.size());
        c.check(s);
    }
}

TEST(ProjectRead, CurrentLevelAndActiveIndexClamped)
{
    struct Case
    {
        // The first three numbers are written to the file, the last three are expected after
        // loading.
        int32_t first, second, active;
        int32_t wantFirst, wantSecond, wantActive;
    };
    // Levels and active index both allow 0 and 1 here. In the first row -2 becomes 0, 9 becomes 1
    // and the active index 5 becomes 1; in the second the active index -1 becomes 0. The last row
    // is valid and must stay unchanged.
    const Case cases[] = {{-2, 9, 5, 0, 1, 1}, {1, 0, -1, 1, 0, 0}, {0, 1, 0, 0, 1, 0}};
    TempDir dir;
    for (const Case& c : cases)
    {
        Bytes b;
        b.header(2, c.active);
        // The file ends after the two subtools, so the clamping cannot depend on any section.
        b.s += toolTwo("A", c.first) + toolTwo("B", c.second);
        const std::string path = dir.file("levels.dskvo");
        writeAll(path, b.s);
        Scene s;
        std::string err;
        ASSERT_TRUE(s.loadProject(path, err)) << err;
        EXPECT_EQ(s.tools[0]->level, c.wantFirst);
        EXPECT_EQ(s.tools[1]->level, c.wantSecond);
        EXPECT_EQ(s.active, c.wantActive);
        // After loading, the search tree exists on the current level only. It has to follow the
        // clamped level and not the number in the file.
        for (const auto& t : s.tools)
            for (size_t l = 0; l < 2; ++l)
                EXPECT_EQ(t->levels[l].hasBVH(), int(l) == t->level);
    }
}

}  // namespace
