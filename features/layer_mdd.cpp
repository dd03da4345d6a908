// MDD point caches on sculpt layers: reading a cache onto a new layer and
// showing any frame time of it.
//
// File layout, big-endian: frame count F and point count P (int32), F frame
// times (float, not used), then F x P points as three floats each.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sysmem.h"
#include "features/layers.h"
#include "scene/scene.h"

namespace {

static_assert(sizeof(vec3) == 12, "frames are read straight into vec3 storage");

constexpr int32_t kMaxFrames = 100000;
// Share of the free memory a cache may take.
constexpr double kMemoryShare = 0.85;

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t be32(const unsigned char* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// The bytes left in f from its position, or -1 when it cannot tell.
int64_t bytesLeft(std::FILE* f)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const long at = std::ftell(f);
    return at < 0 ? -1 : int64_t(st.st_size) - at;
}

std::string sizeText(double bytes)
{
    char buf[64];
    if (bytes >= 1e9)
        std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1e6)
        std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.1f KB", bytes / 1e3);
    return buf;
}

// Turns the file's big-endian floats into numbers in place; false when one
// is not finite.
bool decodeFrames(std::vector<vec3>& frames)
{
    const long n = long(frames.size()) * 3;
    uint32_t* w = reinterpret_cast<uint32_t*>(frames.data());
    bool finite = true;
#pragma omp parallel for schedule(static) reduction(&& : finite) if (n >= 60000)
    for (long i = 0; i < n; ++i)
    {
        const uint32_t v = __builtin_bswap32(w[i]);
        float f;
        std::memcpy(&f, &v, 4);
        finite = finite && std::isfinite(f);
        std::memcpy(&w[i], &f, 4);
    }
    return finite;
}

}  // namespace

float layer::mddTime(const SculptLayer& L) { return std::isfinite(L.mddFrame) ? L.mddFrame : 0.0f; }

int32_t Scene::layerImportMDD(const std::string& path, std::string& message)
{
    SubTool* t = layer::layerTool(*this);
    if (!t)
    {
        message = "there is no subtool";
        return 0;
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
    {
        message = "cannot open " + path;
        return 0;
    }
    unsigned char head[8];
    if (std::fread(head, 1, 8, file.get()) != 8)
    {
        message = "not an MDD file";
        return 0;
    }
    const int32_t F = int32_t(be32(head));
    const int32_t P = int32_t(be32(head + 4));
    if (F < 1 || P < 1 || F > kMaxFrames)
    {
        message = "not an MDD file";
        return 0;
    }
    const uint64_t N = t->mesh().positions.size();
    if (uint64_t(P) != N)
    {
        message = "the file has " + std::to_string(P) + " points; this level has " + std::to_string(N);
        return 0;
    }
    // The whole size, in 64 bits, before anything is allocated.
    const uint64_t count = uint64_t(F) * uint64_t(P);
    const uint64_t bytes = 4ull * uint64_t(F) + 12ull * count;
    const int64_t left = bytesLeft(file.get());
    if (left >= 0 && uint64_t(left) < bytes)
    {
        message = "the file ends early";
        return 0;
    }
    const uint64_t free = freeMemoryBytes();
    if ((free != 0 && double(12ull * count) > kMemoryShare * double(free)) || count > SIZE_MAX / 12)
    {
        message = "the cache needs " + sizeText(double(12ull * count)) + " of memory; this computer has " +
                  sizeText(double(free)) + " free";
        return 0;
    }
    if (!layer::roomFor(*t, 1))
    {
        message = layer::kFullText;
        return 0;
    }
    if (std::fseek(file.get(), long(4 * F), SEEK_CUR) != 0)
    {
        message = "the file ends early";
        return 0;
    }
    std::vector<vec3> frames;
    try
    {
        sysmem::resizeLarge(frames, size_t(count));
    }
    catch (const std::bad_alloc&)
    {
        message = "the cache needs " + sizeText(double(12ull * count)) + " of memory; there is not that much free";
        return 0;
    }
    if (std::fread(frames.data(), 12, size_t(count), file.get()) != size_t(count))
    {
        message = "the file ends early";
        return 0;
    }
    file.reset();
    if (!decodeFrames(frames))
    {
        message = "not an MDD file";
        return 0;
    }

    const int32_t n = layerNew("MDD");
    if (n < 0)
    {
        message = "no layer";
        return 0;
    }
    layerRecord(n);  // stops the recording layerNew began

    SculptLayer& L = t->layers[size_t(n)];
    const vec3* pos = t->mesh().positions.data();
    const long V = long(P);
    vec3* fr = frames.data();
    // One parallel region for all frames, each frame split the same way.
#pragma omp parallel if (count >= 20000)
    for (int32_t f = 0; f < F; ++f)
    {
        vec3* frame = fr + size_t(f) * size_t(P);
#pragma omp for schedule(static) nowait
        for (long i = 0; i < V; ++i)
            frame[i] = frame[i] - pos[i];
    }
    L.mddFrameCount = F;
    L.mddFrames = std::move(frames);
    L.mddFrame = 0;
    std::copy(L.mddFrames.begin(), L.mddFrames.begin() + V, L.shapeDeltas.begin());
    layer::adjust(*t, L, layer::weight(*t, n));
    layer::finish(*t);
    return F;
}

bool Scene::layerMDDFrame(int32_t n, float time)
{
    SubTool* t = layer::layerTool(*this);
    if (!t || !layer::isLayer(*t, n) || !std::isfinite(time))
        return false;
    SculptLayer& L = t->layers[size_t(n)];
    const int32_t F = L.mddFrameCount;
    const size_t P = t->mesh().positions.size();
    if (F <= 0 || !layer::fits(*t, L) || L.mddFrames.size() != size_t(F) * P)
        return false;

    // Edits since the last sync go into the recording layer before the mesh
    // moves under it.
    layerSync(*t);

    float w = std::fmod(time, float(F));
    if (w < 0)
        w += float(F);
    if (!(w < float(F)))
        w = 0;
    const int32_t i0 = std::min(int32_t(w), F - 1);
    const int32_t i1 = (i0 + 1) % F;
    const float u = w - float(i0);
    const float weight = layer::weight(*t, n);

    const vec3* __restrict a = L.mddFrames.data() + size_t(i0) * P;
    const vec3* __restrict b = L.mddFrames.data() + size_t(i1) * P;
    vec3* __restrict shape = L.shapeDeltas.data();
    vec3* __restrict pos = t->mesh().positions.data();
    const long V = long(P);
#pragma omp parallel for schedule(static) if (V >= 20000)
    for (long i = 0; i < V; ++i)
    {
        const vec3 d = a[i] * (1 - u) + b[i] * u;
        pos[i] += (d - shape[i]) * weight;
        shape[i] = d;
    }
    L.mddFrame = w;
    layer::finish(*t);
    return true;
}
