// Shared pieces of the project file tests: a byte builder for hand-made files,
// file helpers, a scene whose every stored field holds non-default data, and
// the comparison of everything a project stores.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "scene/project.h"
#include "scene/scene.h"
#include "tests/test_meshes.h"

namespace projtest {

// Little-endian bytes of a hand-made file, in the project file's encodings.
struct Bytes
{
    // Every builder below appends here and returns the object, so the order of a chained call is
    // the order of the bytes in the file. Tests also append ready-made pieces to it directly.
    std::string s;

    // Copies the bytes just as they lie in memory, with no swapping. The number builders therefore
    // give little-endian files because the machine running the tests is little-endian.
    Bytes& raw(const void* p, size_t n)
    {
        s.append(static_cast<const char*>(p), n);
        return *this;
    }
    Bytes& u8(uint8_t v) { return raw(&v, 1); }
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& u64(uint64_t v) { return raw(&v, 8); }
    // Writes three separate floats, 12 bytes, whatever the layout of the vector type.
    Bytes& v3(vec3 v) { return f32(v.x).f32(v.y).f32(v.z); }
    // A string is a 64-bit byte count followed by its characters without a terminator: str("T")
    // adds 8 + 1 = 9 bytes.
    Bytes& str(const std::string& t) { return u64(t.size()).raw(t.data(), t.size()); }
    // Takes exactly 8 characters and does not look for a terminator, so the argument must have at
    // least 8 readable bytes.
    Bytes& tag(const char* t) { return raw(t, 8); }
    template <class T>
    Bytes& arr(const std::vector<T>& v)
    {
        // The count is in elements but the copied length is in bytes: four floats give the count 4
        // and then 16 bytes. The elements are copied as raw memory, so T must be a plain type
        // without pointers or padding.
        return u64(v.size()).raw(v.data(), v.size() * sizeof(T));
    }
    // Sixteen bytes: the magic, the subtool count and the active index. The count is written as
    // given and not checked against what follows, which lets a test announce subtools that the
    // file does not hold.
    Bytes& header(uint32_t count, int32_t active = 0) { return raw(project::kMagic, 8).u32(count).i32(active); }
    // A subtool record of one level: points, no colours or mask, faces, no face words.
    Bytes& tool1(const std::string& name, const std::vector<vec3>& pts, const std::vector<Face>& faces)
    {
        // After the name and one byte come the current level, 0, and the level count, 1.
        str(name).u8(1).i32(0).i32(1);
        // An empty array still takes its 8-byte zero count. If one were left out, the reader would
        // take the next array's count for it and everything after would shift.
        return arr(pts).u64(0).u64(0).arr(faces).u64(0);
    }
};

// Default record of section k (0-based, file order) for a subtool of L levels,
// written out from the layout tables.
inline std::string defaultRecord(int k, int L)
{
    // The record comes without its section tag. A section has one tag followed by one record per
    // subtool, so the caller writes the tag once and then calls this for each subtool.
    Bytes b;
    // Records carry no length of their own, so the width of each field matters as much as its
    // value: one byte too many or too few moves every later section.
    switch (k)
    {
    // Each level has two bytes, the smooth flag and a flag telling whether stored detail follows.
    // With L = 2 the record is 4 + 2 x 2 + 5 + 4 = 17 bytes.
    case 0:
        b.i32(L);
        for (int l = 0; l < L; ++l)
            b.u8(1).u8(0);
        // Live subdivision is off with the counts 2 and 0, then the second feature is off with
        // kind 0 and size 1.
        b.u8(0).u8(2).u8(0).u8(0).u8(0).f32(1);
        break;
    // Level -1 stands for no morph target, and then no point array follows, not even a zero count.
    case 1: b.i32(-1); break;
    case 2:
        // The three contact slots are written even when unused. Each takes 1 + 12 + 12 + 3 x 4 =
        // 37 bytes, and the strength 1 and the HD level count 0 close the record.
        for (int c = 0; c < 3; ++c)
            b.u8(0).v3({}).v3({}).i32(-1).i32(-1).i32(-1);
        b.f32(1).i32(0);
        break;
    // No layers, and -1 for both the selected and the recording layer, since 0 would name a first
    // layer.
    case 3: b.i32(0).i32(-1).i32(-1); break;
    case 4: b.u64(0); break;
    case 5: b.i32(0).f32(1).u8(1).f32(0).f32(0); break;
    // The crease level defaults to 15. The level count is repeated here, followed by one empty
    // crease array for each level.
    case 6:
        b.i32(15).i32(L);
        for (int l = 0; l < L; ++l)
            b.u64(0);
        break;
    // A frozen level count of 0 ends the record; the mesh arrays follow only when something is
    // frozen.
    case 7: b.i32(0); break;
    case 8: b.u8(0).u8(0).u8(0).i32(0).i32(0); break;
    case 9: b.u8(1).u8(0).i32(0).i32(0); break;
    // A subtool that is no figure still writes the ball settings, so this record has the same
    // fields as that of a figure.
    case 10: b.u8(0).u64(0).i32(0).i32(14).i32(128).i32(6).i32(3000).v3({0.72f, 0.30f, 0.24f}); break;
    case 11: b.i32(0).i32(0).i32(0).i32(0).u64(0); break;
    case 12: b.u64(0).u64(0).u64(0).u64(0).u8(1).u8(0).f32(0.5f).f32(1); break;
    // The two switches among these settings are four-byte integers, while the sketch record above
    // stores its switches as single bytes.
    case 13: b.u64(0).u64(0).u64(0).i32(1).i32(4).i32(1).i32(1).f32(0.2f).f32(0).f32(1).f32(0.2f); break;
    case 14:
        b.i32(L);
        for (int l = 0; l < L; ++l)
            b.u64(0);
        break;
    case 15: b.i32(0).i32(0).i32(0).i32(0).i32(1).u64(0); break;
    // An index outside 0 to 15 yields an empty record.
    default: break;
    }
    return b.s;
}

// The unit square as one quad: 4 points.
inline std::vector<vec3> squarePoints() { return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}; }
// The four corners use each of the indices 0 to 3 once. A triangle would have a negative fourth
// corner instead.
inline std::vector<Face> squareFaces() { return {{0, 1, 2, 3}}; }

// Binary mode keeps the bytes unchanged. A file that cannot be opened yields an empty string, so a
// comparison of contents fails rather than the read itself.
inline std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces any earlier contents, which lets a loop reuse one path for many cases. The stream
// closes on return, so the bytes are flushed before the caller loads the file.
inline void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// A fresh folder for one test, removed with the fixture.
struct TempDir
{
    std::string path;
    TempDir()
    {
        // The test framework gives no current test outside a running one, so this type has to be
        // created inside a test and not as a global.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id together with the suite and test names keeps tests apart that run at the
        // same time.
        path = ::testing::TempDir() + "dskvo_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" +
               info->name();
        // Clears what an aborted run with the same process id may have left, since entries() would
        // count those files too.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    // Runs also when a fatal assertion leaves the test early.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Counts the direct contents only; a subfolder is one entry and is not searched.
    size_t entries() const
    {
        return size_t(std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator()));
    }
};

// Compares bits and not values: a NaN equals the same NaN, while 0 and -0 differ. The empty check
// comes before memcmp because data() of an empty vector may be null. T must have no padding, whose
// bytes could differ by chance.
template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Exact like sameBytes, with no tolerance: a stored vector has to return bit for bit.
inline bool sameVec(vec3 a, vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Works on a copy, so the mesh passed in stays as it was.
inline Mesh plain(Mesh m)
{
    m.ensureAttributes();
    return m;
}

// Per-point colours and mask that differ from the defaults.
inline void paint(Mesh& m, float seed)
{
    // Has to come first, because the loops below index the colours, mask and groups by point and
    // face number.
    m.ensureAttributes();
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        // The steps 0.37 and 1.7 spread the values over 0 to 1. For seed 0 and point 3, f is 1.11,
        // which gives red 0.1 + 0.8 x 0.11 = 0.188 and mask 0.887.
        float f = float(i) * 0.37f + seed;
        m.colors[i] = vec3(0.1f + 0.8f * std::fmod(f, 1.0f), 0.5f, 0.25f);
        m.mask[i] = std::fmod(f * 1.7f, 1.0f);
    }
    // Groups cycle through 0, 1 and 2, and every fourth face also carries the hidden bit: face 4
    // is group 1 and hidden, face 5 is group 2 and shown.
    for (size_t f = 0; f < m.faces.size(); ++f)
        m.groups[f] = int(f % 3) | (f % 4 == 0 ? kHiddenBit : 0);
}

// The shift tells levels apart: with shift 1, corner 3 of face 2 gets (1.02, 0.75).
inline std::vector<FaceUV> uvsFor(const Mesh& m, float shift)
{
    std::vector<FaceUV> uv(m.faces.size());
    for (size_t f = 0; f < uv.size(); ++f)
        for (int k = 0; k < 4; ++k)
            uv[f][size_t(k)] = vec2(float(f) * 0.01f + shift, float(k) * 0.25f);
    return uv;
}

// One byte per face, cycling through the sixteen values of four bits: face 15 gets 15 and face 17
// gets 1.
inline std::vector<uint8_t> creasesFor(const Mesh& m)
{
    std::vector<uint8_t> c(m.faces.size());
    for (size_t f = 0; f < c.size(); ++f)
        c[f] = uint8_t(f % 16);
    return c;
}

// The size is also the paint seed, so parts of different sizes differ in colours as well as in
// points. The topology call comes last, when points and face words are final.
inline Mesh part(float size)
{
    Mesh m = testmesh::cube();
    for (vec3& p : m.positions)
        p = p * size;
    paint(m, size);
    m.topologyChanged();
    return m;
}

// The number k makes two items differ, so that swapped records show up: k = 0 gives tileV 4, seed
// 77 and no vertical flip, k = 1 gives tileV 5, seed 78 and the flip.
inline ScatterItem scatterItem(const char* name, size_t faces, int k)
{
    ScatterItem it;
    it.part = part(0.1f * float(k + 1));
    it.name = name;
    // One flag per face, set on the even ones. The count has to equal the faces of the mesh the
    // item sits on, because loading drops a placement of any other length.
    it.placement.assign(faces, 0);
    for (size_t f = 0; f < faces; f += 2)
        it.placement[f] = 1;
    it.mode = 2;
    it.constant = true;
    it.size = 1.5f + float(k);
    it.width = 0.5f;
    it.length = 2.5f;
    it.height = 0.75f;
    it.offset = vec3(0.1f, 0.2f, 0.3f);
    it.rotation = vec3(10, 20, 30);
    it.variation = 0.4f;
    it.flipH = true;
    it.flipV = k == 1;
    it.tileH = 3;
    it.tileV = 4 + k;
    it.pattern = 2;
    it.random = 12.5f;
    it.seed = 77 + k;
    it.align = 5;
    it.colorMode = 1;
    return it;
}

// Three subtools that between them fill every section with non-default data:
// "Body" (an n x n grid divided twice, current level 1, every per-level record and
// the level features), "Figure" (a ball figure with sketch and drawn topology)
// and "Strands" (a groom layout).
inline void fillScene(Scene& s, int gridSize = 3)
{
    // Tests that load the file thousands of times pass a grid size of 1 to keep it small.
    Mesh base = testmesh::grid(gridSize);
    base.name = "Body";
    paint(base, 0.0f);
    base.topologyChanged();
    s.reset(std::move(base));
    // Two divisions make three levels, and stepping down once leaves level 1 current, with a
    // coarser and a finer level around it.
    s.divide(true);
    s.divide(false);
    s.lower();

    SubTool& a = *s.tools[0];
    for (size_t l = 0; l < a.levels.size(); ++l)
    {
        // Each level gets its own seed and UV shift, so data read into the wrong level does not
        // compare equal.
        Mesh& m = a.levels[l];
        paint(m, float(l) * 0.1f);
        m.creases = creasesFor(m);
        m.uvs = uvsFor(m, float(l));
    }
    // Stored detail below the finest level, differing from the level itself.
    for (size_t l = 0; l + 1 < a.levels.size(); ++l)
    {
        // Without stored detail the reader fills this from the level itself, so an unchanged copy
        // could not show that the detail was really read. The finest level stores none.
        const Mesh& m = a.levels[l];
        a.levelSync[l] = {m.positions, m.colors, m.mask};
        a.levelSync[l].positions[2].z = 0.5f;
        a.levelSync[l].colors[1] = vec3(0, 0, 1);
    }
    a.levelSmooth = {1, 0, 1};
    a.live.on = 1;
    a.live.smooth = 3;
    a.live.flat = 1;
    a.micro.on = 1;
    a.micro.kind = 2;
    a.micro.size = 1.5f;
    // The current mesh is level 1. The morph target, the first layer and the scatter placements
    // below take their sizes from it, so their level numbers must stay in step with it.
    const Mesh& cur = a.mesh();
    a.morphLevel = 1;
    a.morphTarget = cur.positions;
    a.morphTarget[0].z = 2;
    // The last three numbers are the other subtool, the anchor and the neighbour. Subtools 1 and 2
    // are added further down; a reference to a missing one would be cleared on loading. Slot 1
    // stays unused between two used ones.
    a.contacts[0] = {true, {1, 2, 3}, {0.5f, 0.25f, 0.125f}, 1, 3, 2};
    a.contacts[2] = {true, {4, 5, 6}, {0, 1, 0}, 2, 0, -1};
    a.contactStrength = 0.5f;
    a.hdLevels = 2;

    SculptLayer rec;
    rec.name = "Skin";
    rec.intensity = 0.75f;
    rec.level = 1;
    // Each delta array needs one entry per point of the layer's level, or loading empties all
    // three.
    rec.shapeDeltas.assign(cur.positions.size(), vec3(0, 0, 0.01f));
    rec.colorDeltas.assign(cur.positions.size(), vec3(0.1f, 0, 0));
    rec.maskDeltas.assign(cur.positions.size(), 0.2f);
    SculptLayer mdd;
    mdd.name = "Cache";
    mdd.shown = false;
    mdd.level = 2;
    const size_t V2 = a.levels[2].positions.size();
    mdd.shapeDeltas.assign(V2, vec3(0.01f, 0, 0));
    mdd.colorDeltas.assign(V2, vec3());
    mdd.maskDeltas.assign(V2, 0.0f);
    // The frame array holds frame count times points, here 2 x V2 entries. The current frame 1.5
    // lies between two frames, which a reader rounding to whole frames would lose.
    mdd.mddFrameCount = 2;
    mdd.mddFrame = 1.5f;
    mdd.mddFrames.assign(2 * V2, vec3(0, 0.02f, 0));
    a.layers = {rec, mdd};
    a.selectedLayer = 1;
    a.recordingLayer = 0;
    // These arrays belong to the layer being recorded. expectStoredEqual does not compare them.
    a.recBasePositions = cur.positions;
    a.recBaseColors = cur.colors;
    a.recBaseMask = cur.mask;

    a.morvSubIds = {3, 7};
    a.live.dozod = 2;
    a.live.dozodCoverage = 0.5f;
    a.live.dozodConstant = 0;
    a.live.dozodBevel = 0.25f;
    a.live.dozodChamfer = 0.75f;
    a.creaseLevel = 4;
    // The frozen record holds points, colours, mask, faces and groups. The copy is stripped of the
    // rest, which could not come back from the file.
    a.frozen = a.levels[2];
    a.frozen.dropDerived();
    a.frozen.name = "Mesh";
    a.frozen.creases.clear();
    a.frozen.uvs.clear();
    a.frozen.normals.clear();
    a.frozen.light.clear();
    a.frozenLevels = 3;
    a.frozenBase = a.levels[0].positions;

    a.array.on = true;
    a.array.lockPosition = true;
    a.array.lockSize = false;
    ArrayStage st;
    st.repeat = 5;
    st.offset = vec3(1, 0, 0);
    st.scale = vec3(0.9f, 0.9f, 0.9f);
    st.rotate = vec3(0, 45, 0);
    st.pivot = vec3(0.5f, 0, 0);
    st.alignPath = true;
    st.patternStart = 1;
    st.patternLength = 3;
    st.patternOn = 2;
    st.patternOff = 1;
    st.chain = true;
    // A copy that differs in repeat and chain, so that exchanged stages are noticed.
    ArrayStage st2 = st;
    st2.repeat = 3;
    st2.chain = false;
    a.array.stages = {st, st2};
    a.array.selected = 1;

    a.scatterShown = 0;
    a.scatterSolo = 1;
    a.scatterItems = {scatterItem("Rivet", cur.faces.size(), 0), scatterItem("Bolt", cur.faces.size(), 1)};
    a.scatterItem = 1;

    // Width 4 times height 3 times three bytes per pixel makes 36. The fill i * 7 reaches 245 at
    // most, so each byte has its own value and a shifted read shows.
    auto pixels = std::make_shared<std::vector<uint8_t>>(4 * 3 * 3);
    for (size_t i = 0; i < pixels->size(); ++i)
        (*pixels)[i] = uint8_t(i * 7);
    a.texMap.width = 4;
    a.texMap.height = 3;
    a.texMap.pixels = pixels;
    a.texMap.on = true;
    a.texMap.transparent = true;
    a.texMap.antialiased = false;

    // The figure: a cube subtool carrying a ball figure.
    s.active = 0;
    // The new subtool becomes number 1, the one that the first contact above refers to.
    s.add(plain(testmesh::cube()));
    SubTool& b = *s.tools[1];
    b.name = "Figure";
    b.visible = false;
    paint(b.mesh(), 0.3f);
    MorvSub& f = b.ballFigure;
    f.isFigure = true;
    // Each ball is a position, a radius and the index of its parent, with -1 for the root. A ball
    // that is its own parent would make the reader abandon the section.
    f.balls = {{{0, 0, 0}, 1.0f, -1}, {{0, 1, 0}, 0.5f, 0}, {{0, 2, 0}, 0.25f, 1}};
    f.selected = 2;
    // These values and the sketch and topology settings below stay inside the ranges that loading
    // clamps to; otherwise they would come back changed.
    f.displayDensity = 20;
    f.unifiedResolution = 200;
    f.unifiedSmooth = 10;
    f.adaptivePolygons = 5000;
    f.ballColor = vec3(0.1f, 0.2f, 0.3f);
    f.sketchBalls = {{{1, 0, 0}, 0.3f, -1}, {{1, 1, 0}, 0.2f, 0}};
    // Links, blends and offsets need one entry per sketch ball, and a link must name an existing
    // figure ball, here 0 to 2. Otherwise the whole binding is dropped on loading.
    f.sketchLinks = {0, 2};
    f.sketchBlend = {1.0f, 0.5f};
    f.sketchOffsets = {{0.1f, 0, 0}, {0, 0.1f, 0}};
    f.sketchShow = false;
    f.sketchOptimize = true;
    f.sketchMinDist = 1.25f;
    f.sketchSoft = 0.5f;
    f.topoPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    f.topoNormals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    f.topoEdges = {{{0, 1}}, {{1, 2}}};
    f.topoPresubdiv = 3;
    f.topoMaxStrip = 5;
    f.topoProject = false;
    f.topoMulti = false;
    f.topoSmooth = 0.6f;
    f.topoThickness = 0.3f;
    f.topoStrength = 0.4f;
    f.topoRange = 0.8f;

    // Strands: 2 strands of 2 rings of 2 sides and a tip, 10 points.
    Mesh strands;
    for (int i = 0; i < 10; ++i)
        strands.addVertex(vec3(float(i), 0, 0));
    // The first strand takes points 0 to 4, so the second starts at point 5.
    strands.addFace(0, 1, 2, 3, 0);
    strands.addFace(5, 6, 7, -1, 0);
    strands.name = "Strands";
    s.active = 1;
    s.add(plain(strands));
    SubTool& c = *s.tools[2];
    // Has to agree with the mesh: strands x (rings x sides + tip) = 2 x (2 x 2 + 1) = 10 points.
    // Loading drops a layout that does not fit.
    c.groom.rings = 2;
    c.groom.sides = 2;
    c.groom.tip = 1;
    c.groom.strands = 2;
    c.groom.rest.assign(4, vec3(0, 1, 0));

    s.active = 1;
    // Removes any undo steps left by building the scene, so that tests start without history.
    s.undoStack.clear();
    s.modified = 1;
}

// Everything the project file stores of one subtool reads back as it was.
inline void expectStoredEqual(const SubTool& a, const SubTool& b)
{
    // Puts the subtool's name on each failure below, which matters when a test compares several
    // subtools in a row.
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_EQ(a.level, b.level);
    // Fatal, because the loop indexes both sides by the first one's count. It leaves this function
    // only; the calling test goes on.
    ASSERT_EQ(a.levels.size(), b.levels.size());
    for (size_t l = 0; l < a.levels.size(); ++l)
    {
        SCOPED_TRACE("level " + std::to_string(l));
        const Mesh &x = a.levels[l], &y = b.levels[l];
        EXPECT_TRUE(sameBytes(x.positions, y.positions));
        EXPECT_TRUE(sameBytes(x.colors, y.colors));
        EXPECT_TRUE(sameBytes(x.mask, y.mask));
        EXPECT_TRUE(sameBytes(x.faces, y.faces));
        EXPECT_TRUE(sameBytes(x.groups, y.groups));
        EXPECT_TRUE(sameBytes(x.creases, y.creases));
        EXPECT_TRUE(sameBytes(x.uvs, y.uvs));
        EXPECT_EQ(a.levelSmooth[l], b.levelSmooth[l]);
        // The finest level is left out because it has no stored detail.
        if (l + 1 < a.levels.size())
        {
            EXPECT_TRUE(sameBytes(a.levelSync[l].positions, b.levelSync[l].positions));
            EXPECT_TRUE(sameBytes(a.levelSync[l].colors, b.levelSync[l].colors));
            EXPECT_TRUE(sameBytes(a.levelSync[l].mask, b.levelSync[l].mask));
        }
    }
    EXPECT_EQ(a.live.on, b.live.on);
    EXPECT_EQ(a.live.smooth, b.live.smooth);
    EXPECT_EQ(a.live.flat, b.live.flat);
    EXPECT_EQ(a.micro.on, b.micro.on);
    EXPECT_EQ(a.micro.kind, b.micro.kind);
    EXPECT_EQ(a.micro.size, b.micro.size);
    EXPECT_EQ(a.morphLevel, b.morphLevel);
    EXPECT_TRUE(sameBytes(a.morphTarget, b.morphTarget));
    for (size_t k = 0; k < 3; ++k)
    {
        const ContactPoint &x = a.contacts[k], &y = b.contacts[k];
        EXPECT_EQ(x.on, y.on);
        EXPECT_TRUE(sameVec(x.point, y.point));
        EXPECT_TRUE(sameVec(x.offset, y.offset));
        EXPECT_EQ(x.other, y.other);
        EXPECT_EQ(x.anchor, y.anchor);
        EXPECT_EQ(x.neighbour, y.neighbour);
    }
    EXPECT_EQ(a.contactStrength, b.contactStrength);
    EXPECT_EQ(a.hdLevels, b.hdLevels);
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t k = 0; k < a.layers.size(); ++k)
    {
        const SculptLayer &x = a.layers[k], &y = b.layers[k];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.intensity, y.intensity);
        EXPECT_EQ(x.shown, y.shown);
        EXPECT_EQ(x.level, y.level);
        EXPECT_EQ(x.mddFrameCount, y.mddFrameCount);
        EXPECT_EQ(x.mddFrame, y.mddFrame);
        EXPECT_TRUE(sameBytes(x.shapeDeltas, y.shapeDeltas));
        EXPECT_TRUE(sameBytes(x.colorDeltas, y.colorDeltas));
        EXPECT_TRUE(sameBytes(x.maskDeltas, y.maskDeltas));
        EXPECT_TRUE(sameBytes(x.mddFrames, y.mddFrames));
    }
    EXPECT_EQ(a.selectedLayer, b.selectedLayer);
    EXPECT_EQ(a.recordingLayer, b.recordingLayer);
    EXPECT_EQ(a.morvSubIds, b.morvSubIds);
    EXPECT_EQ(a.live.dozod, b.live.dozod);
    EXPECT_EQ(a.live.dozodCoverage, b.live.dozodCoverage);
    EXPECT_EQ(a.live.dozodConstant, b.live.dozodConstant);
    EXPECT_EQ(a.live.dozodBevel, b.live.dozodBevel);
    EXPECT_EQ(a.live.dozodChamfer, b.live.dozodChamfer);
    EXPECT_EQ(a.creaseLevel, b.creaseLevel);
    EXPECT_EQ(a.frozenLevels, b.frozenLevels);
    // These five arrays and the base points are what the record of a frozen mesh holds, so its
    // other arrays are not compared.
    EXPECT_TRUE(sameBytes(a.frozen.positions, b.frozen.positions));
    EXPECT_TRUE(sameBytes(a.frozen.colors, b.frozen.colors));
    EXPECT_TRUE(sameBytes(a.frozen.mask, b.frozen.mask));
    EXPECT_TRUE(sameBytes(a.frozen.faces, b.frozen.faces));
    EXPECT_TRUE(sameBytes(a.frozen.groups, b.frozen.groups));
    EXPECT_TRUE(sameBytes(a.frozenBase, b.frozenBase));

    EXPECT_EQ(a.array.on, b.array.on);
    EXPECT_EQ(a.array.lockPosition, b.array.lockPosition);
    EXPECT_EQ(a.array.lockSize, b.array.lockSize);
    EXPECT_EQ(a.array.selected, b.array.selected);
    ASSERT_EQ(a.array.stages.size(), b.array.stages.size());
    for (size_t k = 0; k < a.array.stages.size(); ++k)
    {
        const ArrayStage &x = a.array.stages[k], &y = b.array.stages[k];
        EXPECT_EQ(x.repeat, y.repeat);
        EXPECT_TRUE(sameVec(x.offset, y.offset) && sameVec(x.scale, y.scale) && sameVec(x.rotate, y.rotate) &&
                    sameVec(x.pivot, y.pivot));
        EXPECT_EQ(x.alignPath, y.alignPath);
        EXPECT_EQ(x.chain, y.chain);
        EXPECT_EQ(x.patternStart, y.patternStart);
        EXPECT_EQ(x.patternLength, y.patternLength);
        EXPECT_EQ(x.patternOn, y.patternOn);
        EXPECT_EQ(x.patternOff, y.patternOff);
    }

    EXPECT_EQ(a.scatterShown, b.scatterShown);
    EXPECT_EQ(a.scatterSolo, b.scatterSolo);
    EXPECT_EQ(a.scatterItem, b.scatterItem);
    ASSERT_EQ(a.scatterItems.size(), b.scatterItems.size());
    for (size_t k = 0; k < a.scatterItems.size(); ++k)
    {
        const ScatterItem &x = a.scatterItems[k], &y = b.scatterItems[k];
        EXPECT_EQ(x.name, y.name);
        // The record of a scatter part has points, colours and faces only, so the mask and groups
        // that paint() gave it are not expected back.
        EXPECT_TRUE(sameBytes(x.part.positions, y.part.positions));
        EXPECT_TRUE(sameBytes(x.part.colors, y.part.colors));
        EXPECT_TRUE(sameBytes(x.part.faces, y.part.faces));
        EXPECT_EQ(x.placement, y.placement);
        EXPECT_EQ(x.mode, y.mode);
        EXPECT_EQ(x.constant, y.constant);
        EXPECT_EQ(x.flipH, y.flipH);
        EXPECT_EQ(x.flipV, y.flipV);
        EXPECT_EQ(x.tileH, y.tileH);
        EXPECT_EQ(x.tileV, y.tileV);
        EXPECT_EQ(x.pattern, y.pattern);
        EXPECT_EQ(x.seed, y.seed);
        EXPECT_EQ(x.align, y.align);
        EXPECT_EQ(x.colorMode, y.colorMode);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.width, y.width);
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.height, y.height);
        EXPECT_EQ(x.variation, y.variation);
        EXPECT_EQ(x.random, y.random);
        EXPECT_TRUE(sameVec(x.offset, y.offset) && sameVec(x.rotation, y.rotation));
    }

    const MorvSub &f = a.ballFigure, &g = b.ballFigure;
    EXPECT_EQ(f.isFigure, g.isFigure);
    // Balls are compared as raw memory, which works as long as the ball type has no padding
    // between its fields.
    EXPECT_TRUE(sameBytes(f.balls, g.balls));
    EXPECT_EQ(f.selected, g.selected);
    EXPECT_EQ(f.displayDensity, g.displayDensity);
    EXPECT_EQ(f.unifiedResolution, g.unifiedResolution);
    EXPECT_EQ(f.unifiedSmooth, g.unifiedSmooth);
    EXPECT_EQ(f.adaptivePolygons, g.adaptivePolygons);
    EXPECT_TRUE(sameVec(f.ballColor, g.ballColor));
    EXPECT_TRUE(sameBytes(f.sketchBalls, g.sketchBalls));
    EXPECT_EQ(f.sketchLinks, g.sketchLinks);
    EXPECT_EQ(f.sketchBlend, g.sketchBlend);
    EXPECT_TRUE(sameBytes(f.sketchOffsets, g.sketchOffsets));
    EXPECT_EQ(f.sketchShow, g.sketchShow);
    EXPECT_EQ(f.sketchOptimize, g.sketchOptimize);
    EXPECT_EQ(f.sketchMinDist, g.sketchMinDist);
    EXPECT_EQ(f.sketchSoft, g.sketchSoft);
    EXPECT_TRUE(sameBytes(f.topoPoints, g.topoPoints));
    EXPECT_TRUE(sameBytes(f.topoNormals, g.topoNormals));
    EXPECT_TRUE(sameBytes(f.topoEdges, g.topoEdges));
    EXPECT_EQ(f.topoPresubdiv, g.topoPresubdiv);
    EXPECT_EQ(f.topoMaxStrip, g.topoMaxStrip);
    EXPECT_EQ(f.topoProject, g.topoProject);
    EXPECT_EQ(f.topoMulti, g.topoMulti);
    EXPECT_EQ(f.topoSmooth, g.topoSmooth);
    EXPECT_EQ(f.topoThickness, g.topoThickness);
    EXPECT_EQ(f.topoStrength, g.topoStrength);
    EXPECT_EQ(f.topoRange, g.topoRange);

    EXPECT_EQ(a.groom.rings, b.groom.rings);
    EXPECT_EQ(a.groom.sides, b.groom.sides);
    EXPECT_EQ(a.groom.tip, b.groom.tip);
    EXPECT_EQ(a.groom.strands, b.groom.strands);
    EXPECT_TRUE(sameBytes(a.groom.rest, b.groom.rest));

    EXPECT_EQ(a.texMap.width, b.texMap.width);
    EXPECT_EQ(a.texMap.height, b.texMap.height);
    EXPECT_EQ(a.texMap.on, b.texMap.on);
    EXPECT_EQ(a.texMap.transparent, b.texMap.transparent);
    EXPECT_EQ(a.texMap.antialiased, b.texMap.antialiased);
    // Compares first whether both have a picture, then the contents. The pointers themselves
    // differ between two scenes that do not share the picture.
    ASSERT_EQ(bool(a.texMap.pixels), bool(b.texMap.pixels));
    if (a.texMap.pixels)
    {
        EXPECT_EQ(*a.texMap.pixels, *b.texMap.pixels);
    }
}

}  // namespace projtest
