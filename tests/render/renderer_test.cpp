/*
 * Checks the renderer on a live GL context by counting the bytes it uploads and reading the
 * buffers back. The partial upload tests share one pattern: edit a Mesh, note the touched indices
 * in an Owner, zero the renderer's counters, call upload, then compare counts and contents. Upload
 * reads the Owner's flags and pending lists through pointers and clears them once the data has
 * gone up. Other tests cover shader building, offscreen targets and, with no context needed, face
 * colours.
 */
#include <algorithm>

#include "render/offscreen.h"
#include "tests/render/gl_context.h"
#include "tests/test_meshes.h"

namespace {

// An owner's refresh set, as a subtool or a feature record holds it.
struct Owner
{
    // The refresh flags start set, so the first upload of a new owner sends the whole mesh.
    uint8_t fullRefresh = 1, pointsMoved = 1, topologyChanged = 1, changesNoted = 0;
    std::vector<int32_t> pendingPoints, pendingFaces;

    // The Src holds pointers to this owner's fields and to the mesh, not copies, which lets upload
    // clear the flags. Both must outlive the Src.
    Renderer::Src src(const Mesh& m, bool growable = false)
    {
        Renderer::Src s;
        s.mesh = &m;
        s.fullRefresh = &fullRefresh;
        s.pointsMoved = &pointsMoved;
        s.topologyChanged = &topologyChanged;
        s.changesNoted = &changesNoted;
        s.pendingPoints = &pendingPoints;
        s.pendingFaces = &pendingFaces;
        s.growable = growable;
        return s;
    }
    // Appends the indices as given, unsorted and with repeats; upload has to cope with both.
    // changesNoted is what announces that the lists hold something.
    void note(std::vector<int32_t> pts, std::vector<int32_t> faces)
    {
        pendingPoints.insert(pendingPoints.end(), pts.begin(), pts.end());
        pendingFaces.insert(pendingFaces.end(), faces.begin(), faces.end());
        changesNoted = 1;
    }
};

// Both count and first are in elements of T, so first = 96 with uint32_t starts at byte 384.
// Binding to the copy-read target leaves the array and element bindings alone, and the element
// binding is part of the bound vertex array.
template <class T>
std::vector<T> readBuffer(GLuint buf, size_t count, size_t first = 0)
{
    std::vector<T> out(count);
    glBindBuffer(GL_COPY_READ_BUFFER, buf);
    glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(first * sizeof(T)), GLsizeiptr(count * sizeof(T)), out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

// The renderer is shared by the suite and its counters keep adding up, so a test zeroes them just
// before the upload it measures.
void resetCounters(Renderer& r)
{
    r.uploadBytes = 0;
    r.fullUploads = 0;
    r.partialUploads = 0;
}

// ok starts at 0, so a query that GL rejects, for instance for an id that is not a program, still
// reads as not linked.
bool linked(GLuint prog)
{
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    return glIsProgram(prog) && ok;
}

}  // namespace

class RendererGl : public GlTest
{
};

TEST_F(RendererGl, InitCompilesFourProgramsAndTheGrid)
{
    Renderer& r = *renderer;
    EXPECT_FALSE(r.gpuName.empty());
    for (GLuint p : {r.meshProg, r.texProg, r.backProg, r.flatProg})
        EXPECT_TRUE(linked(p));
    EXPECT_NE(r.emptyVao, 0u);
    EXPECT_EQ(r.gridCount, 84);
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, r.gridVbo);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Three 4-byte floats per point: 84 * 12 = 1008 bytes.
    EXPECT_EQ(size, 84 * 12);
    std::vector<vec3> grid = render::gridPoints();
    ASSERT_EQ(grid.size(), 84u);
    EXPECT_EQ(grid[0], vec3(-10, 0, -10));
    EXPECT_EQ(grid[83], vec3(10, 0, 10));
}

TEST_F(RendererGl, TextureVariantRenamesOutputsAndDefinesTexmap)
{
    std::string v = render::texVertexSource(render::kMeshVertex);
    for (const char* old : {"vN", "vC", "vM", "vP", "vL"})
        EXPECT_EQ(v.find(old), std::string::npos) << old;
    for (const char* nw : {"out vec3 qN;", "out vec3 qC;", "out float qM;", "out vec3 qP;", "out float qL;"})
        EXPECT_NE(v.find(nw), std::string::npos) << nw;
    std::string f = render::texFragmentSource(render::kMeshFragment);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // GLSL wants #version ahead of other directives, which is why the define has to come second.
    EXPECT_EQ(f.rfind("#version 330 core\n#define TEXMAP\n", 0), 0u);
    for (const char* src : {render::kMeshVertex, render::kMeshFragment, render::kTexGeometry, render::kBackVertex,
                            render::kBackFragment, render::kFlatVertex, render::kFlatFragment})
        EXPECT_EQ(std::string(src).rfind("#version 330 core\n", 0), 0u);
}

TEST_F(RendererGl, CompileFailureReportsTheDriverLog)
{
    struct Case
    {
        const char* what;
        const char* vs;
        const char* fs;
        const char* gs;
    };
    const char* badVs = "#version 330 core\nvoid main() { gl_Position = undefinedThing; }\n";
    const char* badFs = "#version 330 core\nout vec4 o;\nvoid main() { o = nothingHere; }\n";
    const char* badGs = "#version 330 core\nlayout(triangles) in;\nvoid main() { EmitVertex(; }\n";
    // Stages that disagree on the type of one varying compile but do not link.
    const char* outVs = "#version 330 core\nout vec3 vX;\nvoid main() { vX = vec3(1); gl_Position = vec4(0); }\n";
    const char* inFs = "#version 330 core\nin vec4 vX;\nout vec4 o;\nvoid main() { o = vX; }\n";
    // Each row breaks one step and keeps the other stages valid, so the error can come from that
    // step alone. The last row compiles in both stages and fails at the link.
    const Case cases[] = {
        {"vertex", badVs, render::kFlatFragment, nullptr},
        {"fragment", render::kFlatVertex, badFs, nullptr},
        {"geometry", render::kMeshVertex, render::kMeshFragment, badGs},
        {"link", outVs, inFs, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string err;
        GLuint p = compile(c.vs, c.fs, err, c.gs);
        EXPECT_FALSE(err.empty());
        EXPECT_NE(p, 0u);  // the id is kept all the same
        EXPECT_FALSE(linked(p));
        glDeleteProgram(p);
    }
    // A good pair must leave the error text empty, which shows that the messages above came from
    // the failures.
    std::string err;
    GLuint ok = compile(render::kFlatVertex, render::kFlatFragment, err, nullptr);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(linked(ok));
    glDeleteProgram(ok);
}

TEST_F(RendererGl, PartialUploadSendsOnlyChangedRuns)
{
    Renderer& r = *renderer;
    Mesh m = testmesh::grid(10);  // 121 points, 100 quads, no light
    Owner own;
    Renderer::Gpu gpu;
    resetCounters(r);
    r.upload(own.src(m), gpu, false);
    EXPECT_EQ(r.fullUploads, 1);
    // A point without light takes 40 bytes and a face takes six 4-byte indices, two triangles, or
    // 24 bytes: 4840 + 2400 = 7240 here.
    EXPECT_EQ(r.uploadBytes, 121u * 40 + 100u * 24);
    EXPECT_EQ(gpu.triCount, 600u);
    // Upload must have cleared the three flags through the Src pointers, or the next call would be
    // a full upload again.
    EXPECT_EQ(own.fullRefresh + own.pointsMoved + own.topologyChanged, 0);

    // Three points in two runs, one repeated.
    for (int p : {5, 6, 50})
        m.positions[size_t(p)].z = 1.5f;
    // Sorted and without the repeat, these are the runs 5..6 and 50, so three points or 120 bytes
    // go up, not four.
    own.note({50, 6, 5, 6}, {});
    resetCounters(r);
    r.upload(own.src(m), gpu, false);
    EXPECT_EQ(r.fullUploads, 0);
    EXPECT_EQ(r.partialUploads, 1);
    EXPECT_EQ(r.uploadBytes, 3u * 40);
    EXPECT_TRUE(own.pendingPoints.empty());
    EXPECT_EQ(own.changesNoted, 0);
    // Reading back the whole buffer also shows that the points between the runs kept their earlier
    // contents.
    std::vector<vec3> pos = readBuffer<vec3>(gpu.vbo[0], 121);
    EXPECT_EQ(pos, m.positions);

    // Indices at or beyond the uploaded count are ignored by the run walk.
    own.note({4, 500}, {3});
    resetCounters(r);
    r.upload(own.src(m), gpu, false);
    EXPECT_EQ(r.partialUploads, 1);
    // Point 4 and face 3 are sent; point 500 lies past the 121 uploaded points and adds nothing.
    EXPECT_EQ(r.uploadBytes, 40u + 24u);

    // One face fewer forces a full upload.
    m.faces.pop_back();
    // groups runs parallel to faces, so both lose their last entry together.
    m.groups.pop_back();
    own.note({}, {99});
    resetCounters(r);
    r.upload(own.src(m), gpu, false);
    EXPECT_EQ(r.fullUploads, 1);
    EXPECT_EQ(gpu.triCount, 99u * 6);
    r.drop(gpu);
}

TEST_F(RendererGl, GrowableMeshAppendsWithinSlack)
{
    Renderer& r = *renderer;
    Mesh m = testmesh::grid(4);  // 25 points, 16 faces
    Owner own;
    Renderer::Gpu gpu;
    r.upload(own.src(m, true), gpu, false);
    // Growable buffers get spare room that matches 1024 plus a quarter of the count, rounded down:
    // 25 / 4 = 6 for points and 16 / 4 = 4 for faces.
    EXPECT_EQ(gpu.pointCap, 25u + 1024 + 6);
    EXPECT_EQ(gpu.faceCap, 16u + 1024 + 4);
    int a = m.addVertex(vec3(9, 9, 0));
    // A fourth corner of -1 makes the face a triangle. It becomes face 16, the index noted below,
    // because the grid has faces 0 to 15.
    m.addFace(0, 1, a, -1, 0);
    m.ensureAttributes();
    own.note({a}, {16});
    resetCounters(r);
    r.upload(own.src(m, true), gpu, false);
    EXPECT_EQ(r.fullUploads, 0);
    EXPECT_EQ(r.partialUploads, 1);
    EXPECT_EQ(r.uploadBytes, 40u + 24u);  // the appended point and face
    // A face takes six indices even when it is a triangle, so face f starts at index 6 * f, here
    // 96, and no other face has to move.
    std::vector<uint32_t> tri = readBuffer<uint32_t>(gpu.triIbo, 6, 16 * 6);
    EXPECT_EQ(tri, (std::vector<uint32_t>{0, 1, uint32_t(a), 0, 0, 0}));  // the second triangle is (a, a, a)

    // Gaining per-point light goes through a full upload.
    m.light.assign(m.positions.size(), 0.5f);
    resetCounters(r);
    r.upload(own.src(m, true), gpu, false);
    EXPECT_EQ(r.fullUploads, 1);
    EXPECT_EQ(gpu.hasLight, 1);
    // Light adds one 4-byte float per point, 44 instead of 40: 26 * 44 + 17 * 24 = 1552 bytes.
    EXPECT_EQ(r.uploadBytes, 26u * 44 + 17u * 24);
    r.drop(gpu);
}

TEST_F(RendererGl, LinesHiddenFacesAndSideMask)
{
    Renderer& r = *renderer;
    Mesh m = testmesh::grid(2);
    m.groups[1] |= kHiddenBit;
    // One byte per face, with bit k standing for side k. 0xF keeps the four sides of a quad and
    // 0x1 keeps just side 0.
    std::vector<uint8_t> sides = {0xF, 0xF, 0xF, 0x1};
    Owner own;
    Renderer::Src src = own.src(m);
    src.sideMask = &sides;
    Renderer::Gpu gpu;
    r.upload(src, gpu, false);
    EXPECT_EQ(gpu.hasLines, 0);
    // Asking for lines forces one full upload.
    resetCounters(r);
    r.upload(src, gpu, true);
    EXPECT_EQ(r.fullUploads, 1);
    // With lines a face takes 56 bytes: 24 for its triangles and 32 for four sides of two indices
    // each.
    EXPECT_EQ(r.uploadBytes, 9u * 40 + 4u * 56);
    std::vector<uint32_t> tri = readBuffer<uint32_t>(gpu.triIbo, 24);
    std::vector<uint32_t> line = readBuffer<uint32_t>(gpu.lineIbo, 32);
    // The hidden face 1 keeps its slots, 6..11 for triangles and 8..15 for lines, but they are
    // filled with zeros. Such triangles have no area, and the faces after it stay at their usual
    // offsets.
    EXPECT_EQ(std::vector<uint32_t>(tri.begin() + 6, tri.begin() + 12), std::vector<uint32_t>(6, 0));
    EXPECT_EQ(std::vector<uint32_t>(line.begin() + 8, line.begin() + 16), std::vector<uint32_t>(8, 0));
    const Face& f0 = m.faces[0];
    EXPECT_EQ(std::vector<uint32_t>(tri.begin(), tri.begin() + 6),
              (std::vector<uint32_t>{uint32_t(f0[0]), uint32_t(f0[1]), uint32_t(f0[2]), uint32_t(f0[0]),
                                     uint32_t(f0[2]), uint32_t(f0[3])}));
    // Face 3 keeps only side 0; the other sides collapse to their first point.
    const Face& f3 = m.faces[3];
    EXPECT_EQ(std::vector<uint32_t>(line.begin() + 24, line.end()),
              (std::vector<uint32_t>{uint32_t(f3[0]), uint32_t(f3[1]), uint32_t(f3[1]), uint32_t(f3[1]),
                                     uint32_t(f3[2]), uint32_t(f3[2]), uint32_t(f3[3]), uint32_t(f3[3])}));
    r.drop(gpu);
}

TEST_F(RendererGl, CreasedCubeDrawsEveryCornerThroughExtraVertices)
{
    Renderer& r = *renderer;
    Mesh m = testmesh::cube();
    // One byte per face again: 0xF creases the four sides of each of the six faces, so no two
    // faces may share a normal at a corner.
    m.creases.assign(6, 0xF);
    m.buildAdjacency();
    m.computeNormals();
    Owner own;
    Renderer::Gpu gpu;
    resetCounters(r);
    r.upload(own.src(m), gpu, false);
    EXPECT_EQ(gpu.splitOn, 1);
    // 6 faces with 4 corners each need 24 extra vertices. They are stored after the 8 mesh points,
    // so extra vertex e has index 8 + e in the buffers.
    ASSERT_EQ(gpu.split.extraCount(), 24u);
    EXPECT_EQ(gpu.extraBase, 8u);
    EXPECT_EQ(r.uploadBytes, 8u * 40 + 6u * 24 + 24u * 40);
    std::vector<uint32_t> tri = readBuffer<uint32_t>(gpu.triIbo, 36);
    // Skips the 8 mesh points and reads the extra normals alone, which is why the loop looks them
    // up with v - 8.
    std::vector<vec3> nrm = readBuffer<vec3>(gpu.vbo[1], 24, 8);
    std::vector<vec3> pos = readBuffer<vec3>(gpu.vbo[0], 32);
    for (size_t f = 0; f < 6; ++f)
        for (size_t k = 0; k < 6; ++k)
        {
            uint32_t v = tri[f * 6 + k];
            // With the whole cube creased, no triangle may still use one of the shared points
            // 0..7.
            ASSERT_GE(v, 8u);
            vec3 fn = m.faceNormal(int(f));
            EXPECT_NEAR(dot(nrm[v - 8], fn), 1.0f, 1e-5f);
            // The extra vertex sits where its mesh point is.
            EXPECT_EQ(pos[v], m.positions[size_t(gpu.split.extraVert[v - 8])]);
        }

    // Moving a split point sends its extra vertices with the partial upload.
    m.positions[7] = m.positions[7] + vec3(0.2f, 0, 0);
    own.note({7}, {});
    resetCounters(r);
    r.upload(own.src(m), gpu, false);
    EXPECT_EQ(r.partialUploads, 1);
    // A cube corner belongs to three faces and so has three extra vertices: 40 + 120 = 160 bytes.
    EXPECT_EQ(r.uploadBytes, 40u + 3u * 40);
    pos = readBuffer<vec3>(gpu.vbo[0], 32);
    // extraStart holds offsets: the extra vertices of point p run from extraStart[p] up to, but
    // not including, extraStart[p + 1].
    for (int e = gpu.split.extraStart[7]; e < gpu.split.extraStart[8]; ++e)
        EXPECT_EQ(pos[size_t(8 + e)], m.positions[7]);

    // A pending face on a creased mesh rebuilds the split.
    own.note({}, {2});
    resetCounters(r);
    r.upload(own.src(m), gpu, false);
    EXPECT_EQ(r.fullUploads, 1);
    r.drop(gpu);
}

TEST(RenderColors, PolygroupAndPolygonSizeColours)
{
    struct Case
    {
        int group;
        uint8_t r, g, b;
    };
    for (const Case& c : {Case{0, 183, 125, 82}, Case{1, 82, 65, 200}, Case{2, 71, 217, 43}})
    {
        uint8_t out[4];
        render::groupColor(c.group, out);
        EXPECT_EQ(out[0], c.r);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.b);
        EXPECT_EQ(out[3], 255);
    }
    Mesh m = testmesh::grid(1);  // one unit quad: mean edge 1
    m.groups[0] = 1 | kHiddenBit;  // hidden faces are coloured like their group
    std::vector<uint8_t> g = render::faceColors(m, 0);
    EXPECT_EQ(g, (std::vector<uint8_t>{82, 65, 200, 255}));
    // A second argument of 0 asks for group colours. Otherwise the mean edge is divided by it to
    // get a size in pixels, 1 / 0.5 = 2, which runs from blue for small faces through green at 4
    // to red for large ones.
    EXPECT_EQ(render::faceColors(m, 0.5f), (std::vector<uint8_t>{60, 60, 255, 255}));    // 2 pixels
    EXPECT_EQ(render::faceColors(m, 0.125f), (std::vector<uint8_t>{255, 60, 60, 255}));  // 8 pixels
    EXPECT_EQ(render::faceColors(m, 0.25f)[1], 255);                                      // 4 pixels: green
    // A mesh without faces still gives one grey entry, not an empty list.
    EXPECT_EQ(render::faceColors(Mesh(), 0), (std::vector<uint8_t>{128, 128, 128, 128}));
}

TEST_F(RendererGl, OffscreenTargetRefusesImpossibleSizes)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    // A zero width, a zero height, a negative width, and a width one above the driver's own limit,
    // which is queried because it differs between machines.
    for (auto wh : {std::pair<int, int>{0, 10}, {10, 0}, {-3, 5}, {maxSize + 1, 4}})
    {
        render::Offscreen t;
        std::string err;
        EXPECT_FALSE(render::makeOffscreen(t, wh.first, wh.second, err));
        EXPECT_EQ(err, render::kOffscreenFailed);
        // After a refusal the ids must still be 0, so the caller has nothing to free.
        EXPECT_EQ(t.fbo, 0u);
        EXPECT_EQ(t.color, 0u);
        EXPECT_EQ(t.depth, 0u);
    }
    render::Offscreen t;
    std::string err;
    ASSERT_TRUE(render::makeOffscreen(t, 3, 2, err));
    // No bind call stands before this clear, so it counts on makeOffscreen leaving the new
    // framebuffer bound.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Starts with the wrong size and a filler value, so the 24 bytes and the red pixel can only
    // come from the read.
    std::vector<uint8_t> px(7, 9);
    ASSERT_TRUE(render::readOffscreen(t, px, err));
    EXPECT_EQ(px.size(), 3u * 2 * 4);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 255);
    // Copied first, so that the id can still be asked about after t has been freed.
    GLuint fbo = t.fbo;
    render::freeOffscreen(t);
    EXPECT_FALSE(glIsFramebuffer(fbo));
}
