// File naming, dispatch and the helpers the readers and writers share.
#include "core/io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "core/io_util.h"

namespace io {

// Returns the text after the last dot in lower case, without the dot: "part.v2.OBJ" gives "obj". A
// path with no dot gives an empty string.
std::string lowerExt(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, so bytes above 127 must pass through unsigned
    // char.
    for (char& c : ext)
        c = char(std::tolower((unsigned char)c));
    return ext;
}

std::string baseName(const std::string& path)
{
    // The directory is cut off before looking for a dot, so "dir.v2/part" gives "part" and not
    // "dir". Both slash styles count.
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

namespace {

enum class Format { None, Obj, Stl, Ply };

// Writes msg only when it returns Format::None; loadAny passes that text on as its own error.
Format formatOf(const std::string& path, std::string& msg)
{
    std::string ext = lowerExt(path);
    if (ext == "obj")
        return Format::Obj;
    if (ext == "stl")
        return Format::Stl;
    if (ext == "ply")
        return Format::Ply;
    msg = "Unsupported file type ." + ext + " (use OBJ, STL or PLY)";
    return Format::None;
}

}  // namespace

bool loadAny(const std::string& path, Mesh& mesh, std::string& msg)
{
    // The readers write to a local string, so the caller's msg changes only on failure.
    std::string err;
    bool ok = false;
    switch (formatOf(path, err))
    {
    case Format::Obj: ok = loadOBJ(path, mesh, err); break;
    case Format::Stl: ok = loadSTL(path, mesh, err); break;
    case Format::Ply: ok = loadPLY(path, mesh, err); break;
    case Format::None: break;
    }
    if (!ok)
        msg = err;
    return ok;
}

bool saveAny(const std::string& path, const Mesh& mesh, std::string& msg)
{
    std::string err;
    Format f = formatOf(path, err);
    if (f == Format::None)
    {
        msg = err;
        return false;
    }
    // The writers report only success or failure, so the message below can name the path but not
    // the cause.
    bool ok = f == Format::Obj ? saveOBJ(path, mesh, true) : f == Format::Stl ? saveSTL(path, mesh) : savePLY(path, mesh);
    if (!ok)
        msg = "Could not write " + path;
    return ok;
}

size_t VHash::operator()(const VKey& k) const
{
    // +0.0f turns -0 into +0; every other value keeps its bits.
    auto bits = [](float f) {
        f += 0.0f;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return uint64_t(u);
    };
    return size_t((bits(k.x) * 73856093ull) ^ (bits(k.y) * 19349663ull) ^ (bits(k.z) * 83492791ull));
}

// --- reading ---

void FileData::release()
{
    // munmap needs the mapped length, so this comes before size is cleared. `data` only points
    // into the mapping or the heap block and is never freed itself.
    if (map)
        munmap(map, size);
    map = nullptr;
    heap.reset();
    data = nullptr;
    size = 0;
}

// Maps a regular file, or reads it into heap memory when mapping fails or the file is empty. `out`
// is released first, so after a failure it is empty and does not hold the earlier file.
bool readFile(const std::string& path, FileData& out)
{
    out.release();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
    {
        std::fclose(f);
        return false;
    }
    size_t size = size_t(st.st_size);
    // mmap refuses a length of zero, so an empty file takes the heap path and ends with a non-null
    // `data` and size 0.
    if (size > 0)
    {
        void* m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(f), 0);
        if (m != MAP_FAILED)
        {
            // The mapping stays valid after the file is closed.
            std::fclose(f);
            out.map = m;
            out.data = static_cast<const char*>(m);
            out.size = size;
            return true;
        }
    }
    // nothrow turns a failed allocation into a false return. The extra byte keeps the block from
    // having zero length.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes)
    {
        std::fclose(f);
        return false;
    }
    adviseHuge(bytes.get(), size);
    size_t got = size ? std::fread(bytes.get(), 1, size, f) : 0;
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return false;
    out.heap = std::move(bytes);
    out.data = out.heap.get();
    out.size = got;  // a file that shrank while being read is taken as it was read
    return true;
}

void adviseHuge(const void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t kHuge = uintptr_t(1) << 21;
    if (bytes < 2 * kHuge)
        return;
    // The start is rounded up and the end down to 2 MiB, so the advice covers only whole huge
    // pages inside the block. A 6 MiB block starting at 3 MiB is advised from 4 to 8 MiB. The 4
    // MiB minimum above ensures that one whole page fits at any alignment.
    uintptr_t a = (uintptr_t(p) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t b = (uintptr_t(p) + bytes) & ~(kHuge - 1);
    if (b > a)
        madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Removes points with a NaN or infinite coordinate and every face using one, compacting the arrays
// in place. Face indices must already be valid, because they index `to` without a check.
void dropNonFinitePoints(ReadMesh& r)
{
    const size_t V = r.positions.size();
    const vec3* pos = r.positions.data();
    bool any = false;
#pragma omp parallel for schedule(static) reduction(|| : any) if (V > 200000)
    for (size_t i = 0; i < V; ++i)
        any = any || !isFinite(pos[i]);
    if (!any)
        return;
    // New index of each point, -1 for a dropped one: if point 1 of three is bad, this holds 0, -1,
    // 1, and a face on points 0, 1, 2 goes away.
    std::vector<int> to(V);
    int next = 0;
    for (size_t i = 0; i < V; ++i)
        to[i] = isFinite(pos[i]) ? next++ : -1;
    size_t k = 0;
    for (const Face& f : r.faces)
    {
        // Works on a copy, since the kept faces are written back into the list being read. k never
        // passes the face being read, so no unread face is overwritten.
        Face g = f;
        bool ok = true;
        for (int c = 0; c < Mesh::cornerCount(f); ++c)
        {
            g[size_t(c)] = to[size_t(f[size_t(c)])];
            ok = ok && g[size_t(c)] >= 0;
        }
        if (ok)
            r.faces[k++] = g;
    }
    r.faces.resize(k);
    const bool colours = r.colors.size() == V;
    // A new index is never larger than the old one, so moving points in ascending order overwrites
    // only entries already handled.
    for (size_t i = 0; i < V; ++i)
        if (to[i] >= 0)
        {
            r.positions[size_t(to[i])] = r.positions[i];
            if (colours)
                r.colors[size_t(to[i])] = r.colors[i];
        }
    r.positions.resize(size_t(next));
    if (colours)
        r.colors.resize(size_t(next));
}

// Takes over the read arrays by swapping instead of copying, so `r` no longer holds the read data
// afterwards.
void commitMesh(Mesh& mesh, ReadMesh& r, const std::string& path)
{
    mesh.clear();
    mesh.uvs.clear();
    mesh.light.clear();
    mesh.positions.swap(r.positions);
    if (r.colorsSeen)
        mesh.colors.swap(r.colors);
    mesh.faces.swap(r.faces);
    // Room for the per-point and per-face arrays the rebuild below fills.
    const size_t V = mesh.positions.size(), F = mesh.faces.size();
    size_t corners = 0;
    for (const Face& f : mesh.faces)
        corners += size_t(Mesh::cornerCount(f));
    reserveBig(mesh.colors, V);
    reserveBig(mesh.mask, V);
    reserveBig(mesh.normals, V);
    reserveBig(mesh.groups, F);
    reserveBig(mesh.vertFaceStart, V + 1);
    reserveBig(mesh.vertFaces, corners);
    reserveBig(mesh.vertNbrStart, V + 1);
    reserveBig(mesh.vertNbrs, corners + corners / 8);
    reserveBig(mesh.overflowSlot, V);
    mesh.groups.assign(F, 0);
    mesh.name = baseName(path);
    // Comes last because the rebuild needs the new positions and faces in place.
    mesh.topologyChanged();
}

namespace {

// strtof/strtod on a bounded copy; used for the rare forms from_chars rejects or
// leaves unset (values out of range).
template <class T>
bool scanSlow(const char*& p, const char* end, T& v)
{
    // The input has no terminating zero, which strtof and strtod need, so up to 127 characters are
    // copied and closed with one.
    char tmp[128];
    size_t n = std::min(size_t(end - p), sizeof(tmp) - 1);
    std::memcpy(tmp, p, n);
    tmp[n] = 0;
    char* stop = nullptr;
    T r;
    if constexpr (sizeof(T) == 4)
        r = std::strtof(tmp, &stop);
    else
        r = std::strtod(tmp, &stop);
    if (stop == tmp)
        return false;
    v = r;
    p += stop - tmp;
    return true;
}

// Reads one number after optional white space. `p` moves past it on success and, like `v`, stays
// unchanged on failure.
template <class T>
bool scanNumber(const char*& p, const char* end, T& v)
{
    const char* s = p;
    while (s < end && isSpace(*s))
        ++s;
    if (s == end)
        return false;
    const char* q = s;
    bool neg = false;
    if (*q == '+' || *q == '-')
    {
        neg = *q == '-';
        ++q;
    }
    // from_chars takes a minus itself but no plus, so the sign is read by hand above. Without this
    // test "--1" would pass as 1.
    if (q == end || *q == '+' || *q == '-')
        return false;
    T r;
    auto res = std::from_chars(q, end, r, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument)
        return false;
    // In general format from_chars reads "0x1A" as 0 and stops at the x. This spots that case and
    // lets strtof or strtod read it as 26.
    bool hex = res.ptr < end && (*res.ptr == 'x' || *res.ptr == 'X') && res.ptr == q + 1 && *q == '0';
    if (res.ec == std::errc::result_out_of_range || hex)
    {
        // Starts again at the sign, since the slow path handles it itself: "-1e50" read as a float
        // becomes minus infinity.
        const char* t = s;
        if (!scanSlow(t, end, v))
            return false;
        p = t;
        return true;
    }
    v = neg ? -r : r;
    p = res.ptr;
    return true;
}

}  // namespace

bool scanFloat(const char*& p, const char* end, float& v) { return scanNumber(p, end, v); }
bool scanDouble(const char*& p, const char* end, double& v) { return scanNumber(p, end, v); }

// --- writing ---

OutFile::~OutFile()
{
    // After a successful finishOut both fields are empty and nothing happens. Otherwise an
    // abandoned or failed write is closed and its temporary file removed.
    if (file)
        std::fclose(file);
    if (!tmpPath.empty())
        std::remove(tmpPath.c_str());
}

// Saving runs openOut, writeOut as often as needed, then finishOut. The data goes to a temporary
// file that takes the target's name only at the end, so a failed save leaves the old file as it
// was.
bool openOut(OutFile& out, const std::string& path, const char* mode, bool followLink)
{
    static std::atomic<unsigned> counter{0};
    // Saving over a link replaces the file it points to, not the link.
    std::error_code ec;
    out.path = followLink && std::filesystem::is_symlink(path, ec) ? std::filesystem::canonical(path, ec).string()
                                                                   : path;
    // A link that cannot be resolved, such as one whose target is gone, falls back to the given
    // path.
    if (ec || out.path.empty())
        out.path = path;
    // The x makes fopen fail if the name exists, so another writer's temporary file is not
    // overwritten. The process id and the atomic counter keep names apart between processes and
    // threads.
    std::string excl = std::string(mode) + "x";
    // A fresh name next to the target, so the final rename stays on one file system.
    for (int attempt = 0; attempt < 100 && !out.file; ++attempt)
    {
        std::string tmp = out.path + ".tmp" + std::to_string(unsigned(getpid())) + "-" + std::to_string(counter++);
        out.file = std::fopen(tmp.c_str(), excl.c_str());
        // Only a name that is already taken is worth another try; other errors, such as a missing
        // directory, end the loop.
        if (out.file)
            out.tmpPath = tmp;
        else if (errno != EEXIST)
            break;
    }
    out.ok = out.file != nullptr;
    // A replaced file keeps its permissions.
    struct stat st;
    if (out.ok && lstat(out.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        fchmod(fileno(out.file), st.st_mode & 07777);
    if (out.ok)
        out.buf.reserve(kOutChunk);
    return out.ok;
}

// A failed write clears `ok` and turns later calls into no-ops, so a caller can write everything
// and check only finishOut.
void writeOut(OutFile& out, const void* data, size_t n)
{
    if (!out.ok)
        return;
    // Large blocks go straight to the file, small pieces through the buffer.
    const bool direct = n >= (size_t(1) << 16);
    // Buffered bytes must go out before a direct block, or the file would end up out of order.
    if (!out.buf.empty() && (direct || out.buf.size() + n > kOutChunk))
    {
        if (std::fwrite(out.buf.data(), 1, out.buf.size(), out.file) != out.buf.size())
            out.ok = false;
        out.buf.clear();
    }
    if (direct)
    {
        if (out.ok && std::fwrite(data, 1, n, out.file) != n)
            out.ok = false;
        return;
    }
    const char* c = static_cast<const char*>(data);
    out.buf.insert(out.buf.end(), c, c + n);
}

// The order matters: buffer, stdio flush, fsync, close, and only then the rename, so that the
// target name never refers to a partly written file.
bool finishOut(OutFile& out, bool sync)
{
    if (!out.file)
        return false;
    if (out.ok && !out.buf.empty() && std::fwrite(out.buf.data(), 1, out.buf.size(), out.file) != out.buf.size())
        out.ok = false;
    out.buf.clear();
    if (std::fflush(out.file) != 0)
        out.ok = false;
    // fsync covers only what the kernel has received, so it has to follow fflush.
    if (sync && out.ok && fsync(fileno(out.file)) != 0)
        out.ok = false;
    if (std::fclose(out.file) != 0)
        out.ok = false;
    // fclose ends the stream even when it reports an error, so the pointer is cleared to keep the
    // destructor from closing it again.
    out.file = nullptr;
    if (!out.ok)
        return false;  // the destructor removes the temporary file
    std::error_code ec;
    std::filesystem::rename(out.tmpPath, out.path, ec);
    if (ec)
        return false;
    out.tmpPath.clear();
    if (sync)
    {
        // The new directory entry itself reaches the disk.
        std::string dir = std::filesystem::path(out.path).parent_path().string();
        // A bare file name has no parent path, so the current directory is opened. The rename has
        // already happened, so a failure here does not change the result.
        int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0)
        {
            fsync(fd);
            close(fd);
        }
    }
    return true;
}

}  // namespace io
