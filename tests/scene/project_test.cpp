// Saving projects: round trip, byte layout, refusals and failed saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "tests/scene/project_fixtures.h"

using namespace projtest;

namespace {

std::string saved(Scene& s, const std::string& path)
{
    std::string err;
    EXPECT_TRUE(s.saveProject(path, err)) << err;
    return readAll(path);
}

TEST(Project, RoundTripKeepsEveryStoredField)
{
    TempDir dir;
    Scene a;
    fillScene(a);
    a.snapshotList("Something");
    const std::string p1 = dir.file("one.dskvo"), p2 = dir.file("two.dskvo");
    const std::string first = saved(a, p1);
    EXPECT_EQ(a.projectPath, p1);
    EXPECT_EQ(a.modified, 0);

    Scene b;
    b.snapshotList("Older");
    b.redoStack.push_back(std::make_unique<UndoStep>());
    b.modified = 1;
    std::string err;
    const int stamp = Scene::nextStamp();
    ASSERT_TRUE(b.loadProject(p1, err)) << err;
    EXPECT_TRUE(err.empty());
    EXPECT_TRUE(b.undoStack.empty());
    EXPECT_TRUE(b.redoStack.empty());
    EXPECT_EQ(b.modified, 0);
    EXPECT_EQ(b.projectPath, p1);
    EXPECT_EQ(b.active, 1);
    ASSERT_EQ(b.tools.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const SubTool& t = *b.tools[i];
        expectStoredEqual(*a.tools[i], t);
        // Only the current level is built; every level takes the subtool's name.
        for (size_t l = 0; l < t.levels.size(); ++l)
        {
            EXPECT_EQ(t.levels[l].name, t.name);
            EXPECT_EQ(t.levels[l].adjacencyCurrent() && t.levels[l].hasBVH(), int(l) == t.level);
        }
        EXPECT_EQ(t.refreshAll, 1);
        EXPECT_GT(t.uvStamp, stamp);
    }
    // The picture and its UV stamp come from the program-wide stamp.
    EXPECT_GT(b.tools[0]->texMap.stamp, stamp);
    EXPECT_NE(b.tools[0]->texMap.stamp, b.tools[0]->uvStamp);
    EXPECT_EQ(b.tools[1]->texMap.stamp, 0);
    // Scatter parts are built as they are read.
    EXPECT_TRUE(b.tools[0]->scatterItems[0].part.hasBVH());

    EXPECT_EQ(saved(b, p2), first);
}

TEST(Project, SavingWhileRecordingStoresTheRecordedChange)
{
    TempDir dir;
    Scene a;
    fillScene(a);
    SubTool& t = *a.tools[0];
    const vec3 before = t.layers[0].shapeDeltas[4];
    t.mesh().positions[4].z += 0.25f;
    const std::string path = dir.file("rec.dskvo");
    saved(a, path);
    EXPECT_FLOAT_EQ(t.layers[0].shapeDeltas[4].z, before.z + 0.25f);

    Scene b;
    std::string err;
    ASSERT_TRUE(b.loadProject(path, err)) << err;
    const SubTool& r = *b.tools[0];
    EXPECT_EQ(r.recordingLayer, 0);
    EXPECT_FLOAT_EQ(r.layers[0].shapeDeltas[4].z, before.z + 0.25f);
    // Recording goes on from the loaded level.
    EXPECT_TRUE(sameBytes(r.recBasePositions, r.mesh().positions));
    EXPECT_TRUE(sameBytes(r.recBaseColors, r.mesh().colors));
}

TEST(Project, ByteLayoutOfOneLevelSubtool)
{
    TempDir dir;
    Mesh m;
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    m.addFace(0, 1, 2, -1, 5 | kHiddenBit);
    m.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.mask = {0, 0.5f, 1};
    m.creases = {6};
    m.uvs = {FaceUV{{{0, 0}, {1, 0}, {0, 1}, {0, 0}}}};
    m.name = "Tri\xc3\xa9";
    Scene s;
    s.reset(m);
    SubTool& t = *s.tools[0];
    ArrayStage st;
    st.repeat = 3;
    st.offset = {1, 2, 3};
    st.chain = true;
    st.patternOn = 4;
    t.array.stages = {st};
    t.array.on = true;
    t.contacts[1] = {true, {1, 1, 1}, {2, 2, 2}, 0, 1, -1};

    Bytes want;
    want.header(1, 0);
    want.str("Tri\xc3\xa9").u8(1).i32(0).i32(1);
    want.arr(m.positions).arr(m.colors).arr(m.mask).arr(m.faces).arr(m.groups);
    const size_t blockEnd = want.s.size();
    EXPECT_EQ(blockEnd, 16u + 8 + 5 + 1 + 4 + 4 + (8 + 36) * 2 + (8 + 12) + (8 + 16) + (8 + 4));
    for (int k = 0; k < 16; ++k)
    {
        want.tag(project::kTags[k]);
        if (k == 2)
        {
            for (int c = 0; c < 3; ++c)
                if (c == 1)
                    want.u8(1).v3({1, 1, 1}).v3({2, 2, 2}).i32(0).i32(1).i32(-1);
                else
                    want.u8(0).v3({}).v3({}).i32(-1).i32(-1).i32(-1);
            want.f32(1).i32(0);
        }
        else if (k == 6)
            want.i32(15).i32(1).u64(1).u8(6);
        else if (k == 8)
        {
            want.u8(1).u8(0).u8(0).i32(1).i32(0);
            const size_t at = want.s.size();
            want.i32(3).v3({1, 2, 3}).v3({1, 1, 1}).v3({}).v3({}).u8(1).u8(0).i32(0).i32(0).i32(4).i32(0);
            EXPECT_EQ(want.s.size() - at, 70u);  // one stage
        }
        else if (k == 14)
            want.i32(1).arr(m.uvs);
        else
            want.s += defaultRecord(k, 1);
    }
    // The levels record of a one-level subtool is 15 bytes.
    EXPECT_EQ(defaultRecord(0, 1).size(), 15u);

    const std::string path = dir.file("layout.dskvo");
    const std::string got = saved(s, path);
    ASSERT_EQ(got.size(), want.s.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want.s[i]) << "first difference at byte " << i;
}

// What the reader would abandon is written in its empty form, so every later
// section still reads: here the picture in the last section.
TEST(Project, WriterNeverWritesWhatTheReaderAbandons)
{
    TempDir dir;
    Scene s;
    s.reset(plain(testmesh::grid(2)));
    s.add(plain(testmesh::cube()));
    SubTool& t = *s.tools[0];
    t.array.on = true;
    t.array.stages.assign(9, ArrayStage());
    t.scatterItems.assign(17, ScatterItem());
    t.layers.assign(1000, SculptLayer());
    t.selectedLayer = 3;
    t.frozen = plain(testmesh::grid(1));
    t.frozenLevels = 70;
    t.ballFigure.isFigure = true;
    t.ballFigure.balls = {{{0, 0, 0}, 1, -1}, {{1, 0, 0}, 1, 1}};  // parent is itself
    t.ballFigure.sketchBalls = {{{0, 0, 0}, 0, -1}};            // radius 0
    t.ballFigure.topoPoints = {{0, 0, 0}, {1, 0, 0}};
    t.ballFigure.topoNormals = {{0, 0, 1}, {0, 0, 1}};
    t.ballFigure.topoEdges = {{{0, 2}}};
    SubTool& u = *s.tools[1];
    ScatterItem bad;
    bad.part = plain(testmesh::cube());
    bad.part.faces[0][1] = 8;
    bad.name = "Bad";
    u.scatterItems = {bad};
    u.texMap.width = u.texMap.height = 2;
    u.texMap.pixels = std::make_shared<std::vector<uint8_t>>(12, uint8_t(9));
    const std::string path = dir.file("forms.dskvo");
    saved(s, path);

    Scene r;
    std::string err;
    ASSERT_TRUE(r.loadProject(path, err)) << err;
    const SubTool &a = *r.tools[0], &b = *r.tools[1];
    EXPECT_FALSE(a.array.on);
    EXPECT_TRUE(a.array.stages.empty());
    EXPECT_TRUE(a.scatterItems.empty());
    EXPECT_TRUE(a.layers.empty());
    EXPECT_EQ(a.selectedLayer, -1);
    EXPECT_EQ(a.frozenLevels, 0);
    EXPECT_FALSE(a.ballFigure.isFigure);
    ASSERT_EQ(b.scatterItems.size(), 1u);
    EXPECT_EQ(b.scatterItems[0].name, "Bad");
    EXPECT_TRUE(b.scatterItems[0].part.positions.empty());
    ASSERT_TRUE(b.texMap.pixels);
    EXPECT_EQ(*b.texMap.pixels, std::vector<uint8_t>(12, 9));
}

// A subtool block the reader would call damaged is refused before anything
// is written.
TEST(Project, SaveRefusesBlocksTheReaderWouldRefuse)
{
    struct Case
    {
        const char* name;
        void (*spoil)(Scene&);
        const char* says;
    };
    const Case cases[] = {
        {"no levels", [](Scene& s) { s.tools[0]->levels.clear(); }, "subtool \"Mesh\" has no levels"},
        {"64 levels", [](Scene& s) { s.tools[0]->levels.resize(64); },
         "subtool \"Mesh\" has 64 levels; a project holds at most 63"},
        {"corner past the points", [](Scene& s) { s.tools[0]->levels[0].faces[1][2] = 9; },
         "subtool \"Mesh\" level 1 has a face with a corner outside its 9 points"},
        {"negative corner", [](Scene& s) { s.tools[0]->levels[0].faces[0][0] = -1; },
         "subtool \"Mesh\" level 1 has a face with a corner outside its 9 points"},
        {"empty slot", [](Scene& s) { s.tools.push_back(nullptr); }, "subtool slot 2 is empty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Scene s;
        s.reset(plain(testmesh::grid(2)));
        s.projectPath = "/old.dskvo";
        s.modified = 1;
        c.spoil(s);
        const std::string path = dir.file("x.dskvo");
        std::string err;
        EXPECT_FALSE(s.saveProject(path, err));
        EXPECT_EQ(err, "Could not write " + path + ": " + c.says);
        EXPECT_EQ(dir.entries(), 0u);
        EXPECT_EQ(s.projectPath, "/old.dskvo");
        EXPECT_EQ(s.modified, 1);
        if (!s.tools.back())
            s.tools.pop_back();
    }
}

TEST(Project, FailedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("keep.dskvo");
    Scene small;
    small.reset(plain(testmesh::grid(1)));
    const std::string old = saved(small, path);

    Scene s;
    Mesh big = testmesh::grid(300);  // about 2.5 MB of level data
    paint(big, 0.5f);
    s.reset(std::move(big));
    s.projectPath = "/elsewhere.dskvo";
    s.modified = 1;

    // Writing stops at a file size limit, part way through the levels.
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = was;
    lim.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    std::string err;
    const bool ok = s.saveProject(path, err);
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Could not write all of " + path + " (is the disk full?)");
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(dir.entries(), 1u);  // no temporary file left
    EXPECT_EQ(s.projectPath, "/elsewhere.dskvo");
    EXPECT_EQ(s.modified, 1);

    // Without the limit the same scene saves.
    EXPECT_TRUE(s.saveProject(path, err)) << err;
    EXPECT_EQ(s.projectPath, path);
}

TEST(Project, SaveThatCannotStartOrFinish)
{
    TempDir dir;
    Scene s;
    s.modified = 1;
    std::string err;
    const std::string missing = dir.file("no/such/folder/x.dskvo");
    EXPECT_FALSE(s.saveProject(missing, err));
    EXPECT_EQ(err, "Could not write " + missing);

    // The target is a folder that holds something: the rename fails.
    const std::string folder = dir.file("taken.dskvo");
    std::filesystem::create_directories(folder + "/inside");
    EXPECT_FALSE(s.saveProject(folder, err));
    EXPECT_EQ(err, "Could not write " + folder);
    EXPECT_EQ(dir.entries(), 1u);
    EXPECT_TRUE(s.projectPath.empty());
    EXPECT_EQ(s.modified, 1);
}

}  // namespace
