/*
 * Writes meshes and hand-made bytes to temporary files, passes them through the OBJ, STL and PLY
 * readers and writers, and compares points, faces, colours, messages and raw bytes. Tables of
 * input and expected result cover the odd cases of the formats. Two rules recur: a successful load
 * replaces the mesh and leaves the message alone, and a failed load sets the message and leaves
 * the mesh alone. The small helpers at the top build byte strings and check these rules. Random
 * data comes from fixed seeds, so a failure repeats on the next run.
 */
#include "core/io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "tests/test_files.h"
#include "tests/test_meshes.h"

namespace fs = std::filesystem;

namespace {

// Folder of the fixture files; the build has to define the macro as a string.
const std::string kData = DASKOLIN_TEST_DATA;

using testfiles::TempDir;
using testfiles::readBytes;
using testfiles::writeBytes;

// Copies the value's bytes in the machine's own order, so the little-endian files built from it
// come out right on a little-endian machine. The type decides the length: bin(1.0) gives 8 bytes,
// bin<uint8_t>(3) gives one. Name the type wherever a literal would deduce another width.
template <class T>
std::string bin(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof(T));
}

// The cube with a colour per point and one face split into triangles.
Mesh colouredMesh()
{
    // Ends up with 8 points, 5 quads and 2 triangles, so one mesh exercises both face kinds; the
    // header and size checks below count on these numbers.
    Mesh m = testmesh::cube();
    // A fourth corner of -1 marks a triangle. The face is overwritten in place, which is why
    // topologyChanged() follows once the editing is done.
    m.faces[5] = {1, 3, 7, -1};
    m.addFace(1, 7, 5, -1, 0);
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        // Moves the points off the whole numbers, with factors that binary floats hold exactly.
        // The cube's corner at the origin becomes (-0.25, 0.125, 3), the point the OBJ header test
        // looks for.
        m.positions[i] = m.positions[i] * 1.5f + vec3(-0.25f, 0.125f, 3.0f);
        m.colors.push_back(vec3(float(i) / 7.0f, 1.0f - float(i) / 7.0f, 0.5f));
    }
    m.topologyChanged();
    return m;
}

// The reader contract on a successful read.
void expectReadState(const Mesh& m, const std::string& name)
{
    // The per-point lists must match the points in length and the groups must match the faces.
    // Texture coordinates and light are expected empty, so this check does not suit a reader that
    // would fill them.
    EXPECT_EQ(m.name, name);
    EXPECT_TRUE(m.adjacencyCurrent());
    EXPECT_EQ(m.normals.size(), m.positions.size());
    EXPECT_EQ(m.colors.size(), m.positions.size());
    EXPECT_EQ(m.mask.size(), m.positions.size());
    // A failed ASSERT returns from this helper only; the calling test carries on. It stands before
    // the loop because the groups are read next.
    ASSERT_EQ(m.groups.size(), m.faces.size());
    for (int g : m.groups)
        EXPECT_EQ(g, 0);
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_TRUE(m.light.empty());
}

// Compares floats exactly, so a mesh with a NaN would differ from its own copy. Normals, mask,
// texture coordinates, light and creases are not compared; a test that cares about those has to
// check them itself.
void expectSameMesh(const Mesh& a, const Mesh& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(a.groups, b.groups);
}

Mesh loadOk(const std::string& path)
{
    Mesh m;
    // The marker text shows that a successful load does not write to the message, not even to
    // clear it.
    std::string msg = "unchanged";
    EXPECT_TRUE(io::loadAny(path, m, msg)) << msg;
    EXPECT_EQ(msg, "unchanged");
    return m;
}

// Returns the message of a load that must fail. The message starts empty, so a reader that fails
// without a word shows up in the caller's comparison.
std::string loadError(const std::string& path)
{
    Mesh m;
    std::string msg;
    EXPECT_FALSE(io::loadAny(path, m, msg)) << path;
    return msg;
}

}  // namespace

TEST(IoNames, ExtensionsAndBaseNames)
{
    struct Case
    {
        const char* path;
        const char* ext;
        const char* base;
    };
    // Both kinds of slash separate folders for the base name. The extension is whatever follows
    // the last dot of the whole path, even a dot in a folder name: "v1.2/mesh" gives "2/mesh",
    // while its base name is still "mesh". A name that is nothing but an extension has an empty
    // base name.
    const Case cases[] = {
        {"/models/Head.Obj", "obj", "Head"},
        {"C:\\scans\\Head.Obj", "obj", "Head"},
        {"scan.tar.stl", "stl", "scan.tar"},
        {"dir/.obj", "obj", ""},
        {"SCAN.PLY", "ply", "SCAN"},
        {"mesh", "", "mesh"},
        {"v1.2/mesh", "2/mesh", "mesh"},
        {"a/b\\c.d.e", "e", "c.d"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(io::lowerExt(c.path), c.ext) << c.path;
        EXPECT_EQ(io::baseName(c.path), c.base) << c.path;
    }
}

TEST(IoDispatch, UnsupportedTypesTouchNothing)
{
    TempDir tmp;
    Mesh m = colouredMesh();
    const Mesh before = m;
    // The extension must match in full: "obj1" and "objx" are refused though they begin with
    // "obj". With no extension the message shows a bare dot. The folder "v1.2" does not exist, and
    // the message still speaks of the type, so the type is judged before the path is opened.
    const std::pair<std::string, std::string> cases[] = {
        {tmp / "mesh", "Unsupported file type . (use OBJ, STL or PLY)"},
        {tmp / "mesh.obj1", "Unsupported file type .obj1 (use OBJ, STL or PLY)"},
        {tmp / "mesh.objx", "Unsupported file type .objx (use OBJ, STL or PLY)"},
        {tmp / "v1.2/mesh", "Unsupported file type .2/mesh (use OBJ, STL or PLY)"},
    };
    for (const auto& [path, want] : cases)
    {
        std::string msg;
        EXPECT_FALSE(io::saveAny(path, m, msg));
        EXPECT_EQ(msg, want);
        msg.clear();
        EXPECT_FALSE(io::loadAny(path, m, msg));
        EXPECT_EQ(msg, want);
    }
    expectSameMesh(m, before);
    // A refused save must not leave an empty file behind.
    EXPECT_EQ(tmp.entries(), 0u);
}

TEST(IoDispatch, ExtensionCaseAndDotsPickTheFormat)
{
    TempDir tmp;
    Mesh m = colouredMesh();
    std::string msg = "unchanged";
    ASSERT_TRUE(io::saveAny(tmp / "Head.Obj", m, msg));
    ASSERT_TRUE(io::saveAny(tmp / "scan.tar.STL", m, msg));
    ASSERT_TRUE(io::saveAny(tmp / ".ply", m, msg));
    EXPECT_EQ(msg, "unchanged");
    // The lengths 22, 19 and 4 are those of the expected texts, the line break included where
    // there is one. They prove which writer ran, whatever the case of the extension.
    EXPECT_EQ(readBytes(tmp / "Head.Obj").substr(0, 22), "# Daskolin OBJ export\n");
    EXPECT_EQ(readBytes(tmp / "scan.tar.STL").substr(0, 19), "Daskolin binary STL");
    EXPECT_EQ(readBytes(tmp / ".ply").substr(0, 4), "ply\n");
    EXPECT_EQ(loadOk(tmp / "Head.Obj").name, "Head");
    EXPECT_EQ(loadOk(tmp / "scan.tar.STL").name, "scan.tar");
    EXPECT_EQ(loadOk(tmp / ".ply").name, "");
}

TEST(IoRoundTrip, AllFormatsKeepPointsFacesAndColours)
{
    TempDir tmp;
    const Mesh src = colouredMesh();
    std::string msg;

    ASSERT_TRUE(io::saveAny(tmp / "a.obj", src, msg));
    Mesh obj = loadOk(tmp / "a.obj");
    expectReadState(obj, "a");
    ASSERT_EQ(obj.positions.size(), src.positions.size());
    EXPECT_EQ(obj.faces, src.faces);
    for (size_t i = 0; i < src.positions.size(); ++i)
    {
        // OBJ text carries six decimals for coordinates and four for colours, hence the two
        // tolerances.
        EXPECT_NEAR(length(obj.positions[i] - src.positions[i]), 0, 1e-6f);
        EXPECT_NEAR(length(obj.colors[i] - src.colors[i]), 0, 1e-4f);
    }

    ASSERT_TRUE(io::saveAny(tmp / "a.ply", src, msg));
    Mesh ply = loadOk(tmp / "a.ply");
    expectReadState(ply, "a");
    // PLY stores the raw floats, so points must come back bit for bit equal in value. Colours go
    // through one byte per channel and may be off by half a step, 0.5 / 255.
    EXPECT_EQ(ply.positions, src.positions);
    EXPECT_EQ(ply.faces, src.faces);
    for (size_t i = 0; i < src.positions.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ply.colors[i][k], src.colors[i][k], 0.5f / 255 + 1e-6f);

    // STL splits quads, welds the shared corners back and keeps no colour.
    ASSERT_TRUE(io::saveAny(tmp / "a.stl", src, msg));
    Mesh stl = loadOk(tmp / "a.stl");
    expectReadState(stl, "a");
    // The file holds three separate corners per triangle, 36 for the 12 triangles here; welding
    // has to bring them back to the 8 points of the source.
    EXPECT_EQ(stl.positions.size(), src.positions.size());
    EXPECT_EQ(stl.faces.size(), src.triCount());
    std::vector<uint32_t> want;
    // Gives three point indices per triangle, in the order in which the writer is expected to emit
    // them.
    src.triangles(want);
    // Welding numbers the points by first use, so the indices differ from those of the source.
    // Comparing the positions behind the indices checks shape, order and winding without relying
    // on the numbering.
    for (size_t t = 0; t < stl.faces.size(); ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stl.positions[size_t(stl.faces[t][size_t(k)])], src.positions[want[3 * t + size_t(k)]]);
    for (const vec3& c : stl.colors)
        EXPECT_EQ(c, vec3(1, 1, 1));
}

TEST(IoRoundTrip, ReadReplacesEverythingOfAnEarlierMesh)
{
    TempDir tmp;
    std::string msg;
    for (const char* name : {"g.ply", "g.obj", "g.stl"})
    {
        ASSERT_TRUE(io::saveAny(tmp / name, testmesh::grid(3), msg));
        // The target starts out with more state than the file can supply: colours, texture
        // coordinates, light, creases and a hidden group. Anything the reader forgets to reset
        // shows up in the checks after the load.
        Mesh m = colouredMesh();
        m.uvs.assign(m.faces.size(), FaceUV{});
        m.light.assign(m.positions.size(), 0.5f);
        m.creases.assign(m.faces.size(), 3);
        // A non-zero group with the hidden bit set would keep the first face hidden if the groups
        // survived the load; expectReadState wants 0.
        m.groups[0] = 7 | kHiddenBit;
        ASSERT_TRUE(io::loadAny(tmp / name, m, msg)) << name;
        expectReadState(m, "g");
        EXPECT_TRUE(m.creases.empty());
        // grid(3) has 4 x 4 points. For the STL file this also shows that the corners were welded.
        EXPECT_EQ(m.positions.size(), 16u) << name;
    }
}

TEST(IoWriters, ExactHeaders)
{
    TempDir tmp;
    Mesh m = colouredMesh();  // 8 points, 5 quads, 2 triangles

    ASSERT_TRUE(io::saveOBJ(tmp / "c.obj", m, true));
    std::string obj = readBytes(tmp / "c.obj");
    EXPECT_EQ(obj.substr(0, obj.find('\n') + 1), "# Daskolin OBJ export\n");
    EXPECT_NE(obj.find("\nv -0.250000 0.125000 3.000000 0.0000 1.0000 0.5000\n"), std::string::npos);
    // Triangle {1, 3, 7} as written: OBJ indices start at 1, and the -1 of the fourth corner is
    // left out.
    EXPECT_NE(obj.find("\nf 2 4 8\n"), std::string::npos);
    ASSERT_TRUE(io::saveOBJ(tmp / "n.obj", m, false));
    EXPECT_NE(readBytes(tmp / "n.obj").find("\nv -0.250000 0.125000 3.000000\n"), std::string::npos);

    ASSERT_TRUE(io::savePLY(tmp / "c.ply", m));
    const std::string plyHead =
        "ply\nformat binary_little_endian 1.0\ncomment Daskolin\nelement vertex 8\nproperty float x\n"
        "property float y\nproperty float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face 7\nproperty list uchar int vertex_indices\nend_header\n";
    std::string ply = readBytes(tmp / "c.ply");
    EXPECT_EQ(ply.substr(0, plyHead.size()), plyHead);
    // A point takes 15 bytes, three floats and three colour bytes. A quad takes 17, a count byte
    // and four ints, and a triangle 13.
    EXPECT_EQ(ply.size(), plyHead.size() + 8 * 15 + 5 * 17 + 2 * 13);
    Mesh bare = m;
    bare.colors.clear();
    ASSERT_TRUE(io::savePLY(tmp / "b.ply", bare));
    std::string plyBare = readBytes(tmp / "b.ply");
    EXPECT_EQ(plyBare.find("property uchar red"), std::string::npos);
    // The 60 characters missing from the header are the three colour property lines with their
    // line breaks, 19 + 21 + 20. The points shrink to 12 bytes.
    EXPECT_EQ(plyBare.size(), plyHead.size() - 60 + 8 * 12 + 5 * 17 + 2 * 13);

    ASSERT_TRUE(io::saveSTL(tmp / "c.stl", m));
    std::string stl = readBytes(tmp / "c.stl");
    // The STL header is 80 bytes long: 19 characters of text and 61 zero bytes.
    EXPECT_EQ(stl.substr(0, 80), std::string("Daskolin binary STL") + std::string(61, '\0'));
    EXPECT_EQ(stl.substr(80, 4), bin<uint32_t>(12));
    // 84 bytes are the header and the count; a triangle takes 50. The 2 triangles and 5 split
    // quads make 12, the number stored at byte 80.
    EXPECT_EQ(stl.size(), 84u + 50u * (2 + 2 * 5));
}

TEST(IoWriters, ObjTextureCoordinatesAreNumberedPerCorner)
{
    TempDir tmp;
    Mesh m;
    for (int i = 0; i < 6; ++i)
        m.addVertex(vec3(float(i), 0, 0));
    m.addFace(0, 1, 2, -1, 0);
    m.addFace(2, 3, 4, 5, 0);
    // Both faces get four coordinates, but the first is a triangle, so its fourth value must not
    // reach the file. If it did, it would shift the numbers of the second face.
    m.uvs.assign(2, FaceUV{vec2(0.5f, 0.25f), vec2(1, 0), vec2(0, 1), vec2(0.125f, 0.75f)});
    ASSERT_TRUE(io::saveOBJ(tmp / "uv.obj", m, true));
    std::string s = readBytes(tmp / "uv.obj");
    // The fourth vt line is already the first corner of the quad, 0.5 0.25, and not the unused
    // 0.125 0.75 of the triangle.
    EXPECT_NE(s.find("\nvt 0.500000 0.250000\nvt 1.000000 0.000000\nvt 0.000000 1.000000\nvt 0.500000"),
              std::string::npos);
    // The shared point 3 appears as 3/3 and as 3/4: point numbers are shared between faces,
    // texture numbers run on corner by corner.
    EXPECT_NE(s.find("\nf 1/1 2/2 3/3\nf 3/4 4/5 5/6 6/7\n"), std::string::npos);
    EXPECT_EQ(loadOk(tmp / "uv.obj").faces, m.faces);
}

TEST(IoWriters, PlyColourChannelsRoundAndClamp)
{
    TempDir tmp;
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(1, 0, 0));
    m.addVertex(vec3(0, 1, 0));
    m.addFace(0, 1, 2, -1, 0);
    // Values outside 0 to 1 are clamped, 0.5 * 255 = 127.5 rounds up to 128, and 0.2 gives 51. NaN
    // must become 0, since converting it to an integer directly is undefined.
    m.colors = {vec3(1.2f, 0.5f, -0.1f), vec3(0, 1, 0.2f), vec3(std::nanf(""), 1, 1)};
    ASSERT_TRUE(io::savePLY(tmp / "c.ply", m));
    std::string s = readBytes(tmp / "c.ply");
    // "end_header\n" has 11 characters, so data is the first byte of the points. A point takes 15
    // bytes with its colour at 12, 13 and 14; data + 15 + 14 is the blue of the second point.
    size_t data = s.find("end_header\n") + 11;
    EXPECT_EQ(uint8_t(s[data + 12]), 255);
    EXPECT_EQ(uint8_t(s[data + 13]), 128);
    EXPECT_EQ(uint8_t(s[data + 14]), 0);
    EXPECT_EQ(uint8_t(s[data + 15 + 14]), 51);
    EXPECT_EQ(uint8_t(s[data + 30 + 12]), 0);
}

TEST(IoWriters, FailedWriteKeepsTheOldFile)
{
    TempDir tmp;
    std::string msg;
    const std::string target = tmp / "keep.stl";
    writeBytes(target, "old content");
    // 200 x 200 quads make an STL file of about 4 million bytes, far past the 4096 allowed below,
    // so the write fails after it has begun.
    Mesh big = testmesh::grid(200);

    // A file size limit makes the writes fail part way.
    struct sigaction ignore = {}, old = {};
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error instead, and that is the path under test.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. A process without special rights may raise it again up to
    // the hard limit, but could not undo a lowered hard limit.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    bool okStl = io::saveAny(target, big, msg);
    // Kept aside because the next two saves write to the same message.
    std::string stlMsg = msg;
    bool okObj = io::saveAny(tmp / "new.obj", big, msg);
    bool okPly = io::saveAny(tmp / "new.ply", big, msg);
    // The limit and the signal action belong to the whole process. Both are put back before the
    // first check, so that test output and later tests do not run into them; a return between the
    // two setrlimit calls would leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(okStl);
    EXPECT_FALSE(okObj);
    EXPECT_FALSE(okPly);
    EXPECT_EQ(stlMsg, "Could not write " + target);
    EXPECT_EQ(msg, "Could not write " + (tmp / "new.ply"));
    // The failed save must not have touched the file that was there before.
    EXPECT_EQ(readBytes(target), "old content");
    EXPECT_EQ(tmp.entries(), 1u);  // no temporary or partial file left

    // A folder that does not exist.
    EXPECT_FALSE(io::saveAny(tmp / "missing/m.ply", big, msg));
    EXPECT_EQ(msg, "Could not write " + (tmp / "missing/m.ply"));
    // Success replaces the old file.
    ASSERT_TRUE(io::saveAny(target, big, msg));
    // The same path and mesh work once the limit is gone, which ties the failures above to the
    // limit. Each quad gives two triangles of 50 bytes.
    EXPECT_EQ(readBytes(target).size(), 84u + 50u * 2u * 200u * 200u);
    EXPECT_EQ(tmp.entries(), 1u);
}

// --- OBJ ---

TEST(IoObj, PointAndPolygonLines)
{
    TempDir tmp;
    struct Case
    {
        const char* what;
        std::string text;
        size_t points;
        std::vector<Face> faces;
        bool colours;
    };
    const std::string four = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "v " + std::to_string(i) + " 0 0\n";
    // Corners count from 1, negative ones back from the latest point, and they may name only
    // points already read. In the second case "v 1 2" takes no number, so three points remain and
    // -1 -2 -3 gives 2, 1, 0. Triangles and quads stay whole; five corners become a fan from the
    // first. In 1 2 3 1 4 5 the second 1 closes the loop 1 2 3, and 1 4 5 goes on from the same
    // point. A polygon with one bad corner is dropped as a whole.
    const Case cases[] = {
        {"colour kept", "v 1 2 3 0.5 0.25 1\nv 0 0 0\nv 1 1 1 1\nf 1 2 3\n", 3, {{0, 1, 2, -1}}, true},
        {"short point line skipped", "v 0 0 0\nv 1 2\nv 1 0 0\nv 1 1 0\nf -1 -2 -3\n", 3, {{2, 1, 0, -1}}, false},
        {"relative corners", ten + "f -1 -2 -3\n", 10, {{9, 8, 7, -1}}, false},
        {"fan", four + "v 2 2 0\nf 1/1/1 2/2/2 3/3/3 4/4/4 5/5/5\n", 5,
         {{0, 1, 2, -1}, {0, 2, 3, -1}, {0, 3, 4, -1}}, false},
        {"bad polygons dropped", four + "f 1 2\nf 1 2 x\nf 1 2 5\nf 4 3 2 1\n", 4, {{3, 2, 1, 0}}, false},
        {"polygon before its points", "f 1 2 3\n" + four + "f 1 2 3\n", 4, {{0, 1, 2, -1}}, false},
        {"huge numbers saturate", four + "f 1 2 99999999999999999999999999\nf -99999999999999999999 1 2\nf 1 2 3\n", 4,
         {{0, 1, 2, -1}}, false},
        {"tab after v is not a point", "v\t5 5 5\n" + four + "f 1 2 3\n", 4, {{0, 1, 2, -1}}, false},
        {"crlf and other lines", "# c\r\nvt 0 0\r\nvn 0 0 1\r\nv 0 0 0\r\nv 1 0 0 \r\nv 1 1 0\r\nf 1 2 3\r\n", 3,
         {{0, 1, 2, -1}}, false},
        {"no final newline", four + "f 1 2 3 4", 4, {{0, 1, 2, 3}}, false},
        {"repeats in a row dropped", four + "f 1 1 2 3 3\nf 1 2 3 4 1\nf 2 2 2 2\n", 4, {{0, 1, 2, -1}, {0, 1, 2, 3}},
         false},
        {"a point met again closes a loop", four + "v 2 2 0\nf 1 2 3 1 4 5\n", 5, {{0, 1, 2, -1}, {0, 3, 4, -1}}, false},
        {"loops kept once", four + "f 1 2 3 4 1 2 3 4 1 2 3 4\n", 4, {{0, 1, 2, 3}}, false},
    };
    for (const Case& c : cases)
    {
        writeBytes(tmp / "t.obj", c.text);
        Mesh m = loadOk(tmp / "t.obj");
        EXPECT_EQ(m.positions.size(), c.points) << c.what;
        EXPECT_EQ(m.faces, c.faces) << c.what;
        // White stands for "no colour given", so a single point of another colour shows that the
        // file's colours were read.
        bool anyColour = false;
        for (const vec3& col : m.colors)
            anyColour |= col != vec3(1, 1, 1);
        EXPECT_EQ(anyColour, c.colours) << c.what;
    }
    // The table only asks whether there is colour; here the exact values are checked, along with
    // white for points that have none.
    writeBytes(tmp / "t.obj", "v 1 2 3 0.5 0.25 1\nv 0 0 0\nv 1 1 1\nf 1 2 3\n");
    Mesh m = loadOk(tmp / "t.obj");
    EXPECT_EQ(m.colors[0], vec3(0.5f, 0.25f, 1));
    EXPECT_EQ(m.colors[1], vec3(1, 1, 1));
    EXPECT_EQ(m.positions[0], vec3(1, 2, 3));
}

TEST(IoObj, FileFromAnotherProgram)
{
    Mesh m = loadOk(kData + "/part_crlf.obj");
    expectReadState(m, "part_crlf");
    EXPECT_EQ(m.positions.size(), 5u);
    EXPECT_EQ(m.positions[4], vec3(0.5f, 0.5f, 1));
    // A pyramid: the base stays one quad, and four triangles meet at point 4, the tip.
    const std::vector<Face> want = {
        {0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}};
    EXPECT_EQ(m.faces, want);
}

// A polygon line of a million corners going round the same few points
// (as some exporters write): read in one pass, it gives those few faces,
// not a fan of a million stacked triangles.
TEST(IoObj, LongPolygonLineOfRepeatedCorners)
{
    TempDir tmp;
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf";
    for (int i = 0; i < 250000; ++i)
        text += " 1 2 3 4";
    writeBytes(tmp / "long.obj", text + "\n");
    const Mesh m = loadOk(tmp / "long.obj");
    EXPECT_EQ(m.faces, std::vector<Face>({{0, 1, 2, 3}}));

    // With the repeats dropped, a million corners on one point leave a single corner and no face,
    // so the load fails as for a file without geometry.
    std::string one = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf";
    for (int i = 0; i < 1000000; ++i)
        one += " 2";
    writeBytes(tmp / "one.obj", one + "\n");
    EXPECT_EQ(loadError(tmp / "one.obj"), "No geometry found in " + (tmp / "one.obj"));
}

TEST(IoObj, LargeFileParsesAcrossChunks)
{
    // Several parse chunks, with relative corners that reach back across chunk borders.
    TempDir tmp;
    // 301 points per row and 300 quads per row; the numbers 301 and 300 below come from this.
    Mesh g = testmesh::grid(300);
    std::string text;
    for (size_t i = 0; i < g.positions.size(); ++i)
    {
        text += "v " + std::to_string(g.positions[i].x) + " " + std::to_string(g.positions[i].y) + " 0\n";
        // True at the last point of a row. The first row, ending at i = 300, is left out because
        // no quad is complete yet; the next hit, i = 601, gives row 0.
        if (i % 301 == 300 && i > 301)
        {
            // The quad row just completed, written with relative corners.
            int row = int(i / 301) - 1;
            for (int c = 0; c < 300; ++c)
            {
                const Face& f = g.faces[size_t(row * 300 + c)];
                // The count of points written so far. Subtracting it makes an index relative: the
                // newest point, index i, becomes -1, and point 0 after two rows becomes -602.
                int V = int(i) + 1;
                text += "f " + std::to_string(f[0] - V) + " " + std::to_string(f[1] - V) + " " +
                        std::to_string(f[2] - V) + " " + std::to_string(f[3] - V) + "\n";
            }
        }
    }
    // Guards the test itself: with a shorter text the file might fit into too few chunks to show a
    // fault at their borders.
    ASSERT_GT(text.size(), size_t(3) << 20);
    writeBytes(tmp / "big.obj", text);
    Mesh m = loadOk(tmp / "big.obj");
    // The exact comparison works as long as the grid's coordinates survive the six decimals of
    // std::to_string.
    EXPECT_EQ(m.positions, g.positions);
    EXPECT_EQ(m.faces, g.faces);
}

// --- PLY ---

TEST(IoPly, FilesFromScanners)
{
    Mesh a = loadOk(kData + "/scan_ascii.ply");
    expectReadState(a, "scan_ascii");
    EXPECT_EQ(a.positions.size(), 4u);
    EXPECT_EQ(a.positions[2], vec3(1, 1, 0));
    EXPECT_EQ(a.faces, (std::vector<Face>{{0, 1, 2, -1}, {0, 2, 3, -1}}));
    EXPECT_EQ(a.colors[0], vec3(1, 0, 0));
    // Colour bytes are divided by 255, so the comparison can be exact when both sides do the same
    // division.
    EXPECT_EQ(a.colors[3], vec3(51 / 255.0f, 102 / 255.0f, 153 / 255.0f));

    // Faces declared first, list and scalar properties around the face list, an edge element.
    Mesh b = loadOk(kData + "/scan_binary.ply");
    expectReadState(b, "scan_binary");
    ASSERT_EQ(b.positions.size(), 5u);
    EXPECT_EQ(b.positions[4], vec3(2, 0.5f, 0));
    EXPECT_EQ(b.faces, (std::vector<Face>{{0, 1, 2, 3}, {0, 1, 4, -1}, {0, 4, 2, -1}, {0, 2, 3, -1}}));
    EXPECT_EQ(b.colors[3], vec3(30 / 255.0f, 60 / 255.0f, 90 / 255.0f));
}

namespace {

// An empty format leaves the format line out. Both parts must end in a line break of their own,
// since nothing is added between them.
std::string plyHeader(const std::string& format, const std::string& body)
{
    return "ply\n" + format + body + "end_header\n";
}

const std::string kXYZ = "property float x\nproperty float y\nproperty float z\n";

std::string binPoint(float x, float y, float z) { return bin(x) + bin(y) + bin(z); }

// Matches "property list uchar int": a count byte and three 4-byte indices, 13 bytes in all. Cases
// that declare other types have to build their faces by hand.
std::string binTri(int a, int b, int c) { return bin<uint8_t>(3) + bin(a) + bin(b) + bin(c); }

// Three points of 12 bytes, 36 in all, laid out as kXYZ declares them; the header in front has to
// announce 3 vertices.
const std::string kTriPoints = binPoint(0, 0, 0) + binPoint(1, 0, 0) + binPoint(0, 1, 0);

}  // namespace

TEST(IoPly, SubsetCases)
{
    TempDir tmp;
    // This string hides the function of the same name within the test, so the function is called
    // as ::bin below.
    const std::string bin = "format binary_little_endian 1.0\n";
    struct Case
    {
        const char* what;
        std::string bytes;
        size_t points;
        std::vector<Face> faces;
        vec3 colour0;
    };
    // A face element without a list property is read as a byte count and int indices. Colour
    // values are divided by 255 even when declared as float, so 1.0 gives 1 / 255, and missing
    // channels stay 1. The index -1 has the bits of 4294967295 and lies past the points. In the
    // last case the second face has 7 of its 13 bytes; it is lost, and the complete one before it
    // stays.
    const Case cases[] = {
        {"no format line reads ascii",
         plyHeader("", "element vertex 3\n" + kXYZ + "element face 1\nproperty list uchar int vertex_indices\n") +
             "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         3, {{0, 1, 2, -1}}, vec3(1, 1, 1)},
        {"binary without a face list",
         plyHeader(bin, "element vertex 3\n" + kXYZ + "element face 1\n") + kTriPoints + binTri(2, 1, 0), 3,
         {{2, 1, 0, -1}}, vec3(1, 1, 1)},
        {"green and blue without red stay white",
         plyHeader("format ascii 1.0\n", "element vertex 3\n" + kXYZ +
                                             "property uchar green\nproperty uchar blue\nelement face 1\n"
                                             "property list uchar int vertex_indices\n") +
             "0 0 0 10 10\n1 0 0 10 10\n0 1 0 10 10\n3 0 1 2\n",
         3, {{0, 1, 2, -1}}, vec3(1, 1, 1)},
        {"float colour divided by 255",
         plyHeader("format ascii 1.0\n", "element vertex 3\n" + kXYZ +
                                             "property float red\nelement face 1\n"
                                             "property list uchar int vertex_indices\n") +
             "0 0 0 1.0\n1 0 0 1\n0 1 0 1\n3 0 1 2\n",
         3, {{0, 1, 2, -1}}, vec3(1 / 255.0f, 1, 1)},
        {"uint index 4294967295 drops the face",
         plyHeader(bin, "element vertex 3\n" + kXYZ + "element face 2\nproperty list uchar uint vertex_indices\n") +
             kTriPoints + binTri(0, 1, -1) + binTri(0, 1, 2),
         3, {{0, 1, 2, -1}}, vec3(1, 1, 1)},
        {"short count and index types",
         plyHeader(bin, "element vertex 3\n" + kXYZ + "element face 1\nproperty list ushort short vertex_indices\n") +
             kTriPoints + ::bin<uint16_t>(3) + ::bin<int16_t>(1) + ::bin<int16_t>(2) + ::bin<int16_t>(0),
         3, {{1, 2, 0, -1}}, vec3(1, 1, 1)},
        {"bad and short faces dropped",
         plyHeader("format ascii 1.0\n", "element vertex 4\n" + kXYZ + "element face 5\n"
                                                                          "property list uchar int vertex_indices\n") +
             "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0\n2 0 1\n3 0 1 4\n3 0 -1 2\n4 0 1 2 3\n",
         4, {{0, 1, 2, 3}}, vec3(1, 1, 1)},
        {"cut in the faces keeps the whole ones",
         plyHeader(bin, "element vertex 3\n" + kXYZ + "element face 3\nproperty list uchar int vertex_indices\n") +
             kTriPoints + binTri(0, 1, 2) + binTri(2, 1, 0).substr(0, 7),
         3, {{0, 1, 2, -1}}, vec3(1, 1, 1)},
    };
    for (const Case& c : cases)
    {
        writeBytes(tmp / "t.ply", c.bytes);
        Mesh m = loadOk(tmp / "t.ply");
        EXPECT_EQ(m.positions.size(), c.points) << c.what;
        EXPECT_EQ(m.faces, c.faces) << c.what;
        if (!m.colors.empty())
        {
            EXPECT_EQ(m.colors[0], c.colour0) << c.what;
        }
    }
}

// --- STL ---

TEST(IoStl, WeldsSharedCorners)
{
    // The ASCII and the binary file describe the same square as two triangles. Six corners must
    // weld to four points, numbered in the order they appear.
    Mesh a = loadOk(kData + "/square_ascii.stl");
    Mesh b = loadOk(kData + "/square_binary.stl");  // header starts with "solid"
    // Since this binary header begins with the word that opens an ASCII file, the reader cannot
    // tell the two apart by that word alone.
    expectReadState(b, "square_binary");
    for (const Mesh* m : {&a, &b})
    {
        EXPECT_EQ(m->positions,
                  (std::vector<vec3>{vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)}));
        EXPECT_EQ(m->faces, (std::vector<Face>{{0, 1, 2, -1}, {0, 2, 3, -1}}));
    }
}

TEST(IoStl, CollapsedTrianglesAndSignedZeros)
{
    TempDir tmp;
    // One binary facet of 50 bytes: a zero normal, three corners and two attribute bytes.
    auto facet = [](vec3 a, vec3 b, vec3 c) {
        return std::string(12, '\0') + binPoint(a.x, a.y, a.z) + binPoint(b.x, b.y, b.z) + binPoint(c.x, c.y, c.z) +
               std::string(2, '\0');
    };
    // -0.0f equals 0.0f but has another bit pattern. A weld that compares bytes would make it a
    // fourth point.
    const vec3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), negZero(-0.0f, 0, -0.0f);
    // Four facets are announced. The first two have repeated corners and disappear; the last two
    // share their three points and differ in winding, so both stay.
    std::string s = std::string(80, ' ') + bin<uint32_t>(4) + facet(o, o, o) + facet(o, x, x) + facet(o, x, y) +
                    facet(negZero, y, x);
    writeBytes(tmp / "c.stl", s);
    Mesh m = loadOk(tmp / "c.stl");
    EXPECT_EQ(m.positions.size(), 3u);
    EXPECT_EQ(m.faces, (std::vector<Face>{{0, 1, 2, -1}, {0, 2, 1, -1}}));

    // If every facet collapses, nothing is left to show and the load counts as failed.
    s = std::string(80, ' ') + bin<uint32_t>(2) + facet(o, o, o) + facet(x, x, y);
    writeBytes(tmp / "d.stl", s);
    EXPECT_EQ(loadError(tmp / "d.stl"), "No triangles found in " + (tmp / "d.stl"));
}

TEST(IoStl, ParallelWeldMatchesFirstAppearanceOrder)
{
    // Many triangles with shuffled corner reuse: points come in order of first use.
    TempDir tmp;
    // A fixed seed gives the same triangles on each run.
    std::mt19937 rng(7);
    std::vector<vec3> pool;
    // The pair (i % 17, i / 17) is different for each i, so no two pool points coincide and a pool
    // index identifies a position.
    for (int i = 0; i < 5000; ++i)
        pool.push_back(vec3(float(i % 17), float(i / 17), float(i % 3) * 0.5f));
    std::string s = std::string(80, '\0');
    const uint32_t T = 60000;
    s += bin(T);
    // Remembers the pool index behind each corner, so that the expected result can be worked out
    // without comparing floats.
    std::vector<int> corner;
    for (uint32_t t = 0; t < T; ++t)
    {
        s += std::string(12, '\0');
        for (int k = 0; k < 3; ++k)
        {
            int i = int(rng() % pool.size());
            corner.push_back(i);
            s += binPoint(pool[size_t(i)].x, pool[size_t(i)].y, pool[size_t(i)].z);
        }
        s += std::string(2, '\0');
    }
    writeBytes(tmp / "w.stl", s);
    Mesh m = loadOk(tmp / "w.stl");
    // A plain one-pass weld gives the expected result: -1 means that the pool point has not been
    // met yet, and the first corner to use it gives it the next number.
    std::vector<int> number(pool.size(), -1);
    std::vector<vec3> points;
    std::vector<Face> faces;
    for (uint32_t t = 0; t < T; ++t)
    {
        int p[3];
        for (int k = 0; k < 3; ++k)
        {
            // A reference, so the number set below is stored in the table and later corners find
            // it.
            int& n = number[size_t(corner[3 * t + uint32_t(k)])];
            if (n < 0)
            {
                n = int(points.size());
                points.push_back(pool[size_t(corner[3 * t + uint32_t(k)])]);
            }
            p[k] = n;
        }
        // The points were numbered before this check. A collapsed triangle therefore adds no face
        // but still takes part in the order of the points.
        if (p[0] != p[1] && p[1] != p[2] && p[0] != p[2])
            faces.push_back({p[0], p[1], p[2], -1});
    }
    EXPECT_EQ(m.positions, points);
    EXPECT_EQ(m.faces, faces);
}

TEST(IoStl, WriterSplitsQuadsAndGuardsNormals)
{
    TempDir tmp;
    Mesh m;
    m.addVertex(vec3(0, 0, 0));
    m.addVertex(vec3(2, 0, 0));
    m.addVertex(vec3(2, 2, 0));
    m.addVertex(vec3(0, 2, 0));
    m.addFace(0, 1, 2, 3, 0);
    m.addFace(0, 1, 1, -1, 0);  // degenerate
    ASSERT_TRUE(io::saveSTL(tmp / "q.stl", m));
    std::string s = readBytes(tmp / "q.stl");
    ASSERT_EQ(s.size(), 84u + 3 * 50u);
    // Reads the normal and the three corners of triangle t. It holds s by reference, so after s is
    // read again it looks at the new file.
    auto floats = [&](size_t t) {
        std::vector<float> f(12);
        // Copied rather than cast, because the records are 50 bytes long and every second one
        // starts off a 4-byte boundary.
        std::memcpy(f.data(), s.data() + 84 + 50 * t, 48);
        return f;
    };
    // The quad is split along corners 0 and 2, giving 0 1 2 and 0 2 3, both with the normal +z.
    EXPECT_EQ(floats(0), (std::vector<float>{0, 0, 1, 0, 0, 0, 2, 0, 0, 2, 2, 0}));
    EXPECT_EQ(floats(1), (std::vector<float>{0, 0, 1, 0, 0, 0, 2, 2, 0, 0, 2, 0}));
    // The triangle with a repeated corner has no area and so no direction. It is still written,
    // with the normal (0, 0, 1) in place of the NaN a division by zero length would give.
    EXPECT_EQ(floats(2), (std::vector<float>{0, 0, 1, 0, 0, 0, 2, 0, 0, 2, 0, 0}));
    // Corners 0 2 3 now run (0,0), (2,2), (0,-2). The cross product has z = 2 * -2 - 2 * 0 = -4,
    // so the normal must point to -z: it is taken per triangle, not once per quad.
    m.positions[3] = vec3(0, -2, 0);  // flips the second triangle
    ASSERT_TRUE(io::saveSTL(tmp / "q.stl", m));
    s = readBytes(tmp / "q.stl");
    EXPECT_EQ(floats(1)[2], -1.0f);
}

// --- non-finite coordinates ---

TEST(IoNonFinite, PointsKeepTheirSlotsAndTheirFacesGo)
{
    // Every file names points past the non-finite ones, so an index shift
    // would show; the finite faces keep their corners, renumbered over the
    // points that remain.
    TempDir tmp;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::string bin = "format binary_little_endian 1.0\n";
    const std::string asc = "format ascii 1.0\n";
    const std::string faceList = "property list uchar int vertex_indices\n";
    const std::string kXYZd = "property double x\nproperty double y\nproperty double z\n";
    auto facet = [](vec3 a, vec3 b, vec3 c) {
        return std::string(12, '\0') + binPoint(a.x, a.y, a.z) + binPoint(b.x, b.y, b.z) + binPoint(c.x, c.y, c.z) +
               std::string(2, '\0');
    };
    auto asciiFacet = [](const std::string& a, const std::string& b, const std::string& c) {
        return "facet normal 0 0 1\nouter loop\nvertex " + a + "\nvertex " + b + "\nvertex " + c +
               "\nendloop\nendfacet\n";
    };
    const vec3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), xy(1, 1, 0);
    const std::vector<vec3> square = {o, x, y, xy};
    struct Case
    {
        const char* what;
        const char* file;
        std::string bytes;
        std::vector<vec3> points;  // empty: the load fails with `message`
        std::vector<Face> faces;
        const char* message;
    };
    // In the first case points 2, 4, 6 and 8 go, the last because 1e39 overflows a float to
    // infinity. Points 1, 3, 5, 7, 9 become 0 to 4, so "f 3 7 5 9" turns into {1, 3, 2, 4} and "f
    // -1 -3 -5", counted before the removal, into {4, 3, 2}. Faces that name a removed point are
    // dropped. In STL the whole facet goes with its good corners: (5, 5, 5) is not in the expected
    // points.
    const Case cases[] = {
        {"obj", "a.obj",
         "v 0 0 0\nv nan 0 0\nv 1 0 0\nv 1 inf 0\nv 0 1 0\nv -inf 1 1\nv 1 1 0\nv 1 0 1e39\nv 2 2 0\n"
         "f 1 3 5\nf 1 2 3\nf 3 7 5 9\nf -1 -3 -5\nf 4 5 7\nf 6 7 9\nf 8 9 1\n",
         {o, x, y, xy, vec3(2, 2, 0)}, {{0, 1, 2, -1}, {1, 3, 2, 4}, {4, 3, 2, -1}}, ""},
        {"obj faces before later points", "b.obj", "v nan 0 0\nv 0 0 0\nf 2 3 4\nv 1 0 0\nv 0 1 0\nf 2 3 4\n",
         {o, x, y}, {{0, 1, 2, -1}}, ""},
        {"obj without a finite face", "c.obj", "v 0 0 0\nv 1 0 0\nv nan 1 0\nf 1 2 3\n", {}, {},
         "No geometry found in "},
        {"ascii ply", "a.ply",
         plyHeader(asc, "element vertex 7\n" + kXYZ + "element face 3\n" + faceList) +
             "0 0 0\nnan 0 0\n1 0 0\n0 1 0\ninf 1 1\n1 1 0\n1e39 1 0\n3 0 2 3\n3 0 1 2\n4 2 5 3 6\n",
         {o, x, y, xy}, {{0, 1, 2, -1}}, ""},
        {"binary ply, float points", "b.ply",
         plyHeader(bin, "element vertex 6\n" + kXYZ + "element face 3\n" + faceList) + binPoint(nan, 0, 0) +
             binPoint(0, 0, 0) + binPoint(1, 0, -inf) + binPoint(1, 0, 0) + binPoint(0, 1, 0) + binPoint(1, 1, inf) +
             binTri(1, 3, 4) + binTri(0, 3, 4) + binTri(3, 5, 4),
         {o, x, y}, {{0, 1, 2, -1}}, ""},
        {"binary ply, double points out of float range", "c.ply",
         plyHeader(bin, "element vertex 4\n" + kXYZd + "element face 2\n" + faceList) + ::bin(0.0) + ::bin(0.0) +
             ::bin(0.0) + ::bin(1e39) + ::bin(0.0) + ::bin(0.0) + ::bin(1.0) + ::bin(0.0) + ::bin(0.0) + ::bin(0.0) +
             ::bin(1.0) + ::bin(0.0) + binTri(0, 1, 3) + binTri(0, 2, 3),
         {o, x, y}, {{0, 1, 2, -1}}, ""},
        {"ply without a finite face", "d.ply",
         plyHeader(asc, "element vertex 3\n" + kXYZ + "element face 1\n" + faceList) + "0 0 0\n1 0 0\n0 -inf 0\n3 0 1 2\n",
         {}, {}, "No faces found in "},
        {"binary stl", "a.stl",
         std::string(80, ' ') + ::bin<uint32_t>(4) + facet(o, x, y) + facet(x, vec3(nan, 0, 0), y) + facet(x, xy, y) +
             facet(vec3(5, 5, 5), vec3(0, 0, inf), x),
         square, {{0, 1, 2, -1}, {1, 3, 2, -1}}, ""},
        {"ascii stl", "b.stl",
         "solid s\n" + asciiFacet("0 0 0", "1 0 0", "0 1 0") + asciiFacet("5 5 5", "nan 0 0", "1 0 0") +
             asciiFacet("1 0 0", "1 1 0", "0 1 0") + asciiFacet("1e39 0 0", "0 1 0", "7 7 7") +
             asciiFacet("-inf 0 0", "0 1 0", "7 7 7") + "endsolid s\n",
         square, {{0, 1, 2, -1}, {1, 3, 2, -1}}, ""},
        {"stl without a finite facet", "c.stl", std::string(80, ' ') + ::bin<uint32_t>(1) + facet(o, x, vec3(0, nan, 0)),
         {}, {}, "No triangles found in "},
    };
    for (const Case& c : cases)
    {
        const std::string path = tmp / c.file;
        writeBytes(path, c.bytes);
        Mesh m = colouredMesh();
        const Mesh before = m;
        std::string msg = "unchanged";
        const bool ok = io::loadAny(path, m, msg);
        // The empty point list marks a case that must fail; the rest of the loop would compare a
        // mesh that was never replaced.
        if (c.points.empty())
        {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(msg, c.message + path) << c.what;
            expectSameMesh(m, before);
            continue;
        }
        EXPECT_TRUE(ok) << c.what << ": " << msg;
        EXPECT_EQ(m.positions, c.points) << c.what;
        EXPECT_EQ(m.faces, c.faces) << c.what;
        // A non-finite point that slipped through would spread into the normals of its neighbours.
        for (const vec3& n : m.normals)
            EXPECT_TRUE(isFinite(n)) << c.what;
        EXPECT_EQ(m.colors.size(), m.positions.size()) << c.what;
    }

    // Colours close up with their points.
    writeBytes(tmp / "col.obj", "v 0 0 0 0.1 0.2 0.3\nv nan 0 0 0.9 0.9 0.9\nv 1 0 0 0.4 0.5 0.6\nv 0 1 0 0.7 0.8 0.9\n"
                                "f 1 3 4\nf 2 3 4\n");
    // The second point is removed along with its colour. If only the points closed up, the point
    // at x would show 0.9 0.9 0.9.
    Mesh m = loadOk(tmp / "col.obj");
    EXPECT_EQ(m.positions, (std::vector<vec3>{o, x, y}));
    EXPECT_EQ(m.colors, (std::vector<vec3>{vec3(0.1f, 0.2f, 0.3f), vec3(0.4f, 0.5f, 0.6f), vec3(0.7f, 0.8f, 0.9f)}));
    EXPECT_EQ(m.faces, (std::vector<Face>{{0, 1, 2, -1}}));
}

// --- damaged input ---

TEST(IoDamaged, EveryReaderFailsCleanly)
{
    TempDir tmp;
    const std::string binFmt = "format binary_little_endian 1.0\n";
    const std::string faceList = "element face 1\nproperty list uchar int vertex_indices\n";
    struct Case
    {
        const char* what;
        const char* file;
        std::string bytes;
        const char* message;  // followed by the path unless it ends in '.'
    };
    // Announces 4,000,000,000 triangles but holds the bytes of one. The size that follows from the
    // count does not fit into 32 bits, so the check has to be made in a wider type.
    std::string hugeStl = std::string(80, '\0') + bin<uint32_t>(4000000000u) + std::string(50, '\0');
    // A good file with one extra byte: the length must be exactly 84 + 50 * count.
    std::string offByOne = readBytes(kData + "/square_binary.stl") + std::string(1, '\0');
    // The messages tell two kinds of damage apart. A file that simply runs out, such as 30 of 36
    // point bytes or a count far above what follows, ends in "No faces found in". A list length
    // that cannot be one, negative or 1e300, is reported as damage, even in an element that the
    // mesh does not use. The face count 18446744073709551615 is the largest 64-bit number, so
    // adding to it or multiplying it would wrap.
    const Case cases[] = {
        {"empty obj", "e.obj", "", "No geometry found in "},
        {"empty ply", "e.ply", "", "Not a PLY file."},
        {"empty stl", "e.stl", "", "No triangles found in "},
        {"obj faces before points", "f.obj", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", "No geometry found in "},
        {"obj index far beyond the points", "i.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2000000000\n",
         "No geometry found in "},
        {"not ply", "n.ply", "plx\nformat ascii 1.0\n", "Not a PLY file."},
        {"big-endian ply", "b.ply",
         plyHeader("format binary_big_endian 1.0\n", "element vertex 3\n" + kXYZ + faceList) + kTriPoints,
         "Big-endian PLY is not supported."},
        {"ply truncated in the points", "t.ply",
         plyHeader(binFmt, "element vertex 3\n" + kXYZ + faceList) + kTriPoints.substr(0, 30), "No faces found in "},
        {"ply ends after the points", "p.ply", plyHeader(binFmt, "element vertex 3\n" + kXYZ + faceList) + kTriPoints,
         "No faces found in "},
        {"ply huge vertex count", "h.ply",
         plyHeader(binFmt, "element vertex 2000000000\n" + kXYZ + faceList) + kTriPoints + binTri(0, 1, 2),
         "No faces found in "},
        {"ply huge face count", "hf.ply",
         plyHeader(binFmt, "element vertex 3\n" + kXYZ + "element face 18446744073709551615\n"
                                                      "property list uchar int vertex_indices\n") +
             kTriPoints,
         "No faces found in "},
        {"ply huge list count", "hl.ply",
         plyHeader(binFmt, "element vertex 3\n" + kXYZ + "element face 1\nproperty list int int vertex_indices\n") +
             kTriPoints + ::bin<int32_t>(2000000000) + ::bin<int32_t>(0),
         "No faces found in "},
        {"ply huge ascii list count", "ha.ply",
         plyHeader("format ascii 1.0\n", "element vertex 3\n" + kXYZ + faceList) + "0 0 0 1 0 0 0 1 0 1e300 0 1 2\n",
         "PLY file is damaged: "},
        {"ply negative list count", "nl.ply",
         plyHeader(binFmt, "element vertex 3\n" + kXYZ + "element face 1\nproperty list int int vertex_indices\n") +
             kTriPoints + ::bin<int32_t>(-3) + ::bin<int32_t>(0),
         "PLY file is damaged: "},
        {"ply negative list count in another element", "ne.ply",
         plyHeader(binFmt, "element vertex 3\n" + kXYZ + faceList + "element extra 1\nproperty list char int v\n") +
             kTriPoints + binTri(0, 1, 2) + ::bin<int8_t>(-1),
         "PLY file is damaged: "},
        {"stl count larger than the file", "h.stl", hugeStl, "No triangles found in "},
        {"stl size off by one", "o.stl", offByOne, "No triangles found in "},
        {"ascii stl cut in a corner", "c.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0",
         "No triangles found in "},
    };
    for (const Case& c : cases)
    {
        const std::string path = tmp / c.file;
        writeBytes(path, c.bytes);
        Mesh m = colouredMesh();
        // Gives the mesh texture coordinates as well, so that their loss in a failed load is
        // noticed.
        m.uvs.assign(m.faces.size(), FaceUV{});
        const Mesh before = m;
        std::string msg;
        EXPECT_FALSE(io::loadAny(path, m, msg)) << c.what;
        std::string want = c.message;
        // The dot is only a mark in the table for a message without a path. It is removed before
        // comparing: "Not a PLY file." stands for the message "Not a PLY file".
        if (want.back() == '.')
            want.pop_back();
        else
            want += path;
        EXPECT_EQ(msg, want) << c.what;
        expectSameMesh(m, before);
        // expectSameMesh leaves the texture coordinates out, so their number is checked here.
        EXPECT_EQ(m.uvs.size(), before.uvs.size()) << c.what;
    }

    // A missing file, and a folder where a file should be.
    for (const char* name : {"missing.obj", "missing.ply", "missing.stl"})
    {
        Mesh m = colouredMesh();
        const Mesh before = m;
        std::string msg;
        EXPECT_FALSE(io::loadAny(tmp / name, m, msg));
        EXPECT_EQ(msg, "Cannot open " + (tmp / name));
        expectSameMesh(m, before);
    }
    // On Linux a folder can be opened for reading and fails only at the first read, so a
    // successful open is not enough to go by.
    fs::create_directories(tmp / "folder.obj");
    EXPECT_EQ(loadError(tmp / "folder.obj"), "Cannot open " + (tmp / "folder.obj"));
}

TEST(IoWriters, ObjNumbersMatchPrintf)
{
    // Random magnitudes, halfway cases and negative zero, written as %.6f and %.4f.
    TempDir tmp;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    Mesh m;
    // Values near or below half of the last printed decimal, where rounding and the sign of zero
    // are easy to get wrong, and very large ones. 3.4e38f * 3 overflows to infinity, so the way
    // printf spells that is covered too.
    const float special[] = {0.0000005f, -0.0000005f, 0.5f, 1e-7f, -0.0f, 123456.789f, 3.4e38f, 0.00005f, 2.5e-5f};
    for (float f : special)
        m.addVertex(vec3(f, -f, f * 3));
    for (int i = 0; i < 3000; ++i)
        m.addVertex(vec3(unit(rng) * std::pow(10.0f, float(i % 12) - 4), unit(rng), unit(rng) * 1e-3f));
    // The colours include negative values, multiples of 0.00005 that sit close to a rounding
    // border of %.4f, and 0.99995, which is close to rounding up to 1.
    for (size_t i = 0; i < m.positions.size(); ++i)
        m.colors.push_back(vec3(unit(rng), 0.00005f * float(i % 3), 0.99995f));
    m.addFace(0, 1, 2, -1, 0);
    ASSERT_TRUE(io::saveOBJ(tmp / "n.obj", m, true));
    std::string want = "# Daskolin OBJ export\n";
    // The longest number, -3.4e38 with six decimals, takes 47 characters, so a line fits well
    // within 512.
    char line[512];
    for (size_t i = 0; i < m.positions.size(); ++i)
    {
        const vec3 p = m.positions[i], c = m.colors[i];
        std::snprintf(line, sizeof(line), "v %.6f %.6f %.6f %.4f %.4f %.4f\n", p.x, p.y, p.z, c.x, c.y, c.z);
        want += line;
    }
    want += "f 1 2 3\n";
    // The whole file is compared, so a single differing digit fails the test.
    EXPECT_EQ(readBytes(tmp / "n.obj"), want);
}

TEST(IoWriters, ReplacingKeepsLinksAndPermissions)
{
    TempDir tmp;
    const std::string real = tmp / "real.ply", link = tmp / "link.ply";
    writeBytes(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, link);
    std::string msg;
    ASSERT_TRUE(io::saveAny(link, testmesh::cube(), msg));
    // Replacing the link itself would turn it into a plain file and leave the real one with its
    // old content. The save has to go through to the file the link points to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(real).substr(0, 4), "ply\n");
    // The mode was narrowed to 0640 above; a freshly created file would usually get another one.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The real file and the link; nothing temporary stays behind.
    EXPECT_EQ(tmp.entries(), 2u);
}

TEST(IoDamaged, CutAndFlippedFixturesNeverCrash)
{
    // Every prefix of each fixture, and random byte changes: a clean answer each time.
    TempDir tmp;
    std::mt19937 rng(3);
    for (const char* name : {"part_crlf.obj", "scan_ascii.ply", "scan_binary.ply", "square_ascii.stl", "square_binary.stl"})
    {
        const std::string bytes = readBytes(kData + "/" + name);
        // Keeps the extension of the fixture, so that the altered bytes go to the same reader.
        const std::string path = tmp / ("x" + io::lowerExt(name).insert(0, "."));
        std::vector<std::string> variants;
        // From the empty file up to one byte short of the full length.
        for (size_t n = 0; n < bytes.size(); ++n)
            variants.push_back(bytes.substr(0, n));
        // Three random bytes are overwritten per variant; positions may coincide, and a byte may
        // get its old value.
        for (int k = 0; k < 300; ++k)
        {
            std::string s = bytes;
            for (int j = 0; j < 3; ++j)
                s[rng() % s.size()] = char(rng() % 256);
            variants.push_back(s);
        }
        for (const std::string& v : variants)
        {
            writeBytes(path, v);
            Mesh m = testmesh::cube();
            const Mesh before = m;
            std::string msg;
            // Either result is accepted, since some changes do no harm. What counts is that a
            // success gives a usable mesh and a failure a message and an untouched one.
            if (io::loadAny(path, m, msg))
            {
                EXPECT_FALSE(m.faces.empty());
                // The cast to size_t turns a negative index into a huge one, so the single
                // comparison catches both ends of the range.
                for (const Face& f : m.faces)
                    for (int c = 0; c < Mesh::cornerCount(f); ++c)
                        ASSERT_LT(size_t(f[size_t(c)]), m.positions.size()) << name;
            }
            else
            {
                EXPECT_FALSE(msg.empty());
                expectSameMesh(m, before);
            }
        }
    }
}
