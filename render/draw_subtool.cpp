// Drawing one subtool: choosing its drawable, keeping its GPU state current,
// the texture map, the program's uniforms, the extra displays (array copies,
// scattered parts, fibers preview), the polyframe and the crease marks.
#include <glad/gl.h>

#include <algorithm>
#include <unordered_set>

#include "features/groom.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

// Tested before each face, so the dashes can pass this by what one face adds.
constexpr size_t kDashBytesCap = 71999988;

// A drawable owner's refresh set, as pointers into the owner record.
struct Refresh
{
    // A null flag counts as unset, so a default Refresh asks for nothing.
    uint8_t* full = nullptr;
    uint8_t* moved = nullptr;
    uint8_t* topo = nullptr;
    uint8_t* noted = nullptr;
    std::vector<int32_t>* points = nullptr;
    std::vector<int32_t>* faces = nullptr;

    // Looks at the flags only. An owner that fills its lists of changed points or faces must also
    // set a flag, or nothing is uploaded.
    bool any() const
    {
        for (const uint8_t* f : {full, moved, topo, noted})
            if (f && *f)
                return true;
        return false;
    }
};

// Lets the bool flags of the fibers stand behind the same byte pointers as the other owners'
// flags. Relies on a one-byte bool, so only 0 or 1 may be written through the pointer.
uint8_t* byteOf(bool& b) { return reinterpret_cast<uint8_t*>(&b); }

// The initialiser follows the field order of Refresh: full, moved, topo, noted, points, faces. The
// builders below depend on that order too, and four of the fields share a type, so a swap would
// still compile.
Refresh levelRefresh(SubTool& t)
{
    return {&t.refreshAll, &t.pointsMoved, &t.attrsChanged, &t.hasChanges, &t.changedPoints, &t.changedFaces};
}

// Works for any record with these field names; drawSubtool uses it for t.live and t.micro.
template <class Rec>
Refresh recordRefresh(Rec& r)
{
    return {&r.refreshAll, &r.pointsMoved, &r.attrsChanged, &r.hasChanges, &r.changedPoints, &r.changedFaces};
}

Refresh arrayRefresh(ArraySub& a)
{
    return {&a.displayFlags[0], &a.displayFlags[1], &a.displayFlags[2], &a.displayFlags[3],
            &a.displayPendingPoints, &a.displayPendingFaces};
}

Refresh scatterRefresh(SubTool& t)
{
    return {&t.scatterRefreshAll, &t.scatterPointsMoved, &t.scatterAttrsChanged, &t.scatterHasChanges,
            &t.scatterChangedPoints, &t.scatterChangedFaces};
}

Refresh fibersRefresh(FiberSub& f)
{
    return {byteOf(f.fullRefresh), byteOf(f.uploadFlags[0]), byteOf(f.uploadFlags[1]), byteOf(f.uploadFlags[2]),
            &f.changedPoints, &f.changedFaces};
}

// Copies pointers only, so the mesh and the owner of the flags must outlive the Src. Side mask,
// growable and groom are left to the caller.
Renderer::Src makeSrc(const Mesh& m, const Refresh& r)
{
    Renderer::Src s;
    s.mesh = &m;
    s.fullRefresh = r.full;
    s.pointsMoved = r.moved;
    s.topologyChanged = r.topo;
    s.changesNoted = r.noted;
    s.pendingPoints = r.points;
    s.pendingFaces = r.faces;
    return s;
}

// One FaceUV per face is required because the upload takes its byte count from the number of
// faces; a shorter array would be read past its end.
bool texMapUsable(const TexMap& tex, const Mesh& m)
{
    if (!tex.on || !hasTexMap(tex))
        return false;
    return !m.faces.empty() && m.uvs.size() == m.faces.size();
}

// drawSubtool chooses the drawable with these two tests and forget uses them to decide which
// previews keep their cache entry, so a change here affects both. The live preview is asked first
// and wins when both are on.
bool liveShown(const SubTool& t) { return t.live.on && !t.live.preview.empty(); }
bool microShown(const SubTool& t) { return t.micro.on && !t.micro.mesh.faces.empty(); }

// These setters act on the program in use, so glUseProgram(prog) has to come first. A name the
// program lacks gives location -1, which GL ignores.
void setInt(GLuint prog, const char* name, int v) { glUniform1i(glGetUniformLocation(prog, name), v); }
void setFloat(GLuint prog, const char* name, float v) { glUniform1f(glGetUniformLocation(prog, name), v); }
void setMat(GLuint prog, const char* name, const mat4& m)
{
    glUniformMatrix4fv(glGetUniformLocation(prog, name), 1, GL_FALSE, m.m);
}

// Binds a drawable's vertex array; attribute 4 takes the constant 1.0 (context
// state, so set on every bind) when the drawable has no light.
void bindGpu(const Renderer::Gpu& gpu)
{
    glBindVertexArray(gpu.vao);
    if (!gpu.hasLight)
        glVertexAttrib1f(4, 1.0f);
}

}  // namespace

// Chooses the mesh, brings its buffers up to date, draws it with its extras or as a see-through
// surface, then adds the polyframe and crease marks. frameMvp and frameView must already hold the
// current frame's matrices.
void Renderer::drawSubtool(Scene& scene, int i, bool seeThrough, const RenderSettings& rs)
{
    if (i < 0 || size_t(i) >= scene.tools.size() || !scene.tools[size_t(i)])
        return;
    SubTool& t = *scene.tools[size_t(i)];
    if (!t.hasLevel())
        return;
    t.liveSync();  // the previews follow the level before they are drawn
    const bool active = i == scene.active;
    const bool wire = rs.polyframe && active;

    // Cache entries are keyed by the address of their owner. drop needs the record, so it runs
    // before the erase.
    auto dropKey = [this](const void* key) {
        auto it = cache.find(key);
        if (it != cache.end())
        {
            drop(it->second);
            cache.erase(it);
        }
    };

    // The drawable.
    const Mesh* mesh = nullptr;
    const void* key = nullptr;
    Refresh refresh;
    Src src;
    bool preview = false;  // live subdivision or VazedEzar
    bool livePreview = false;
    GLuint prog = meshProg;
    if (liveShown(t))
    {
        mesh = &t.live.preview.back();
        key = &t.live;
        refresh = recordRefresh(t.live);
        src = makeSrc(*mesh, refresh);
        src.sideMask = &t.live.edgeFlags;
        // Showing one preview removes the cached state of the other, while the level's own entry
        // under &t stays in the cache.
        dropKey(&t.micro);
        preview = livePreview = true;
    }
    else if (microShown(t))
    {
        mesh = &t.micro.mesh;
        key = &t.micro;
        refresh = recordRefresh(t.micro);
        src = makeSrc(*mesh, refresh);
        src.sideMask = &t.micro.edgeFlags;
        dropKey(&t.live);
        preview = true;
    }
    else
    {
        mesh = &t.mesh();
        key = &t;
        refresh = levelRefresh(t);
        src = makeSrc(*mesh, refresh);
        src.growable = t.levels.size() == 1;
        // Strands are lit as hair.
        if (rs.strands && groom::fits(t.groom, mesh->vertexCount()))
            src.groom = &t.groom;
        dropKey(&t.live);
        dropKey(&t.micro);
        // Only the plain level can get the texture program; both previews keep meshProg.
        if (rs.textures && texMapUsable(t.texMap, *mesh))
            prog = texProg;
    }
    if (preview)
    {
        // The level is uploaded whole once the preview goes.
        t.refreshAll = t.pointsMoved = t.attrsChanged = 1;
        ++t.changeCount;
    }
    const Mesh& m = *mesh;

    // A new key gets an entry with no vertex array, which forces the upload below. The reference
    // stays in use while drawExtra adds entries and dropKey removes others, so the container must
    // keep references valid through both.
    Gpu& gpu = cache[key];
    const bool lit = src.groom || m.light.size() == m.positions.size();
    const bool splitWanted = !m.creases.empty() && m.creases.size() == m.faces.size();
    // Besides a new entry or a flagged change, an upload is due when the buffers no longer fit
    // what is wanted: missing lines, or a switch in light, crease splitting or strands. Turning
    // the polyframe off needs none.
    if (gpu.vao == 0 || refresh.any() || (wire && !gpu.hasLines) || lit != bool(gpu.hasLight) ||
        splitWanted != bool(gpu.splitOn) || bool(src.groom) != bool(gpu.strand))
        upload(src, gpu, wire);

    // Per-face colours.
    const bool faceColours = (rs.groups || rs.polySize) && !rs.studio;
    if (faceColours)
    {
        if (!gpu.groupsReady)
            uploadGroups(m, gpu, rs.polySize ? rs.pixelSize : 0.0f);
        else if (rs.polySize)
        {
            // Polygon size colours depend on the zoom, so they are redone only once the pixel size
            // has moved by more than a tenth. With 0.010 stored, 0.0105 differs by 0.0005, under
            // the limit of 0.00105, and is kept; 0.012 differs by 0.002, over 0.0012, and uploads.
            if (gpu.groupMode != 1 || std::fabs(gpu.groupPixel - rs.pixelSize) > 0.1f * rs.pixelSize)
                uploadGroups(m, gpu, rs.pixelSize);
        }
        else if (gpu.groupMode != 0)
            uploadGroups(m, gpu, 0.0f);
    }

    // Texture map.
    if (prog == texProg)
    {
        const uint64_t F = m.faces.size();
        // The face count is compared as well as the stamp, so a mesh with another number of faces
        // gets new UV data even under an unchanged stamp.
        if (gpu.uvBuf == 0 || gpu.uvTex == 0 || gpu.uvStamp != uint32_t(t.uvStamp) || gpu.uvFaces != F)
        {
            if (gpu.uvBuf == 0)
                glGenBuffers(1, &gpu.uvBuf);
            if (gpu.uvTex == 0)
                glGenTextures(1, &gpu.uvTex);
            glBindBuffer(GL_TEXTURE_BUFFER, gpu.uvBuf);
            glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(F * sizeof(FaceUV)), m.uvs.data(), GL_STATIC_DRAW);
            glBindTexture(GL_TEXTURE_BUFFER, gpu.uvTex);
            glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, gpu.uvBuf);
            glBindTexture(GL_TEXTURE_BUFFER, 0);
            glBindBuffer(GL_TEXTURE_BUFFER, 0);
            gpu.uvFaces = F;
            gpu.uvStamp = uint32_t(t.uvStamp);
            uploadBytes += F * sizeof(FaceUV);
        }
        // The image has its own stamp, so new UVs do not send it again. The filter is set only
        // here, so a change of antialiased shows only when texMap.stamp changes too.
        if (gpu.mapTex == 0 || gpu.mapStamp != uint32_t(t.texMap.stamp))
        {
            if (gpu.mapTex == 0)
                glGenTextures(1, &gpu.mapTex);
            const GLint filter = t.texMap.antialiased ? GL_LINEAR : GL_NEAREST;
            glBindTexture(GL_TEXTURE_2D, gpu.mapTex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            // Rows of three-byte pixels are packed without padding. A width of 5 gives rows of 15
            // bytes, but the default alignment of 4 would step 16 and skew the image.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, t.texMap.width, t.texMap.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         t.texMap.pixels->data());
            glBindTexture(GL_TEXTURE_2D, 0);
            gpu.mapStamp = uint32_t(t.texMap.stamp);
            uploadBytes += t.texMap.pixels->size();
        }
    }

    // Program and uniforms.
    glUseProgram(prog);
    bindGpu(gpu);
    setMat(prog, "uMVP", frameMvp);
    setMat(prog, "uView", frameView);
    setInt(prog, "uMat", rs.material);
    setInt(prog, "uPaint", rs.paint ? 1 : 0);
    setInt(prog, "uMaskOn", rs.mask ? 1 : 0);
    setInt(prog, "uFlat", rs.flat ? 1 : 0);
    setInt(prog, "uStudio", rs.studio ? 1 : 0);
    setInt(prog, "uStrand", gpu.strand ? 1 : 0);
    setFloat(prog, "uDim", 1.0f);
    setInt(prog, "uGhost", rs.ghost && !active ? 1 : 0);
    setFloat(prog, "uAlpha", seeThrough ? 0.38f : 1.0f);
    setInt(prog, "uGroups", faceColours ? 1 : 0);
    setInt(prog, "uGroupTex", 0);
    if (faceColours)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_BUFFER, gpu.groupTex);
    }
    // The sampler numbers match the units bound here: 0 for group colours, 1 for UVs, 2 for the
    // image. Unit 0 is made active again because later texture binds, such as the unbinding after
    // the draw, act on the active unit.
    if (prog == texProg)
    {
        setInt(prog, "uTexOn", 1);
        setInt(prog, "uTexClear", t.texMap.transparent ? 1 : 0);
        setInt(prog, "uUvTex", 1);
        setInt(prog, "uTexMap", 2);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_BUFFER, gpu.uvTex);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, gpu.mapTex);
        glActiveTexture(GL_TEXTURE0);
    }

    // Pushes the filled triangles slightly back in depth, so that the polyframe lines on the same
    // surface are not hidden by them.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.triIbo);

    // Extra displays: drawn from their own GPU state, or dropped when empty.
    auto drawExtra = [&](const void* k, const Mesh& em, const Refresh& r) {
        Gpu& eg = cache[k];
        const bool elit = em.light.size() == em.positions.size();
        if (eg.vao == 0 || r.any() || elit != bool(eg.hasLight))
            upload(makeSrc(em, r), eg, false);
        eg.strand = 0;
        bindGpu(eg);
        glDrawElements(GL_TRIANGLES, GLsizei(eg.triCount), GL_UNSIGNED_INT, nullptr);
    };
    // The syncs run for a see-through subtool too, although it draws no extras, because their
    // results decide below which cached extras are dropped.
    const bool arrayOn = t.arraySync();  // the copies follow the model
    const bool scatterOn = t.scatterSync();  // the parts follow the polygons they stand on
    const bool fibersOn = t.fiberSync();  // the strands regrow when the model or their settings changed
    if (!seeThrough)
    {
        glDrawElements(GL_TRIANGLES, GLsizei(gpu.triCount), GL_UNSIGNED_INT, nullptr);
        if (arrayOn || scatterOn || fibersOn)
        {
            // The group colours and UVs were uploaded for the subtool's faces and would not match
            // those of an extra. The switches need no restoring, since each call sets them again
            // before drawing.
            setInt(prog, "uGroups", 0);
            setInt(prog, "uMaskOn", 0);
            setInt(prog, "uStrand", 0);
            if (prog == texProg)
                setInt(prog, "uTexOn", 0);
            if (arrayOn)
                drawExtra(&t.array, t.array.display, arrayRefresh(t.array));
            if (scatterOn)
                drawExtra(&t.scatterMesh, t.scatterMesh, scatterRefresh(t));
            if (fibersOn)
                drawExtra(&t.fibers, t.fibers.mesh, fibersRefresh(t.fibers));
            // drawExtra leaves its own vertex array bound, while the polyframe needs the
            // subtool's.
            bindGpu(gpu);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.triIbo);
        }
    }
    else
    {
        // The first pass writes depth only, so the blended pass shows just the nearest surface
        // instead of piling up layers behind it. This needs a depth test that accepts equal
        // values, as both passes draw the same triangles.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawElements(GL_TRIANGLES, GLsizei(gpu.triCount), GL_UNSIGNED_INT, nullptr);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_BLEND);
        // Alpha has its own factors so that an opaque target stays opaque: 0.38 over 1 gives 0.38
        // + 0.62 = 1, where the colour factors would give about 0.76.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDrawElements(GL_TRIANGLES, GLsizei(gpu.triCount), GL_UNSIGNED_INT, nullptr);
        glDisable(GL_BLEND);
        // Depth writes must come back on, or later draws and depth clears would have no effect on
        // the depth buffer.
        glDepthMask(GL_TRUE);
    }
    // An extra that is off gives up its cached state at once; when it returns, its new entry has
    // no vertex array and is uploaded whole.
    if (!arrayOn)
        dropKey(&t.array);
    if (!scatterOn)
        dropKey(&t.scatterMesh);
    if (!fibersOn)
        dropKey(&t.fibers);

    glDisable(GL_POLYGON_OFFSET_FILL);
    if (faceColours)
        glBindTexture(GL_TEXTURE_BUFFER, 0);

    // Polyframe and crease marks.
    if (!(wire && gpu.hasLines))
        return;
    glUseProgram(flatProg);
    setMat(flatProg, "uMVP", frameMvp);
    if (preview)
        glUniform4f(glGetUniformLocation(flatProg, "uColor"), 0.93f, 0.52f, 0.18f, 1.0f);
    else
        glUniform4f(glGetUniformLocation(flatProg, "uColor"), 0.05f, 0.05f, 0.06f, 1.0f);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.lineIbo);
    glDrawElements(GL_LINES, GLsizei(gpu.lineCount), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.triIbo);

    // The live preview gets no marks, while the micro mesh does if it has one crease byte per
    // face.
    if (livePreview || m.faces.empty() || m.creases.size() != m.faces.size())
        return;
    std::vector<vec3> dashes;
    const bool hiddenWords = m.groups.size() == m.faces.size();
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        if (dashes.size() * sizeof(vec3) > kDashBytesCap)
            break;
        // Bit k marks the edge from corner k to the next, wrapping at the last: 5 (binary 101) on
        // a quad marks edges 0-1 and 2-3.
        const uint8_t c = m.creases[f];
        if (c == 0 || (hiddenWords && (m.groups[f] & kHiddenBit)))
            continue;
        const Face& fc = m.faces[f];
        const int n = Mesh::cornerCount(fc);
        vec3 centre;
        for (int k = 0; k < n; ++k)
            centre += m.positions[size_t(fc[size_t(k)])];
        centre = centre / float(n);
        for (int k = 0; k < n; ++k)
        {
            if (!((c >> k) & 1u))
                continue;
            const vec3 pk = m.positions[size_t(fc[size_t(k)])];
            const vec3 pn = m.positions[size_t(fc[size_t((k + 1) % n)])];
            // Both ends move 12 percent towards the face's centre, so the dashes lie inside the
            // face, off the polyframe line and apart from those of the neighbour across the edge.
            const vec3 a = pk + (centre - pk) * 0.12f;
            const vec3 b = pn + (centre - pn) * 0.12f;
            // Four dashes, each filling 55 percent of its quarter: 0 to 0.1375, 0.25 to 0.3875,
            // 0.5 to 0.6375 and 0.75 to 0.8875 of the shortened edge.
            for (int j = 0; j < 4; ++j)
            {
                dashes.push_back(a + (b - a) * (0.25f * float(j)));
                dashes.push_back(a + (b - a) * (0.25f * (float(j) + 0.55f)));
            }
        }
    }
    if (dashes.empty())
        return;
    // Made on first use and shared by all subtools. The vertex array remembers the buffer and its
    // format, so later calls only refill the data.
    if (dashVao == 0)
    {
        glGenVertexArrays(1, &dashVao);
        glGenBuffers(1, &dashVbo);
        glBindVertexArray(dashVao);
        glBindBuffer(GL_ARRAY_BUFFER, dashVbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    glBindVertexArray(dashVao);
    glBindBuffer(GL_ARRAY_BUFFER, dashVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(dashes.size() * sizeof(vec3)), dashes.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUniform4f(glGetUniformLocation(flatProg, "uColor"), 0.98f, 0.62f, 0.12f, 1.0f);
    glDrawArrays(GL_LINES, 0, GLsizei(dashes.size()));
    bindGpu(gpu);
}

// Collects the addresses that may still own GPU state and drops every other entry. Keys are
// compared but never dereferenced, so this works after a subtool is gone. It should run before a
// new subtool can take the same address and find the old entry.
void Renderer::forget(const Scene& scene)
{
    std::unordered_set<const void*> live;
    for (const auto& p : scene.tools)
    {
        if (!p)
            continue;
        const SubTool& t = *p;
        live.insert(&t);
        if (liveShown(t))
            live.insert(&t.live);
        if (microShown(t))
            live.insert(&t.micro);
        // Kept whether or not they are on; drawSubtool drops them once their sync reports nothing
        // to show.
        live.insert(&t.array);
        live.insert(&t.scatterMesh);
        live.insert(&t.fibers);
    }
    for (auto it = cache.begin(); it != cache.end();)
    {
        if (live.count(it->first))
            ++it;
        else
        {
            drop(it->second);
            it = cache.erase(it);
        }
    }
}

// With the cache empty, the next draw finds no vertex array for any key and uploads everything,
// whatever the owners' flags say.
void Renderer::forceFullUpload(const Scene&)
{
    for (auto& entry : cache)
        drop(entry.second);
    cache.clear();
}
