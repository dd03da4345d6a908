// STL in binary or ASCII form; corners with equal coordinates are welded into
// shared points. The weld runs in parallel over a lock-free open-addressing
// table in which each key keeps its first corner, so points are numbered in the
// order they first appear, as a sequential weld would number them.
#include <omp.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/io.h"
#include "core/io_util.h"

namespace io {

// Turns STL files into indexed meshes and writes meshes back as binary STL. readSTL picks the form
// from the file size, then hands weld a function that yields corner i, either straight from the
// file bytes or from a gathered array. weld gives back the distinct points and one point index per
// corner, and three consecutive indices make a face. loadSTL commits that result only after a
// successful read; saveSTL writes through the buffered temporary file.
static_assert(sizeof(vec3) == 12, "corners are copied as packed floats");

namespace {

// Corners that share coordinates get the point of the first of them; points are
// appended in order of first appearance.
template <class Corner>
void weld(size_t N, Corner corner, std::vector<vec3>& points, std::vector<uint32_t>& pointOf)
{
    // At least twice as many slots as corners, so a probe meets either its own key or an empty
    // slot: N = 100 gives bits = 8 and 256 slots. Starting at 4 keeps the shift by 64 - bits below
    // 64.
    int bits = 4;
    while ((size_t(1) << bits) < 2 * N)
        ++bits;
    const size_t size = size_t(1) << bits, mask = size - 1;
    const uint32_t kEmpty = UINT32_MAX;
    std::unique_ptr<std::atomic<uint32_t>[]> table(new std::atomic<uint32_t>[size]);
    adviseHuge(table.get(), size * sizeof(uint32_t));
    const bool par = N > 50000;
#pragma omp parallel for schedule(static) if (par)
    // 0 is a valid corner index, so the slots must hold kEmpty before the first insertion.
    for (size_t s = 0; s < size; ++s)
        table[s].store(kEmpty, std::memory_order_relaxed);

    reserveBig(pointOf, N);
    pointOf.resize(N);
    const VHash hash;
#pragma omp parallel for schedule(static) if (par)
    for (size_t i = 0; i < N; ++i)
    {
        const vec3 p = corner(i);
        const VKey key{p.x, p.y, p.z};
        size_t s = size_t((uint64_t(hash(key)) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        const uint32_t me = uint32_t(i);
        for (;;)
        {
            uint32_t cur = table[s].load(std::memory_order_acquire);
            if (cur == kEmpty)
            {
                if (table[s].compare_exchange_strong(cur, me, std::memory_order_acq_rel))
                    break;
                // Taken meanwhile: look at the same slot again.
                continue;
            }
            // The table holds corner indices, not keys, so corner must give the same value for an
            // index on every thread.
            const vec3 q = corner(cur);
            const VKey other{q.x, q.y, q.z};
            if (other == key)
            {
                // A slot only ever holds corners of one key: keep the smallest.
                while (me < cur && !table[s].compare_exchange_weak(cur, me, std::memory_order_acq_rel))
                {
                }
                // A failed exchange reloads cur, so by now the slot holds this corner or a smaller
                // one.
                break;
            }
            s = (s + 1) & mask;
        }
        // Record the slot, not the corner: another thread may still put a smaller corner there,
        // but the key's slot no longer changes.
        pointOf[i] = uint32_t(s);
    }
    // First corner of each key.
#pragma omp parallel for schedule(static) if (par)
    for (size_t i = 0; i < N; ++i)
        pointOf[i] = table[pointOf[i]].load(std::memory_order_relaxed);
    table.reset();

    // Number the first corners in order (a blocked prefix count).
    const int T = par ? omp_get_max_threads() : 1;
    std::vector<size_t> blockStart(size_t(T) + 1, 0);
    std::vector<uint32_t> number;
    reserveBig(number, N);
    number.resize(N);
#pragma omp parallel num_threads(T) if (par)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        // Split by hand so that both passes give a thread the same range: N = 10 on 4 threads
        // gives 0-2, 2-5, 5-7 and 7-10, ends excluded.
        const size_t i0 = N * size_t(t) / size_t(nt), i1 = N * size_t(t + 1) / size_t(nt);
        size_t n = 0;
        for (size_t i = i0; i < i1; ++i)
            n += pointOf[i] == i;
        blockStart[size_t(t) + 1] = n;
#pragma omp barrier
#pragma omp single
        // The barrier lets all counts arrive first, and the wait at the end of single holds the
        // threads until the sums are done. Counts 2, 1, 3 become starts 0, 2, 3 and total 6.
        for (int k = 0; k < nt; ++k)
            blockStart[size_t(k) + 1] += blockStart[size_t(k)];
        size_t next = blockStart[size_t(t)];
        for (size_t i = i0; i < i1; ++i)
            if (pointOf[i] == i)
                number[i] = uint32_t(next++);
    }
    reserveBig(points, blockStart[size_t(T)]);
    points.resize(blockStart[size_t(T)]);
#pragma omp parallel for schedule(static) if (par)
    for (size_t i = 0; i < N; ++i)
    {
        uint32_t first = pointOf[i];
        if (first == i)
            points[number[i]] = corner(i);
        pointOf[i] = number[first];  // number[first] is set: first is its own first corner
    }
}

// ASCII: three numbers after every word "vertex"; a word that is not a number ends the reading.
void asciiCorners(const FileData& file, std::vector<vec3>& corners)
{
    const char* p = file.begin();
    const char* end = file.end();
    while (p < end)
    {
        while (p < end && isSpace(*p))
            ++p;
        const char* w = p;
        while (p < end && !isSpace(*p))
            ++p;
        if (p - w != 6 || std::memcmp(w, "vertex", 6) != 0)
            continue;
        float v[3];
        for (int k = 0; k < 3; ++k)
        {
            // A number must end at white space or the end of the file, so "1.5x" stops the reading
            // too. Corners of an unfinished facet are cut off: 8 become 6.
            if (!scanFloat(p, end, v[k]) || (p < end && !isSpace(*p)))
            {
                corners.resize(corners.size() / 3 * 3);
                return;
            }
        }
        corners.push_back(vec3(v[0], v[1], v[2]));
    }
    corners.resize(corners.size() / 3 * 3);
}

}  // namespace

bool readSTL(const std::string& path, ReadMesh& r, std::string& msg)
{
    FileData file;
    if (!readFile(path, file))
    {
        msg = "Cannot open " + path;
        return false;
    }
    uint32_t n = 0;
    if (file.size >= 84)
        std::memcpy(&n, file.begin() + 80, 4);
    // The size decides, not the header text: n = 2 needs exactly 184 bytes, and any other size is
    // read as ASCII. The 64-bit sum cannot wrap for a large n.
    bool binary = file.size >= 84 && 84 + 50 * uint64_t(n) == uint64_t(file.size);
    std::vector<vec3> corners;
    if (!binary)
        asciiCorners(file, corners);
    size_t N = binary ? size_t(3) * n : corners.size();
    // Face indices are int; the limit also keeps corner numbers below weld's kEmpty and its slot
    // numbers within 32 bits.
    if (N >= size_t(INT_MAX))
    {
        msg = "No triangles found in " + path;
        return false;
    }
    // Facets with a non-finite corner are dropped before the weld.
    if (binary)
    {
        // Skips the header, the count and the first facet's normal. Facets lie 50 bytes apart, so
        // corner 7 (facet 2, corner 1) starts 100 + 12 bytes past base; memcpy copes with the
        // unaligned offsets.
        const char* base = file.begin() + 84 + 12;
        bool any = false;
        const size_t nt = n;
#pragma omp parallel for schedule(static) reduction(|| : any) if (nt > 50000)
        for (size_t t = 0; t < nt; ++t)
        {
            float c[9];
            std::memcpy(c, base + 50 * t, sizeof c);
            for (float x : c)
                any = any || !std::isfinite(x);
        }
        if (any)
        {
            binary = false;
            reserveBig(corners, N);
            for (size_t i = 0; i < N; ++i)
            {
                vec3 p;
                std::memcpy(&p, base + 50 * (i / 3) + 12 * (i % 3), 12);
                corners.push_back(p);
            }
        }
    }
    {
        // Compacts in place: k never passes t, so no unread corner is overwritten. When weld will
        // read the file bytes directly, the array is empty and nothing happens here.
        size_t k = 0;
        for (size_t t = 0; t + 3 <= corners.size(); t += 3)
            if (isFinite(corners[t]) && isFinite(corners[t + 1]) && isFinite(corners[t + 2]))
                for (size_t j = 0; j < 3; ++j)
                    corners[k++] = corners[t + j];
        corners.resize(k);
    }
    if (!binary)
        N = corners.size();
    std::vector<uint32_t> pointOf;
    if (binary)
    {
        const char* base = file.begin() + 84 + 12;
        weld(N, [base](size_t i) {
            vec3 p;
            std::memcpy(&p, base + 50 * (i / 3) + 12 * (i % 3), 12);
            return p;
        }, r.positions, pointOf);
    }
    else
        weld(N, [&corners](size_t i) { return corners[i]; }, r.positions, pointOf);
    // Must follow weld, whose corner function may read these bytes.
    file.release();
    std::vector<vec3>().swap(corners);
    const size_t T = pointOf.size() / 3;
    reserveBig(r.faces, T);
    for (size_t t = 0; t < T; ++t)
    {
        // A triangle with two corners welded together has no area and is dropped; its points stay
        // in positions.
        int a = int(pointOf[3 * t]), b = int(pointOf[3 * t + 1]), c = int(pointOf[3 * t + 2]);
        if (a != b && b != c && a != c)
            r.faces.push_back({a, b, c, -1});
    }
    if (r.faces.empty())
    {
        msg = "No triangles found in " + path;
        return false;
    }
    return true;
}

bool loadSTL(const std::string& path, Mesh& mesh, std::string& msg)
{
    ReadMesh r;
    if (!readSTL(path, r, msg))
        return false;
    commitMesh(mesh, r, path);
    return true;
}

bool saveSTL(const std::string& path, const Mesh& mesh)
{
    std::vector<uint32_t> tris;
    mesh.triangles(tris);
    const size_t T = tris.size() / 3;
    if (T > UINT32_MAX)
        return false;  // the count field cannot hold it
    OutFile out;
    if (!openOut(out, path, "wb"))
        return false;
    char head[84] = "Daskolin binary STL";
    uint32_t n = uint32_t(T);
    std::memcpy(head + 80, &n, 4);
    writeOut(out, head, 84);
    const vec3* pos = mesh.positions.data();
    const uint32_t* tri = tris.data();
    writeBlocks(out, T, 50, [&](char* p, size_t t) {
        vec3 a = pos[tri[3 * t]], b = pos[tri[3 * t + 1]], c = pos[tri[3 * t + 2]];
        vec3 nrm = cross(b - a, c - a);
        float len = length(nrm);
        // A tiny or NaN length fails the comparison, so such a triangle gets +Z instead of a
        // division.
        nrm = len > 1e-20f ? nrm / len : vec3(0, 0, 1);
        const vec3 v[4] = {nrm, a, b, c};
        for (int k = 0; k < 4; ++k)
        {
            std::memcpy(p, &v[k].x, 4);
            std::memcpy(p + 4, &v[k].y, 4);
            std::memcpy(p + 8, &v[k].z, 4);
            p += 12;
        }
        p[0] = p[1] = 0;
        return p + 2;
    });
    // Write results are not tested one by one above; success is decided here.
    return finishOut(out);
}

}  // namespace io
