// The noise function and the noise settings text.
#include "ops/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/io_util.h"
#include "core/profile_curve.h"

namespace {

// Lattice coordinates at or past 2^55 in magnitude are whole numbers whose
// low 32 bits are 0, so holding them at 2^60 keeps the hash and fraction of
// an exact 64-bit conversion while no step overflows.
constexpr float kLatticeLimit = 1152921504606846976.0f;  // 2^60

// floor(X) as the low 32 bits of a 64-bit integer, and X - floor(X).
inline float cell(float X, uint32_t& i)
{
    int64_t t = int64_t(X);
    float ft = float(t);
    if (ft > X)
    {
        --t;
        ft = float(t);
    }
    i = uint32_t(uint64_t(t));
    return X - ft;
}

// Lanes of 32-bit integers and floats: SSE2 in the default build, AVX2 in
// the noise function's clone for processors that have it.
typedef uint32_t u32x4 __attribute__((vector_size(16)));
typedef int32_t i32x4 __attribute__((vector_size(16)));
typedef float f32x4 __attribute__((vector_size(16)));
typedef uint32_t u32x8 __attribute__((vector_size(32)));
typedef int32_t i32x8 __attribute__((vector_size(32)));
typedef float f32x8 __attribute__((vector_size(32)));

inline float lerp(float a, float b, float w) { return a + (b - a) * w; }

inline float smooth(float f) { return f * f * (3 - 2 * f); }

// The trilinear blend of the eight corners of cell (i, j, k) with weights
// wx, wy, wz: first along x (four lanes at once), then y, then z.
inline float blend(uint32_t i, uint32_t j, uint32_t k, float wx, float wy, float wz)
{
    const uint32_t a0 = i * 374761393u, a1 = a0 + 374761393u;
    const uint32_t b0 = j * 668265263u, b1 = b0 + 668265263u;
    const uint32_t c0 = k * 2147483647u, c1 = c0 + 2147483647u;
    // Lanes: (J, K) = (j, k), (j + 1, k), (j, k + 1), (j + 1, k + 1), with
    // I = i in the first four and i + 1 in the last four.
    u32x8 h = {a0 + b0 + c0, a0 + b1 + c0, a0 + b0 + c1, a0 + b1 + c1,
               a1 + b0 + c0, a1 + b1 + c0, a1 + b0 + c1, a1 + b1 + c1};
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The corner values (h & 0xFFFF) / 32767.5 - 1.
    const f32x8 v = __builtin_convertvector((i32x8)(h & 0xFFFFu), f32x8) / 32767.5f - 1.0f;
    const f32x4 lo = {v[0], v[1], v[2], v[3]}, hi = {v[4], v[5], v[6], v[7]};
    const f32x4 x = lo + (hi - lo) * wx;
    return lerp(lerp(x[0], x[1], wy), lerp(x[2], x[3], wy), wz);
}

// Below this magnitude the pattern position stays inside the int32 range
// through all four octaves (each step multiplies by 2.03 and adds < 18).
constexpr float kInt32Safe = 2.5e8f;

// The octave sum for a position whose lattice numbers fit in 32 bits: the
// three axes floored and weighted in one vector.
inline float octavesNear(f32x4 P)
{
    const f32x4 step = {17.1f, 3.7f, 9.2f, 0};
    float sum = 0, amplitude = 0.55f;
    for (int o = 0; o < 4; ++o)
    {
        const i32x4 t = __builtin_convertvector(P, i32x4);
        const i32x4 fl = t + (i32x4)(__builtin_convertvector(t, f32x4) > P);
        const f32x4 f = P - __builtin_convertvector(fl, f32x4);
        const f32x4 w = f * f * (3.0f - 2.0f * f);
        const u32x4 u = (u32x4)fl;
        sum += amplitude * blend(u[0], u[1], u[2], w[0], w[1], w[2]);
        P = 2.03f * P + step;
        amplitude *= 0.5f;
    }
    return sum;
}

inline float hold(float v) { return std::min(std::max(v, -kLatticeLimit), kLatticeLimit); }

// The octave sum for any finite position: lattice numbers through 64 bits.
float octavesFar(float X, float Y, float Z)
{
    float sum = 0, amplitude = 0.55f;
    for (int o = 0; o < 4; ++o)
    {
        X = hold(X);
        Y = hold(Y);
        Z = hold(Z);
        uint32_t i, j, k;
        const float fx = cell(X, i), fy = cell(Y, j), fz = cell(Z, k);
        sum += amplitude * blend(i, j, k, smooth(fx), smooth(fy), smooth(fz));
        X = 2.03f * X + 17.1f;
        Y = 2.03f * Y + 3.7f;
        Z = 2.03f * Z + 9.2f;
        amplitude *= 0.5f;
    }
    return sum;
}

}  // namespace

namespace noise {

Eval::Eval(const NoiseSet& set)
{
    const float rad = 3.14159265358979f / 180.0f;
    turnX = set.angle.x != 0;
    turnY = set.angle.y != 0;
    turnZ = set.angle.z != 0;
    if (turnX)
    {
        cx = std::cos(set.angle.x * rad);
        sx = std::sin(set.angle.x * rad);
    }
    if (turnY)
    {
        cy = std::cos(set.angle.y * rad);
        sy = std::sin(set.angle.y * rad);
    }
    if (turnZ)
    {
        cz = std::cos(set.angle.z * rad);
        sz = std::sin(set.angle.z * rad);
    }
    inv = 1.0f / std::max(0.0001f, set.scale);
    scl = set.scl;
    offset = set.offset;
    if (set.curve.size() >= 2)
        curve = &set.curve;
}

__attribute__((target_clones("avx2", "default"))) float Eval::at(vec3 p) const
{
    float x = p.x, y = p.y, z = p.z;
    if (turnX)
    {
        const float y2 = y * cx - z * sx, z2 = y * sx + z * cx;
        y = y2;
        z = z2;
    }
    if (turnY)
    {
        const float x2 = x * cy + z * sy, z2 = z * cy - x * sy;
        x = x2;
        z = z2;
    }
    if (turnZ)
    {
        const float x2 = x * cz - y * sz, y2 = x * sz + y * cz;
        x = x2;
        y = y2;
    }
    const float X = x * scl.x * inv + offset.x, Y = y * scl.y * inv + offset.y, Z = z * scl.z * inv + offset.z;
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z))
        return 0;
    const float sum = std::max(std::fabs(X), std::max(std::fabs(Y), std::fabs(Z))) < kInt32Safe
                          ? octavesNear(f32x4{X, Y, Z, 0})
                          : octavesFar(X, Y, Z);
    float v = std::min(std::max(1.25f * sum, -1.0f), 1.0f);
    if (curve)
        v = 2 * curveAt(*curve, 0.5f * v + 0.5f, true) - 1;
    return v;
}

bool finite(const NoiseSet& set)
{
    if (!std::isfinite(set.scale) || !std::isfinite(set.strength) || !std::isfinite(set.colorblend) ||
        !isFinite(set.col0) || !isFinite(set.col1) || !isFinite(set.offset) || !isFinite(set.angle) ||
        !isFinite(set.scl))
        return false;
    for (float c : set.curve)
        if (!std::isfinite(c))
            return false;
    return true;
}

}  // namespace noise

float noiseAt(const NoiseSet& set, vec3 p) { return noise::Eval(set).at(p); }

// --- the settings text ---

std::string noiseToText(const NoiseSet& s)
{
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "daskolin noise 1\n"
                  "mode %d\n"
                  "scale %.6g\n"
                  "strength %.6g\n"
                  "colorblend %.6g\n"
                  "col0 %.4g %.4g %.4g\n"
                  "col1 %.4g %.4g %.4g\n"
                  "offset %.6g %.6g %.6g\n"
                  "angle %.6g %.6g %.6g\n"
                  "scl %.6g %.6g %.6g\n",
                  s.mode, double(s.scale), double(s.strength), double(s.colorblend), double(s.col0.x),
                  double(s.col0.y), double(s.col0.z), double(s.col1.x), double(s.col1.y), double(s.col1.z),
                  double(s.offset.x), double(s.offset.y), double(s.offset.z), double(s.angle.x),
                  double(s.angle.y), double(s.angle.z), double(s.scl.x), double(s.scl.y), double(s.scl.z));
    std::string text = buf;
    if (!s.curve.empty())
    {
        text += "curve";
        for (float c : s.curve)
        {
            std::snprintf(buf, sizeof buf, " %.4g", double(c));
            text += buf;
        }
        text += "\n";
    }
    return text;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// An integer as a formatted read takes it (blanks, sign, digits), held to
// the int range.
bool scanInt(const char*& p, const char* end, int& v)
{
    const char* s = p;
    while (s < end && isBlank(*s))
        ++s;
    bool neg = false;
    if (s < end && (*s == '+' || *s == '-'))
        neg = *s++ == '-';
    if (s == end || *s < '0' || *s > '9')
        return false;
    int64_t r = 0;
    for (; s < end && *s >= '0' && *s <= '9'; ++s)
        r = std::min<int64_t>(r * 10 + (*s - '0'), int64_t(1) << 32);
    r = neg ? -r : r;
    v = int(std::min<int64_t>(std::max<int64_t>(r, INT32_MIN), INT32_MAX));
    p = s;
    return true;
}

bool startsWith(const char* p, const char* end, const char* word)
{
    for (; *word; ++word, ++p)
        if (p == end || *p != *word)
            return false;
    return true;
}

// Reads `key` then up to n floats; keeps each finite one read into out[i].
// True when all n were read.
bool readKey(const char* line, const char* end, const char* key, float* out, int n)
{
    if (!startsWith(line, end, key))
        return false;
    const char* p = line + std::strlen(key);
    for (int i = 0; i < n; ++i)
    {
        float v;
        if (!io::scanFloat(p, end, v))
            return false;
        if (std::isfinite(v))
            out[i] = v;
    }
    return true;
}

void readLine(const char* line, const char* end, NoiseSet& s)
{
    // "mode %d"
    if (startsWith(line, end, "mode"))
    {
        const char* p = line + 4;
        int v;
        if (scanInt(p, end, v))
        {
            s.mode = v;
            return;
        }
    }
    float* singles[] = {&s.scale, &s.strength, &s.colorblend};
    const char* singleKeys[] = {"scale", "strength", "colorblend"};
    for (int k = 0; k < 3; ++k)
        if (readKey(line, end, singleKeys[k], singles[k], 1))
            return;
    vec3* triples[] = {&s.col0, &s.col1, &s.offset, &s.angle, &s.scl};
    const char* keys[] = {"col0", "col1", "offset", "angle", "scl"};
    for (int k = 0; k < 5; ++k)
    {
        float v[3] = {triples[k]->x, triples[k]->y, triples[k]->z};
        const bool all = readKey(line, end, keys[k], v, 3);
        *triples[k] = vec3(v[0], v[1], v[2]);
        if (all)
            return;
    }
    if (startsWith(line, end, "curve"))
    {
        s.curve.clear();
        const char* p = line + 5;
        float v;
        while (io::scanFloat(p, end, v))
            if (std::isfinite(v))
                s.curve.push_back(std::min(std::max(v, 0.0f), 1.0f));
    }
}

}  // namespace

bool noiseFromText(const std::string& text, NoiseSet& out, std::string& error)
{
    if (text.compare(0, 14, "daskolin noise") != 0)
    {
        error = "this is not a file of Daskolin noise settings";
        return false;
    }
    NoiseSet s;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end)
    {
        const char* eol = std::find(p, end, '\n');
        const char* stop = eol;
        if (stop > p && stop[-1] == '\r')
            --stop;
        readLine(p, stop, s);
        p = eol == end ? end : eol + 1;
    }
    s.mode = std::min(std::max(s.mode, 0), 1);
    out = std::move(s);
    return true;
}
