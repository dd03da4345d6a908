// Shared pieces of the mesh file readers and writers: whole-file reading,
// number scanning, the buffered temporary-file writer and the final commit of a
// read mesh.
#pragma once

#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh.h"

namespace io {

// The whole content of a file, mapped read-only (or read into memory where it
// cannot be mapped).
struct FileData
{
    const char* data = nullptr;
    size_t size = 0;
    void* map = nullptr;
    std::unique_ptr<char[]> heap;

    FileData() = default;
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;
    ~FileData() { release(); }
    void release();
    const char* begin() const { return data; }
    const char* end() const { return data + size; }
};

// Reads a regular file whole; false when it cannot be opened or read.
bool readFile(const std::string& path, FileData& out);

// Asks the system to back a large block with huge pages: first touches of big
// fresh arrays then cost one fault per 2 MB instead of one per 4 KB.
void adviseHuge(const void* p, size_t bytes);

// Reserves room for n elements (huge-page backed when large).
template <class T>
void reserveBig(std::vector<T>& v, size_t n)
{
    if (v.capacity() >= n)
        return;
    v.reserve(n);
    adviseHuge(v.data(), v.capacity() * sizeof(T));
}

// What a reader gathered; moved into the mesh only on success.
struct ReadMesh
{
    std::vector<vec3> positions;
    std::vector<vec3> colors;  // one per point, used only when colorsSeen
    std::vector<Face> faces;
    bool colorsSeen = false;
};

// The readers' first half: the file's points, colours and faces; false with msg
// set when the file gives no mesh.
bool readOBJ(const std::string& path, ReadMesh& r, std::string& msg);
bool readPLY(const std::string& path, ReadMesh& r, std::string& msg);
bool readSTL(const std::string& path, ReadMesh& r, std::string& msg);

// Removes the points with a non-finite coordinate: every face that uses one
// is dropped, the other points close up in order and the remaining faces are
// renumbered. Points keep their slots until then, so no index shifts while a
// file is read.
void dropNonFinitePoints(ReadMesh& r);

// Replaces the mesh's content with r: clears points, faces, UVs and light, takes
// the arrays over, names the mesh after the file and rebuilds the derived data.
void commitMesh(Mesh& mesh, ReadMesh& r, const std::string& path);

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space, then reads one number as strtof/strtod would (optional
// sign, decimal digits with fraction and exponent, inf, nan); p moves past it.
// False, with p unchanged, when no number starts there.
bool scanFloat(const char*& p, const char* end, float& v);
bool scanDouble(const char*& p, const char* end, double& v);

// Buffered output into a temporary file in the target's folder; finishOut
// renames it over the target when every write and the close succeeded. An
// unfinished OutFile removes its temporary file when destroyed.
struct OutFile
{
    std::string path;
    std::string tmpPath;
    FILE* file = nullptr;
    bool ok = false;
    std::vector<char> buf;

    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();
};

// Opens the temporary file ("w" or "wb" mode); false when it cannot be made.
// A link at path is followed (its target is replaced) unless followLink is
// false, when the link itself is replaced.
bool openOut(OutFile& out, const std::string& path, const char* mode, bool followLink = true);
void writeOut(OutFile& out, const void* data, size_t n);
inline void writeOut(OutFile& out, const std::string& s) { writeOut(out, s.data(), s.size()); }
// Flushes, closes and renames; false (and no trace of the temporary) on any failure.
// With `sync` the bytes reach the disk (fsync) before the rename, and the
// rename before the call returns. A failed rename leaves `out.ok` set.
bool finishOut(OutFile& out, bool sync = false);

// Buffer size past which writers hand their bytes to the file.
constexpr size_t kOutChunk = size_t(1) << 20;

// Writes count items through fmt(char* p, size_t i) -> end, each taking at most
// maxBytes; blocks of items are formatted in parallel and written in order.
template <class Fn>
void writeBlocks(OutFile& out, size_t count, size_t maxBytes, Fn fmt)
{
    const size_t kBlock = 8192;
    const size_t nBuf = size_t(omp_get_max_threads()) * 2;
    std::vector<std::vector<char>> bufs(std::min(nBuf, (count + kBlock - 1) / kBlock));
    std::vector<size_t> used(bufs.size());
    for (size_t b0 = 0; b0 < count && out.ok; b0 += kBlock * bufs.size())
    {
        const long nb = long(std::min(bufs.size(), (count - b0 + kBlock - 1) / kBlock));
#pragma omp parallel for schedule(dynamic, 1) if (nb > 1)
        for (long k = 0; k < nb; ++k)
        {
            std::vector<char>& b = bufs[size_t(k)];
            b.resize(kBlock * maxBytes);
            size_t i0 = b0 + size_t(k) * kBlock, i1 = std::min(count, i0 + kBlock);
            char* p = b.data();
            for (size_t i = i0; i < i1; ++i)
                p = fmt(p, i);
            used[size_t(k)] = size_t(p - b.data());
        }
        for (long k = 0; k < nb; ++k)
            writeOut(out, bufs[size_t(k)].data(), used[size_t(k)]);
    }
}

}  // namespace io
