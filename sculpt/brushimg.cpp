/*
 * Turns formulas from sculpt/procedural.h into square pictures and samples pictures bilinearly. A
 * request for a built-in picture resolves its loosely written name to the listed spelling, then
 * looks in the shared cache under its lock, and on a miss computes the texels and stores the
 * result. Making and sampling use one mapping: -1 and +1 fall on the first and last texel of a
 * side, and v points up while rows run down, so a formula's value at (u, v) is read back at the
 * same (u, v).
 */
#include "sculpt/brushimg.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sculpt/procedural.h"

// Shared by all threads that ask for built-in pictures, so gCacheLock has to be held for any
// lookup or insertion.
std::map<std::string, BrushImagePtr> gCache;
std::mutex gCacheLock;

namespace
{

// Bilinear weights of (u, v) in [-1, 1]^2 on a width x height grid.
struct Bilinear
{
    int i00, i01, i10, i11;
    float fx, fy;
};

// Needs u and v already inside [-1, 1], since int() would turn lower values into negative indices.
// At width 256, u = 0 gives x = 127.5, so columns 127 and 128 count half each; u = 1 gives x =
// 255, where both columns clamp to 255.
inline Bilinear bilinear(int width, int height, float u, float v)
{
    float x = (u + 1) * 0.5f * float(width - 1);
    float y = (1 - (v + 1) * 0.5f) * float(height - 1);
    int x0 = std::min(int(x), width - 1);
    int y0 = std::min(int(y), height - 1);
    int x1 = std::min(x0 + 1, width - 1);
    int y1 = std::min(y0 + 1, height - 1);
    return {y0 * width + x0, y0 * width + x1, y1 * width + x0, y1 * width + x1, x - float(x0), y - float(y0)};
}

// Texel coordinate of index k on a size-texel side: -1 .. +1.
inline float texelCoord(int k, int size)
{
    // A size of 1 would divide by zero; builtin() turns away sizes below 2 before a picture is
    // made.
    return 2.0f * float(k) / float(size - 1) - 1.0f;
}

// Rows of a large picture are shared out between threads; each row writes
// only its own texels. Pictures of the usual 256 are made on one thread:
// the work is a few milliseconds and waking a team costs more on a busy
// machine.
constexpr int kParallelSize = 512;

std::shared_ptr<BrushImage> makeAlpha(const std::string& name, int size)
{
    auto img = std::make_shared<BrushImage>();
    img->name = name;
    img->width = img->height = size;
    img->grey.resize(size_t(size) * size);
    // The name is resolved once here, which keeps string work out of the texel loop.
    int formula = pic::alphaFormula(name);
    float* g = img->grey.data();
#pragma omp parallel for schedule(dynamic, 4) if (size >= kParallelSize)
    for (int i = 0; i < size; ++i)
    {
        // Negated because row 0 is the top, where v is +1.
        float v = -texelCoord(i, size);
        for (int j = 0; j < size; ++j)
        {
            float a = pic::alphaValueOf(formula, texelCoord(j, size), v);
            g[size_t(i) * size + j] = std::min(std::max(a, 0.0f), 1.0f);
        }
    }
    return img;
}

std::shared_ptr<BrushImage> makeTexture(const std::string& name, int size)
{
    auto img = std::make_shared<BrushImage>();
    img->name = name;
    img->width = img->height = size;
    img->grey.resize(size_t(size) * size);
    img->color.resize(size_t(size) * size);
    int formula = pic::textureFormula(name);
    float* g = img->grey.data();
    vec3* c = img->color.data();
#pragma omp parallel for schedule(dynamic, 4) if (size >= kParallelSize)
    for (int i = 0; i < size; ++i)
    {
        float v = -texelCoord(i, size);
        for (int j = 0; j < size; ++j)
        {
            float u = texelCoord(j, size);
            size_t k = size_t(i) * size + j;
            c[k] = pic::textureColorOf(formula, u, v);
            // Coverage is 1 inside and falls linearly to 0 over the outer 0.08 of the square: at u
            // = 0.96, v = 0 it is 0.04 / 0.08 = 0.5.
            float q = (1 - std::max(std::fabs(u), std::fabs(v))) / 0.08f;
            g[k] = std::min(std::max(q, 0.0f), 1.0f);
        }
    }
    return img;
}

const std::string* findName(const std::vector<std::string>& names, const std::string& name)
{
    // Both sides are squashed, so "soft-dot" finds "Soft Dot". The returned pointer aims into the
    // caller's list, which must outlive it.
    std::string want = squashName(name);
    for (const std::string& n : names)
        if (squashName(n) == want)
            return &n;
    return nullptr;
}

BrushImagePtr builtin(const std::vector<std::string>& names, const char* prefix, const std::string& name, int size,
                      bool texture)
{
    const std::string* canonical = findName(names, name);
    if (!canonical || size < 2 || size > kMaxPictureSize)
        return nullptr;
    // Held while the picture is made too, so two threads asking for the same one do not both
    // compute it; the second waits and finds it cached.
    std::lock_guard<std::mutex> lock(gCacheLock);
    // The listed spelling goes into the key, not the caller's, so all spellings share one entry
    // such as "a:Soft Dot:256".
    std::string key = prefix + *canonical + ":" + std::to_string(size);
    auto it = gCache.find(key);
    if (it != gCache.end())
        return it->second;
    BrushImagePtr img = texture ? makeTexture(*canonical, size) : makeAlpha(*canonical, size);
    gCache.emplace(key, img);
    return img;
}

}  // namespace

float BrushImage::alphaAt(float u, float v) const
{
    if (width <= 0 || height <= 0 || grey.size() != size_t(width) * size_t(height))
        return 0.0f;
    // Written so that a NaN coordinate is outside too.
    if (!(std::fabs(u) <= 1) || !(std::fabs(v) <= 1))
        return 0.0f;
    Bilinear b = bilinear(width, height, u, v);
    const float* g = grey.data();
    return (g[b.i00] * (1 - b.fx) + g[b.i01] * b.fx) * (1 - b.fy) + (g[b.i10] * (1 - b.fx) + g[b.i11] * b.fx) * b.fy;
}

vec3 BrushImage::colorAt(float u, float v) const
{
    if (color.empty() || width <= 0 || height <= 0 || color.size() != size_t(width) * size_t(height))
        return {1, 1, 1};
    // fmax returns its other argument for a NaN, so a NaN coordinate ends up at -1 instead of
    // becoming a bad index.
    u = std::fmin(std::fmax(u, -1.0f), 1.0f);
    v = std::fmin(std::fmax(v, -1.0f), 1.0f);
    Bilinear b = bilinear(width, height, u, v);
    const vec3* c = color.data();
    vec3 top = c[b.i00] * (1 - b.fx) + c[b.i01] * b.fx;
    vec3 bottom = c[b.i10] * (1 - b.fx) + c[b.i11] * b.fx;
    return top * (1 - b.fy) + bottom * b.fy;
}

std::string squashName(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
    {
        if (c == ' ' || c == '-' || c == '_')
            continue;
        // tolower is undefined for negative values, which plain char can give for bytes above 127;
        // hence the cast.
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

const std::vector<std::string>& builtinAlphaNames()
{
    static const std::vector<std::string> names = {
        "Soft Dot", "Hard Dot", "Soft Square", "Noise", "Pores", "Scales", "Cracks", "Scratches", "Rake",   "Weave",
        "Stitch",   "Fur",      "Spiral",      "Swirl", "Ring",  "Disc",   "Rivet",  "Diamond",   "Square", "Cross",
    };
    return names;
}

const std::vector<std::string>& builtinTextureNames()
{
    static const std::vector<std::string> names = {
        "Checker", "Stripes", "Marble", "Rust", "Mottle", "Wood", "Camouflage", "Scales Green",
    };
    return names;
}

BrushImagePtr builtinAlpha(const std::string& name, int size)
{
    return builtin(builtinAlphaNames(), "a:", name, size, false);
}

BrushImagePtr builtinTexture(const std::string& name, int size)
{
    return builtin(builtinTextureNames(), "t:", name, size, true);
}
