// OBJ text: "v" points (optionally with a colour) and "f" polygons are read,
// everything else is skipped. The file is parsed in line-aligned chunks in
// parallel; relative indices and the "point defined above" rule are resolved
// once the point counts of the earlier chunks are known.
#include <omp.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

#include "core/io.h"
#include "core/io_util.h"

namespace io {

namespace {

struct ObjChunk
{
    std::vector<vec3> positions;
    std::vector<vec3> colors;  // one per point: read, or white
    bool colorsSeen = false;
    std::vector<int> corners;         // raw corner numbers as written
    std::vector<uint32_t> polyCount;  // corners per polygon
    std::vector<uint32_t> polyPoints; // points of this chunk read before the polygon
    std::vector<Face> faces;          // resolved
};

// The standard atoi on a corner token, saturating instead of overflowing.
int cornerNumber(const char* p, const char* end)
{
    while (p < end && isSpace(*p))
        ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    int64_t v = 0;
    for (; p < end && unsigned(*p - '0') < 10; ++p)
        if (v <= int64_t(INT_MAX) + 1)
            v = v * 10 + (*p - '0');
    if (neg)
        v = -v;
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

void pointLine(const char* p, const char* end, ObjChunk& c)
{
    float v[6];
    int n = 0;
    while (n < 6 && scanFloat(p, end, v[n]))
        ++n;
    if (n < 3)
        return;
    // A non-finite position keeps its slot, so later indices stay right;
    // the faces using it go once the whole file is read.
    c.positions.push_back(vec3(v[0], v[1], v[2]));
    if (n == 6)
    {
        c.colors.push_back(vec3(v[3], v[4], v[5]));
        c.colorsSeen = true;
    }
    else
        c.colors.push_back(vec3(1, 1, 1));
}

void polygonLine(const char* p, const char* end, ObjChunk& c)
{
    size_t start = c.corners.size();
    bool zero = false;
    for (;;)
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        if (p >= end)
            break;
        int k = cornerNumber(p, end);
        zero |= k == 0;
        c.corners.push_back(k);
        while (p < end && *p != ' ' && *p != '\t')
            ++p;
    }
    size_t n = c.corners.size() - start;
    if (n < 3 || zero)
    {
        c.corners.resize(start);
        return;
    }
    c.polyCount.push_back(uint32_t(n));
    c.polyPoints.push_back(uint32_t(c.positions.size()));
}

void parseChunk(const char* p, const char* end, ObjChunk& c)
{
    size_t lines = 1;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)))) != nullptr; ++q)
        ++lines;
    reserveBig(c.positions, lines);
    reserveBig(c.colors, lines);
    reserveBig(c.polyCount, lines);
    reserveBig(c.polyPoints, lines);
    reserveBig(c.corners, 4 * lines);
    while (p < end)
    {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = nl ? nl : end;
        if (lineEnd - p >= 2 && p[1] == ' ')
        {
            if (p[0] == 'v')
                pointLine(p + 2, lineEnd, c);
            else if (p[0] == 'f' && lineEnd - p >= 3)
                polygonLine(p + 2, lineEnd, c);
        }
        p = nl ? nl + 1 : end;
    }
}

// A polygon's faces: a triangle, a quad, or the fan around its first corner.
void addPolygon(const int* idx, size_t n, std::vector<Face>& faces)
{
    if (n == 3)
        faces.push_back({idx[0], idx[1], idx[2], -1});
    else if (n == 4)
        faces.push_back({idx[0], idx[1], idx[2], idx[3]});
    else
        for (size_t k = 2; k < n; ++k)
            faces.push_back({idx[0], idx[k - 1], idx[k], -1});
}

// A polygon that names a point more than once. Repeats in a row (the last
// corner against the first too) are dropped; where a point comes back later
// the loop walked since it closes there and is a polygon of its own, each
// loop kept once. Linear in the corners, so a line of millions of them
// repeating a few points gives those few polygons.
void addUnrepeated(std::vector<int>& idx, std::vector<Face>& faces)
{
    std::vector<int> c;
    c.reserve(idx.size());
    for (int v : idx)
        if (c.empty() || c.back() != v)
            c.push_back(v);
    while (c.size() > 1 && c.front() == c.back())
        c.pop_back();
    if (c.size() < 3)
        return;
    std::unordered_map<int, size_t> at;  // a point's place on the walk
    std::vector<int> walk;
    std::set<std::vector<int>> seen;
    auto close = [&](size_t from) {
        if (walk.size() - from >= 3)
        {
            std::vector<int> key(walk.begin() + long(from), walk.end());
            std::sort(key.begin(), key.end());
            if (seen.insert(std::move(key)).second)
                addPolygon(walk.data() + from, walk.size() - from, faces);
        }
        for (size_t i = from + 1; i < walk.size(); ++i)
            at.erase(walk[i]);
        walk.resize(from + 1);
    };
    for (int v : c)
    {
        const auto it = at.find(v);
        if (it != at.end())
        {
            close(it->second);
            continue;
        }
        at[v] = walk.size();
        walk.push_back(v);
    }
    close(0);
}

// True when no point comes twice among the n corners.
bool distinct(const std::vector<int>& idx, size_t n, std::vector<int>& scratch)
{
    if (n <= 4)
    {
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                if (idx[i] == idx[j])
                    return false;
        return true;
    }
    scratch.assign(idx.begin(), idx.begin() + long(n));
    std::sort(scratch.begin(), scratch.end());
    return std::adjacent_find(scratch.begin(), scratch.end()) == scratch.end();
}

// Turns the chunk's polygons into faces; base is the number of points before the chunk.
void resolveChunk(ObjChunk& c, int64_t base)
{
    std::vector<int> idx, scratch;
    size_t at = 0;
    reserveBig(c.faces, c.polyCount.size());
    for (size_t i = 0; i < c.polyCount.size(); ++i)
    {
        size_t n = c.polyCount[i];
        int64_t V = base + int64_t(c.polyPoints[i]);
        idx.resize(n);
        bool ok = true;
        for (size_t j = 0; j < n; ++j)
        {
            int64_t k = c.corners[at + j];
            int64_t v = k > 0 ? k - 1 : V + k;
            ok &= v >= 0 && v < V;
            idx[j] = int(v);
        }
        at += n;
        if (!ok)
            continue;
        if (distinct(idx, n, scratch))
            addPolygon(idx.data(), n, c.faces);
        else
            addUnrepeated(idx, c.faces);
    }
    std::vector<int>().swap(c.corners);
}

}  // namespace

bool readOBJ(const std::string& path, ReadMesh& r, std::string& msg)
{
    FileData file;
    if (!readFile(path, file))
    {
        msg = "Cannot open " + path;
        return false;
    }
    // Line-aligned chunks; small files are one chunk.
    const size_t kChunkMin = size_t(1) << 20;
    size_t nChunks = std::min<size_t>(size_t(omp_get_max_threads()) * 4, file.size / kChunkMin + 1);
    std::vector<const char*> cuts(nChunks + 1);
    cuts[0] = file.begin();
    cuts[nChunks] = file.end();
    for (size_t k = 1; k < nChunks; ++k)
    {
        const char* p = std::max(cuts[k - 1], file.begin() + file.size / nChunks * k);
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(file.end() - p)));
        cuts[k] = nl ? nl + 1 : file.end();
    }
    std::vector<ObjChunk> chunks(nChunks);
#pragma omp parallel for schedule(dynamic, 1) if (nChunks > 1)
    for (size_t k = 0; k < nChunks; ++k)
        parseChunk(cuts[k], cuts[k + 1], chunks[k]);

    std::vector<int64_t> base(nChunks + 1, 0);
    for (size_t k = 0; k < nChunks; ++k)
        base[k + 1] = base[k] + int64_t(chunks[k].positions.size());
    if (base[nChunks] > INT_MAX)
    {
        msg = "No geometry found in " + path;
        return false;
    }
#pragma omp parallel for schedule(dynamic, 1) if (nChunks > 1)
    for (size_t k = 0; k < nChunks; ++k)
        resolveChunk(chunks[k], base[k]);

    size_t F = 0;
    for (const ObjChunk& c : chunks)
    {
        F += c.faces.size();
        r.colorsSeen |= c.colorsSeen;
    }
    if (base[nChunks] == 0 || F == 0)
    {
        msg = "No geometry found in " + path;
        return false;
    }
    reserveBig(r.positions, size_t(base[nChunks]));
    if (r.colorsSeen)
        reserveBig(r.colors, size_t(base[nChunks]));
    reserveBig(r.faces, F);
    for (ObjChunk& c : chunks)
    {
        r.positions.insert(r.positions.end(), c.positions.begin(), c.positions.end());
        if (r.colorsSeen)
            r.colors.insert(r.colors.end(), c.colors.begin(), c.colors.end());
        r.faces.insert(r.faces.end(), c.faces.begin(), c.faces.end());
        c = ObjChunk();
    }
    dropNonFinitePoints(r);
    if (r.faces.empty())
    {
        msg = "No geometry found in " + path;
        return false;
    }
    return true;
}

bool loadOBJ(const std::string& path, Mesh& mesh, std::string& msg)
{
    ReadMesh r;
    if (!readOBJ(path, r, msg))
        return false;
    commitMesh(mesh, r, path);
    return true;
}

// --- writing ---

namespace {

char* putFixed(char* p, float v, int precision)
{
    return std::to_chars(p, p + 64, double(v), std::chars_format::fixed, precision).ptr;
}

char* putInt(char* p, int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

}  // namespace

bool saveOBJ(const std::string& path, const Mesh& mesh, bool colours)
{
    OutFile out;
    if (!openOut(out, path, "w"))
        return false;
    writeOut(out, std::string("# Daskolin OBJ export\n"));

    const size_t V = mesh.positions.size(), F = mesh.faces.size();
    const vec3* pos = mesh.positions.data();
    const vec3* col = mesh.colors.data();
    const bool withColour = colours && mesh.colors.size() == V;
    // A float in %.6f form takes at most 48 characters.
    writeBlocks(out, V, withColour ? 6 * 50 + 4 : 3 * 50 + 4, [&](char* p, size_t i) {
        *p++ = 'v';
        const float* c = &pos[i].x;
        for (int k = 0; k < 3; ++k)
        {
            *p++ = ' ';
            p = putFixed(p, c[k], 6);
        }
        if (withColour)
        {
            const float* rgb = &col[i].x;
            for (int k = 0; k < 3; ++k)
            {
                *p++ = ' ';
                p = putFixed(p, rgb[k], 4);
            }
        }
        *p++ = '\n';
        return p;
    });

    const Face* faces = mesh.faces.data();
    if (F > 0 && mesh.uvs.size() == F)
    {
        const FaceUV* uv = mesh.uvs.data();
        writeBlocks(out, F, 4 * (2 * 50 + 5), [&](char* p, size_t f) {
            int n = Mesh::cornerCount(faces[f]);
            for (int k = 0; k < n; ++k)
            {
                std::memcpy(p, "vt ", 3);
                p = putFixed(p + 3, uv[f][size_t(k)].x, 6);
                *p++ = ' ';
                p = putFixed(p, uv[f][size_t(k)].y, 6);
                *p++ = '\n';
            }
            return p;
        });
        // Running texture-coordinate number of each face's first corner.
        std::vector<uint64_t> first(F);
        uint64_t t = 1;
        for (size_t f = 0; f < F; ++f)
        {
            first[f] = t;
            t += uint64_t(Mesh::cornerCount(faces[f]));
        }
        writeBlocks(out, F, 2 + 4 * 48, [&](char* p, size_t f) {
            *p++ = 'f';
            int n = Mesh::cornerCount(faces[f]);
            for (int k = 0; k < n; ++k)
            {
                *p++ = ' ';
                p = putInt(p, int64_t(faces[f][size_t(k)]) + 1);
                *p++ = '/';
                p = putInt(p, int64_t(first[f] + uint64_t(k)));
            }
            *p++ = '\n';
            return p;
        });
    }
    else
    {
        writeBlocks(out, F, 2 + 4 * 24, [&](char* p, size_t f) {
            *p++ = 'f';
            int n = Mesh::cornerCount(faces[f]);
            for (int k = 0; k < n; ++k)
            {
                *p++ = ' ';
                p = putInt(p, int64_t(faces[f][size_t(k)]) + 1);
            }
            *p++ = '\n';
            return p;
        });
    }
    return finishOut(out);
}

}  // namespace io
