// The per-mesh GPU cache: full and partial uploads driven by the owner's
// refresh set, the face index writer with crease redirection, and the
// per-face colour buffer.
#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "features/groom.h"
#include "render/render.h"

namespace {

// Copies a mesh into GL buffers and keeps them in step with its edits. upload chooses a full
// rebuild or a partial one from the owner's flags, the pending lists and the sizes held in Gpu;
// pointFloats supplies the padded vertex data and FaceIndexer the triangle and line indices. Each
// vertex buffer holds the points up to pointCap, then the extra vertices of creased points from
// extraBase on, which the triangle indices are redirected to. Face colours travel separately, from
// faceColors through uploadGroups into a buffer texture, and upload marks them stale.
constexpr int kComponents[5] = {3, 3, 3, 1, 1};
// Bounds the scratch arrays: one full chunk takes 1048576 * 24 = 25165824 bytes of triangle
// indices and 1048576 * 32 = 33554432 bytes of line indices.
constexpr size_t kFaceChunk = 1048576;
constexpr uint64_t kSplitLimit = 2000000;

// The per-point data of one upload: the mesh's arrays, or the strand data in
// place of normals and light.
struct PointData
{
    const Mesh* mesh = nullptr;
    const std::vector<vec3>* normals = nullptr;
    const std::vector<float>* light = nullptr;  // null: no attribute 4
};

// Floats of attribute a for points [first, first + count); arrays shorter
// than the point list are padded (normal +z, colour white, mask 0, light 1).
const float* pointFloats(const PointData& d, int a, size_t first, size_t count, std::vector<float>& scratch)
{
    const size_t comp = size_t(kComponents[a]);
    const float* src = nullptr;
    size_t have = 0;
    // Row 0 pads normals, row 1 pads colour and light, row 2 pads positions and mask;
    // one-component attributes read just the first number of their row.
    const float pad[3][3] = {{0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
    const float* padding = nullptr;
    auto floats = [](const std::vector<vec3>& v) { return v.empty() ? nullptr : &v[0].x; };
    switch (a)
    {
    case 0: src = floats(d.mesh->positions); have = d.mesh->positions.size(); padding = pad[2]; break;
    case 1: src = floats(*d.normals); have = d.normals->size(); padding = pad[0]; break;
    case 2: src = floats(d.mesh->colors); have = d.mesh->colors.size(); padding = pad[1]; break;
    case 3: src = d.mesh->mask.data(); have = d.mesh->mask.size(); padding = pad[2]; break;
    // Reached for attribute 4, where d.light must not be null; the callers skip that attribute
    // when there is no light.
    default: src = d.light->data(); have = d.light->size(); padding = pad[1]; break;
    }
    // A range the array fully covers is returned in place, without a copy. Otherwise the result
    // lives in scratch and lasts until the next call that uses the same scratch.
    if (first + count <= have)
        return src + first * comp;
    scratch.resize(count * comp);
    // With have 5, first 3 and count 4, points 3 and 4 are copied and points 5 and 6 get the
    // padding.
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < comp; ++c)
            scratch[i * comp + c] = first + i < have ? src[(first + i) * comp + c] : padding[c];
    return scratch.data();
}

// Triangle and line indices of faces [first, first + count) into tri (6 per
// face) and line (8 per face, or null).
struct FaceIndexer
{
    const Mesh* mesh = nullptr;
    const CreaseSplit* split = nullptr;
    // Vertex slot of extra vertex 0. It has to match gpu.extraBase when write runs, or redirected
    // corners point at the wrong vertices.
    uint64_t extraBase = 0;
    const std::vector<uint8_t>* sideMask = nullptr;  // one per face, or null
    bool hidden = false;                             // one group word per face
    // Stands at the first record of some face or at the end, and carries over between calls, so a
    // run of creased faces in order needs no new search.
    size_t cursor = 0;                               // place in split->sorted

    void write(size_t first, size_t count, uint32_t* tri, uint32_t* line)
    {
        const std::vector<CreaseSplit::Corner>& recs = split->sorted;
        for (size_t i = 0; i < count; ++i)
        {
            const size_t f = first + i;
            const Face& fc = mesh->faces[f];
            uint32_t* t = tri + i * 6;
            uint32_t* l = line ? line + i * 8 : nullptr;
            // hidden may be set only when groups has an entry for each face, because the index is
            // not checked here.
            if (hidden && (mesh->groups[f] & kHiddenBit))
            {
                // A hidden face keeps its slots and collapses to vertex 0, so face f still starts
                // at triangle index f * 6 and line index f * 8.
                std::fill(t, t + 6, 0u);
                if (l)
                    std::fill(l, l + 8, 0u);
                continue;
            }
            const uint32_t a = uint32_t(fc[0]), b = uint32_t(fc[1]), c = uint32_t(fc[2]);
            const bool quad = fc[3] >= 0;
            const uint32_t d = quad ? uint32_t(fc[3]) : a;
            if (quad)
            {
                t[0] = a; t[1] = b; t[2] = c; t[3] = a; t[4] = c; t[5] = d;
            }
            else
            {
                // The second triangle shrinks to the single point a and covers nothing, which lets
                // triangles and quads share the same six-index stride.
                t[0] = a; t[1] = b; t[2] = c; t[3] = a; t[4] = a; t[5] = a;
            }
            if (!recs.empty())
            {
                // The search runs when the cursor is not on this face, as after a jump, a hidden
                // face or a face without records. It relies on the records being sorted by face.
                if (cursor >= recs.size() || recs[cursor].face != int32_t(f))
                {
                    CreaseSplit::Corner key{int32_t(f), 0, 0};
                    cursor = size_t(std::lower_bound(recs.begin(), recs.end(), key, cornerLess) - recs.begin());
                }
                // Redirect against the face's own points, so that one record's
                // extra index never matches another corner.
                const uint32_t orig[6] = {t[0], t[1], t[2], t[3], t[4], t[5]};
                while (cursor < recs.size() && recs[cursor].face == int32_t(f))
                {
                    const CreaseSplit::Corner& r = recs[cursor++];
                    const uint32_t p = uint32_t(fc[size_t(r.corner)]);
                    // One corner can fill several slots. For a triangle whose corner 0 has extra 7
                    // with extraBase 1000, slots 0, 3, 4 and 5 become 1007, so the collapsed
                    // second triangle stays collapsed.
                    for (int k = 0; k < 6; ++k)
                        if (orig[k] == p)
                            t[k] = uint32_t(extraBase + uint64_t(r.extra));
                }
            }
            if (l)
            {
                if (quad)
                {
                    l[0] = a; l[1] = b; l[2] = b; l[3] = c; l[4] = c; l[5] = d; l[6] = d; l[7] = a;
                }
                else
                {
                    // The fourth segment repeats a-b to fill the eight-index stride.
                    l[0] = a; l[1] = b; l[2] = b; l[3] = c; l[4] = c; l[5] = a; l[6] = a; l[7] = b;
                }
                // Bit s keeps side s; a clear bit shrinks that segment to one point. On a triangle
                // side 3 is the repeat of side 0, so a-b disappears only when bits 0 and 3 are
                // both clear.
                if (sideMask)
                {
                    uint8_t m = (*sideMask)[f];
                    for (int s = 0; s < 4; ++s)
                        if (!((m >> s) & 1u))
                            l[s * 2 + 1] = l[s * 2];
                }
            }
        }
    }
};

// offset and bytes are in bytes and must lie inside storage allocated earlier. The buffer stays
// bound to target afterwards, except that an empty range returns without binding.
void bufferSub(GLenum target, GLuint buf, size_t offset, size_t bytes, const void* data)
{
    if (bytes == 0)
        return;
    glBindBuffer(target, buf);
    glBufferSubData(target, GLintptr(offset), GLsizeiptr(bytes), data);
}

}  // namespace

namespace render {

// Derives a fixed colour from the group number by stepping the hue by 0.618034 of a turn, which
// keeps neighbouring numbers apart. For g = 1 the hue is 0.688, S 0.675 and V about 0.787, which
// lands in case 4 and gives 82, 65, 200.
void groupColor(int g, uint8_t out[4])
{
    // The unsigned copy keeps the remainders below non-negative even for a negative group number.
    const uint32_t ug = uint32_t(g);
    float h = 0.618034f * float(g) + 0.07f;
    // Subtracting the floor leaves the fractional part, for negative numbers too.
    h = h - std::floor(h);
    const float S = 0.55f + 0.125f * float((7u * ug) % 3u);
    const float V = 0.72f + float(ug % 4u) * 0.2f / 3.0f;
    const float H6 = 6.0f * h;
    const float X = S * (1.0f - std::fabs(std::fmod(H6, 2.0f) - 1.0f));
    float r = 0, gr = 0, b = 0;
    switch (int(std::floor(H6)) % 6)
    {
    case 0: r = S; gr = X; break;
    case 1: r = X; gr = S; break;
    case 2: gr = S; b = X; break;
    case 3: gr = X; b = S; break;
    case 4: r = X; b = S; break;
    default: r = S; b = X; break;
    }
    out[0] = uint8_t(255.0f * V * (1.0f - S + r));
    out[1] = uint8_t(255.0f * V * (1.0f - S + gr));
    out[2] = uint8_t(255.0f * V * (1.0f - S + b));
    out[3] = 255;
}

// Returns four bytes per face: group colours, or edge length measured against pixelSize. An empty
// mesh still yields four grey bytes, so the buffer made from them has a size above zero.
std::vector<uint8_t> faceColors(const Mesh& mesh, float pixelSize)
{
    const size_t F = mesh.faces.size();
    std::vector<uint8_t> bytes(std::max<size_t>(F, 1) * 4, 128);
    // Written as a negated test so that NaN takes the group colours along with zero and negative
    // sizes.
    if (!(pixelSize > 0))
    {
        for (size_t f = 0; f < F; ++f)
        {
            // The hidden bit is stripped so that hiding a face does not change its colour. Faces
            // past the end of groups count as group 0.
            int g = f < mesh.groups.size() ? (mesh.groups[f] & ~kHiddenBit) : 0;
            groupColor(g, &bytes[f * 4]);
        }
        return bytes;
    }
#pragma omp parallel for schedule(static, 4096)
    // The iterations can run in parallel because each one writes just the four bytes of its own
    // face.
    for (int64_t fi = 0; fi < int64_t(F); ++fi)
    {
        const Face& fc = mesh.faces[size_t(fi)];
        const int n = Mesh::cornerCount(fc);
        float per = 0;
        // The modulo closes the loop from the last corner back to the first, so per is the whole
        // perimeter and e the mean side length.
        for (int k = 0; k < n; ++k)
            per += length(mesh.positions[size_t(fc[size_t((k + 1) % n)])] - mesh.positions[size_t(fc[size_t(k)])]);
        const float e = per / float(n);
        // Maps the ratio of side to pixelSize on a log scale: 2 gives 0 (blue), 4 gives 0.5
        // (green), 8 gives 1 (red). The floor of 0.001 keeps log2 finite for a face with
        // zero-length sides.
        float x = (std::log2(std::max(0.001f, e / pixelSize)) - 1.0f) * 0.5f;
        x = std::min(std::max(x, 0.0f), 1.0f);
        float r, g, b;
        if (x < 0.5f)
        {
            float t = 2 * x;
            r = 60; g = 60 + 195 * t; b = 60 + 195 * (1 - t);
        }
        else
        {
            float t = 2 * x - 1;
            r = 60 + 195 * t; g = 60 + 195 * (1 - t); b = 60;
        }
        uint8_t* o = &bytes[size_t(fi) * 4];
        o[0] = uint8_t(r);
        o[1] = uint8_t(g);
        o[2] = uint8_t(b);
        o[3] = 255;
    }
    return bytes;
}

}  // namespace render

// Works out first whether the existing buffers can be patched, then writes points, faces and
// crease extras, and finally records the new counts and clears the owner's flags and lists. The
// partial path depends on the counts in gpu still being those of the previous upload.
void Renderer::upload(const Src& src, Gpu& gpu, bool wantLines)
{
    const Mesh& mesh = *src.mesh;
    const size_t n = mesh.positions.size();
    const size_t m = mesh.faces.size();
    // A null flag pointer counts as a flag that is not set.
    auto flag = [](const uint8_t* p) { return p && *p; };
    bool full = flag(src.fullRefresh);
    // A topology change resends the points; on the partial path the faces are still chosen by
    // pendingFaces and the growth in face count.
    bool moved = flag(src.pointsMoved) || flag(src.topologyChanged);

    PointData pd;
    pd.mesh = &mesh;
    pd.normals = &mesh.normals;
    const bool baked = mesh.light.size() == n;
    const bool hasLight = baked || src.groom;
    pd.light = baked ? &mesh.light : nullptr;
    if (src.groom)
    {
        // Hair: strand directions in place of the normals, the shading
        // factor (times the baked light) as the light. Both depend on every
        // strand, so every point goes up again.
        groomShading(mesh, *src.groom, strandDirs, strandLight);
        // Baked light scales the strand factor between 0.35 and 1: light 0 gives 0.35, light 0.5
        // gives 0.675, light 1 leaves it as it is.
        if (baked)
            for (size_t i = 0; i < n; ++i)
                strandLight[i] *= 0.35f + 0.65f * mesh.light[i];
        pd.normals = &strandDirs;
        pd.light = &strandLight;
        if (src.pendingPoints && !src.pendingPoints->empty())
            moved = true;
        if (src.changesNoted && *src.changesNoted)
            moved = true;
    }
    // Storage and layout of attribute 4 are set up only by a full upload, so light that appears or
    // disappears cannot be patched in. Switching strands on or off also forces one.
    if (hasLight != bool(gpu.hasLight) || bool(src.groom) != bool(gpu.strand))
        full = true;
    gpu.strand = src.groom ? 1 : 0;

    // Fresh buffer names have no storage yet, so the first upload has to be a full one.
    if (gpu.vao == 0)
    {
        glGenVertexArrays(1, &gpu.vao);
        glGenBuffers(5, gpu.vbo);
        glGenBuffers(1, &gpu.triIbo);
        glGenBuffers(1, &gpu.lineIbo);
        full = true;
    }

    // Creases count only with one entry per face; a list of another length is treated as no
    // creases.
    const bool splitWanted = !mesh.creases.empty() && mesh.creases.size() == m;
    const std::vector<uint8_t>* sideMask = src.sideMask && src.sideMask->size() == m ? src.sideMask : nullptr;
    // Matching sizes here are what lets FaceIndexer read groups[f] without a check; otherwise no
    // face is taken as hidden.
    const bool hidden = mesh.groups.size() == m;
    // Stands in for a missing list, so the sorting, walking and clearing below need no null
    // checks.
    std::vector<int32_t> noPending;
    std::vector<int32_t>& pendPts = src.pendingPoints ? *src.pendingPoints : noPending;
    std::vector<int32_t>& pendFaces = src.pendingFaces ? *src.pendingFaces : noPending;

    // Patching is ruled out when the mesh outgrew its capacity, shrank, newly needs lines or
    // switched creases on or off. With creases on, a changed face or count also forces a rebuild,
    // because the extra vertices and redirected indices were built for the old faces.
    if (full || n > gpu.pointCap || m > gpu.faceCap || n < gpu.pointCount || m < gpu.faceCount ||
        (wantLines && !gpu.hasLines) || splitWanted != bool(gpu.splitOn) ||
        (splitWanted && (!pendFaces.empty() || m != gpu.faceCount || n != gpu.pointCount)))
        full = true;

    // Eleven floats of 4 bytes with light, ten without; used just for the uploadBytes tally.
    const size_t pointBytes = hasLight ? 44 : 40;
    std::vector<float> scratch;
    auto writePoints = [&](size_t first, size_t count) {
        for (int a = 0; a < 5; ++a)
        {
            if (a == 4 && !hasLight)
                continue;
            const size_t comp = size_t(kComponents[a]);
            bufferSub(GL_ARRAY_BUFFER, gpu.vbo[a], first * comp * 4, count * comp * 4,
                      pointFloats(pd, a, first, count, scratch));
        }
        uploadBytes += count * pointBytes;
    };

    FaceIndexer indexer;
    indexer.mesh = &mesh;
    indexer.split = &gpu.split;
    indexer.sideMask = sideMask;
    indexer.hidden = hidden;
    std::vector<uint32_t> triScratch, lineScratch;
    auto writeFaces = [&](size_t first, size_t count) {
        // Read at each call because a full upload sets gpu.extraBase after this lambda is made.
        indexer.extraBase = gpu.extraBase;
        for (size_t done = 0; done < count;)
        {
            const size_t chunk = std::min(kFaceChunk, count - done);
            triScratch.resize(chunk * 6);
            if (gpu.hasLines)
                lineScratch.resize(chunk * 8);
            indexer.write(first + done, chunk, triScratch.data(), gpu.hasLines ? lineScratch.data() : nullptr);
            // The copy-write target is used because the element array binding belongs to the
            // vertex array object, which stays unchanged this way. A face takes 6 * 4 = 24 bytes
            // of triangle indices and 8 * 4 = 32 of line indices.
            bufferSub(GL_COPY_WRITE_BUFFER, gpu.triIbo, (first + done) * 24, chunk * 24, triScratch.data());
            if (gpu.hasLines)
                bufferSub(GL_COPY_WRITE_BUFFER, gpu.lineIbo, (first + done) * 32, chunk * 32, lineScratch.data());
            uploadBytes += chunk * (gpu.hasLines ? 56 : 24);
            done += chunk;
        }
    };

    // Extra vertices [e0, e1) of the crease split, at slot extraBase + e0.
    auto writeExtras = [&](size_t e0, size_t e1) {
        const CreaseSplit& sp = gpu.split;
        const size_t count = e1 - e0;
        if (count == 0)
            return;
        std::vector<float> data;
        for (int a = 0; a < 5; ++a)
        {
            if (a == 4 && !hasLight)
                continue;
            const size_t comp = size_t(kComponents[a]);
            data.resize(count * comp);
            for (size_t i = 0; i < count; ++i)
            {
                const size_t e = e0 + i;
                const size_t p = size_t(sp.extraVert[e]);
                const float* v;
                // Extras differ from their source point in the normal, and in light when the split
                // holds one value per extra. The remaining attributes are copied from the source
                // point.
                if (a == 1)
                    v = &sp.extraNormal[e].x;
                else if (a == 4 && sp.extraLight.size() == sp.extraCount())
                    v = &sp.extraLight[e];
                else
                    v = pointFloats(pd, a, p, 1, scratch);
                // Copied at once because v may point into scratch, which the next pointFloats call
                // overwrites.
                std::memcpy(&data[i * comp], v, comp * 4);
            }
            bufferSub(GL_ARRAY_BUFFER, gpu.vbo[a], (gpu.extraBase + e0) * comp * 4, count * comp * 4, data.data());
        }
        uploadBytes += count * pointBytes;
    };

    // Bound before the layout calls below, since the vertex array object records the attribute
    // pointers and the element buffer binding.
    glBindVertexArray(gpu.vao);
    if (full)
    {
        ++fullUploads;
        const GLenum usage = src.growable ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
        // Growable meshes get spare room so later additions can be patched in: 10000 points
        // reserve 10000 + 1024 + 2500 = 13524 slots. Without it the capacity is exact and one more
        // point forces a full upload.
        gpu.pointCap = src.growable ? n + 1024 + n / 4 : n;
        gpu.faceCap = src.growable ? m + 1024 + m / 4 : m;
        gpu.hasLight = hasLight;
        gpu.hasLines = wantLines;
        gpu.splitOn = splitWanted;
        // Cleared even when no split is wanted, so that no extras of an earlier build are left to
        // be counted below.
        gpu.split.clear();
        if (splitWanted)
            gpu.split.build(mesh, kSplitLimit);
        // Extras start after the reserved capacity, not after the last point, so appended points
        // cannot run into them. With pointCap 13524, extra 5 is vertex 13529.
        gpu.extraBase = gpu.pointCap;
        const size_t E = gpu.split.extraCount();

        for (int a = 0; a < 5; ++a)
        {
            const size_t comp = size_t(kComponents[a]);
            if (a == 4 && !hasLight)
            {
                // Without light the shader input reads the constant 1. That constant is context
                // state, whereas the disabled array is recorded in the vertex array object.
                glDisableVertexAttribArray(4);
                glVertexAttrib1f(4, 1.0f);
                continue;
            }
            glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo[a]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr((gpu.pointCap + E) * comp * 4), nullptr, usage);
            glEnableVertexAttribArray(GLuint(a));
            // Takes the buffer bound to GL_ARRAY_BUFFER at this moment, so the bind above has to
            // come first.
            glVertexAttribPointer(GLuint(a), GLint(comp), GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.triIbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(gpu.faceCap * 24), nullptr, usage);
        glBindBuffer(GL_COPY_WRITE_BUFFER, gpu.lineIbo);
        // Without lines the buffer shrinks to a token 4 bytes, which also lets go of line storage
        // from an earlier upload.
        glBufferData(GL_COPY_WRITE_BUFFER, gpu.hasLines ? GLsizeiptr(gpu.faceCap * 32) : 4, nullptr, usage);

        bool mapped = false;
        // Mapping skips the scratch copy for meshes of fixed size. Empty ones are kept out because
        // GL rejects a mapping of length zero.
        if (!src.growable && n > 0 && m > 0)
        {
            mapped = true;
            const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
            for (int a = 0; a < 5 && mapped; ++a)
            {
                if (a == 4 && !hasLight)
                    continue;
                const size_t bytes = n * size_t(kComponents[a]) * 4;
                glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo[a]);
                void* dst = glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), access);
                if (!dst)
                {
                    mapped = false;
                    break;
                }
                std::memcpy(dst, pointFloats(pd, a, 0, n, scratch), bytes);
                // Unmapping can report that the contents were lost. The flag then drops to false
                // and everything is written again through the fallback.
                mapped = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
            }
            // writeFaces would set this, but the mapped path calls the indexer directly.
            indexer.extraBase = gpu.extraBase;
            if (mapped)
            {
                glBindBuffer(GL_COPY_WRITE_BUFFER, gpu.triIbo);
                auto* tri = static_cast<uint32_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(m * 24), access));
                if (tri)
                {
                    indexer.write(0, m, tri, nullptr);
                    mapped = glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
                }
                else
                    mapped = false;
            }
            if (mapped && gpu.hasLines)
            {
                // Lines need no crease redirection: an empty split keeps them plain.
                glBindBuffer(GL_COPY_WRITE_BUFFER, gpu.lineIbo);
                auto* line = static_cast<uint32_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(m * 32), access));
                if (line)
                {
                    // write fills triangles on each call, so this pass hands it a throwaway array
                    // that is reused for each chunk. The line indices come from the face's own
                    // points, and crease redirection touches just the triangles.
                    std::vector<uint32_t> triDummy(std::min(m, kFaceChunk) * 6);
                    for (size_t done = 0; done < m;)
                    {
                        const size_t chunk = std::min(kFaceChunk, m - done);
                        indexer.write(done, chunk, triDummy.data(), line + done * 8);
                        done += chunk;
                    }
                    mapped = glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
                }
                else
                    mapped = false;
            }
            // Counted only on success, because the fallback below does its own counting.
            if (mapped)
                uploadBytes += n * pointBytes + m * (gpu.hasLines ? 56 : 24);
        }
        // Taken by growable and empty meshes, and after a failed mapping, where it rewrites points
        // and faces from the start.
        if (!mapped)
        {
            writePoints(0, n);
            writeFaces(0, m);
        }
        // Needed after both paths, since they fill just the first n vertex slots and leave the
        // extras undefined.
        writeExtras(0, E);
    }
    else
    {
        ++partialUploads;
        // Points.
        if (!moved)
        {
            // Sorting and removing duplicates turns the list into runs that go up in one call
            // each. With pointCount 10, the list 7, 3, 4, 4, -1, 12 skips -1, sends 3-4 and 7, and
            // stops at 12.
            std::sort(pendPts.begin(), pendPts.end());
            pendPts.erase(std::unique(pendPts.begin(), pendPts.end()), pendPts.end());
            for (size_t i = 0; i < pendPts.size();)
            {
                if (pendPts[i] < 0)
                {
                    ++i;
                    continue;
                }
                // The list is sorted, so the rest are new points too; the append step below sends
                // those.
                if (uint64_t(pendPts[i]) >= gpu.pointCount)
                    break;
                size_t j = i + 1;
                while (j < pendPts.size() && pendPts[j] == pendPts[j - 1] + 1 && uint64_t(pendPts[j]) < gpu.pointCount)
                    ++j;
                writePoints(size_t(pendPts[i]), j - i);
                i = j;
            }
        }
        else
            writePoints(0, size_t(gpu.pointCount));
        // Appended points fit in the reserved slots, because n above pointCap would have forced a
        // full upload.
        if (n > gpu.pointCount)
            writePoints(size_t(gpu.pointCount), n - size_t(gpu.pointCount));

        // Faces.
        std::sort(pendFaces.begin(), pendFaces.end());
        pendFaces.erase(std::unique(pendFaces.begin(), pendFaces.end()), pendFaces.end());
        // Same run building as for points. With creases on this list is empty here, since a
        // pending face leads to a full upload.
        for (size_t i = 0; i < pendFaces.size();)
        {
            if (pendFaces[i] < 0)
            {
                ++i;
                continue;
            }
            if (uint64_t(pendFaces[i]) >= gpu.faceCount)
                break;
            size_t j = i + 1;
            while (j < pendFaces.size() && pendFaces[j] == pendFaces[j - 1] + 1 && uint64_t(pendFaces[j]) < gpu.faceCount)
                ++j;
            writeFaces(size_t(pendFaces[i]), j - i);
            i = j;
        }
        if (m > gpu.faceCount)
            writeFaces(size_t(gpu.faceCount), m - size_t(gpu.faceCount));

        // Extra vertices of split points that moved.
        CreaseSplit& sp = gpu.split;
        if (sp.extraCount() > 0)
        {
            if (!moved)
            {
                std::vector<int> which;
                size_t a = 0, b = 0;
                // Walks two ascending lists in step to find the split points that moved: pending
                // 2, 5, 9 against splitVerts 5, 8, 9 gives positions 0 and 2.
                while (a < pendPts.size() && b < sp.splitVerts.size())
                {
                    if (pendPts[a] < sp.splitVerts[b])
                        ++a;
                    else if (pendPts[a] > sp.splitVerts[b])
                        ++b;
                    else
                    {
                        which.push_back(int(b));
                        ++a;
                        ++b;
                    }
                }
                if (!which.empty())
                {
                    // Has to run before writeExtras, which copies the split's normals into the
                    // buffer.
                    sp.normals(mesh, &which);
                    // Sends one unbroken range from the first to the last affected split point,
                    // including untouched ones between. With extraStart 0, 2, 5, 7 and positions 0
                    // and 2, extras 0 to 6 go up together.
                    writeExtras(size_t(sp.extraStart[size_t(which.front())]),
                                size_t(sp.extraStart[size_t(which.back()) + 1]));
                }
            }
            else
            {
                sp.normals(mesh, nullptr);
                writeExtras(0, sp.extraCount());
            }
        }
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);

    // Set only now, because the append steps above compare against the previous counts.
    gpu.faceCount = m;
    gpu.pointCount = n;
    gpu.triCount = uint32_t(m * 6);
    // Set even when no lines were uploaded; hasLines tells whether the line buffer really holds
    // them.
    gpu.lineCount = uint32_t(m * 8);
    // Face colours may no longer match the mesh, so uploadGroups has to run again before they
    // count as ready.
    gpu.groupsReady = 0;
    // Clears the owner's flags through their pointers, so the same changes are not sent again next
    // time.
    for (uint8_t* f : {src.fullRefresh, src.pointsMoved, src.topologyChanged, src.changesNoted})
        if (f)
            *f = 0;
    pendPts.clear();
    pendFaces.clear();
}

// Rebuilds the colours of the whole mesh and replaces the buffer contents. groupMode and
// groupPixel record what the colours were made for; in group mode groupPixel keeps its old value.
void Renderer::uploadGroups(const Mesh& mesh, Gpu& gpu, float pixelSize)
{
    std::vector<uint8_t> bytes = render::faceColors(mesh, pixelSize);
    if (pixelSize > 0)
    {
        gpu.groupMode = 1;
        gpu.groupPixel = pixelSize;
    }
    else
        gpu.groupMode = 0;
    if (gpu.groupBuf == 0)
        glGenBuffers(1, &gpu.groupBuf);
    if (gpu.groupTex == 0)
        glGenTextures(1, &gpu.groupTex);
    glBindBuffer(GL_TEXTURE_BUFFER, gpu.groupBuf);
    glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
    glBindTexture(GL_TEXTURE_BUFFER, gpu.groupTex);
    // GL_RGBA8 makes one texel of each four bytes, so texel f is the colour of face f.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, gpu.groupBuf);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    gpu.groupsReady = 1;
    uploadBytes += bytes.size();
}

void Renderer::drop(Gpu& gpu)
{
    if (gpu.vao)
        glDeleteVertexArrays(1, &gpu.vao);
    for (uint32_t& b : gpu.vbo)
        if (b)
            glDeleteBuffers(1, &b);
    for (uint32_t* b : {&gpu.triIbo, &gpu.lineIbo, &gpu.groupBuf, &gpu.uvBuf})
        if (*b)
            glDeleteBuffers(1, b);
    for (uint32_t* t : {&gpu.groupTex, &gpu.uvTex, &gpu.mapTex})
        if (*t)
            glDeleteTextures(1, t);
    // Resetting the record zeroes the names, so a second drop deletes nothing and the next upload
    // starts from scratch.
    gpu = Gpu();
}
