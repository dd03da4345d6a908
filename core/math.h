// Small value types shared by every layer: vectors, matrices, the symmetry
// mapping of one stroke copy and rays.
//
// World: right-handed, Y up. Angles in radians. Matrices are column-major and
// act on column vectors, so (A * B) p = A (B p).
#pragma once

#include <cmath>
#include <cstdint>

struct vec2
{
    float x = 0, y = 0;

    vec2() = default;
    constexpr vec2(float x_, float y_) : x(x_), y(y_) {}

    vec2 operator+(vec2 o) const { return {x + o.x, y + o.y}; }
    vec2 operator-(vec2 o) const { return {x - o.x, y - o.y}; }
    vec2 operator*(float s) const { return {x * s, y * s}; }
    bool operator==(vec2 o) const { return x == o.x && y == o.y; }
    bool operator!=(vec2 o) const { return !(*this == o); }
};

struct vec3
{
    float x = 0, y = 0, z = 0;

    vec3() = default;
    constexpr vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    vec3 operator+(vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    vec3 operator-(vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    vec3 operator-() const { return {-x, -y, -z}; }
    vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    vec3& operator+=(vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    vec3& operator-=(vec3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(vec3 o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(vec3 o) const { return !(*this == o); }
};

inline vec3 operator*(float s, vec3 v) { return v * s; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length2(vec3 a) { return dot(a, a); }

// The low 21 bits of v moved to every third bit, for Morton codes.
inline uint64_t spread3(uint64_t v)
{
    v &= 0x1fffff;
    v = (v | v << 32) & 0x1f00000000ffffull;
    v = (v | v << 16) & 0x1f0000ff0000ffull;
    v = (v | v << 8) & 0x100f00f00f00f00full;
    v = (v | v << 4) & 0x10c30c30c30c30c3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}
inline float length(vec3 a) { return std::sqrt(dot(a, a)); }
// std::fmin and std::fmax as the library computes them on this processor
// (the smaller or larger value, the second of two equal ones, the one that is
// a number when the other is not), without the call.
inline float minOf(float a, float b) { return a < b ? a : (b != b ? a : b); }
inline float maxOf(float a, float b) { return a > b ? a : (b != b ? a : b); }
inline vec3 vmin(vec3 a, vec3 b) { return {minOf(a.x, b.x), minOf(a.y, b.y), minOf(a.z, b.z)}; }
inline vec3 vmax(vec3 a, vec3 b) { return {maxOf(a.x, b.x), maxOf(a.y, b.y), maxOf(a.z, b.z)}; }
// Widens the box [lo, hi] to hold p.
inline void growBox(vec3& lo, vec3& hi, vec3 p)
{
    // As std::min / std::max: a NaN coordinate of p leaves the box as it is.
    lo.x = p.x < lo.x ? p.x : lo.x;
    lo.y = p.y < lo.y ? p.y : lo.y;
    lo.z = p.z < lo.z ? p.z : lo.z;
    hi.x = hi.x < p.x ? p.x : hi.x;
    hi.y = hi.y < p.y ? p.y : hi.y;
    hi.z = hi.z < p.z ? p.z : hi.z;
}
inline bool isFinite(vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
// v turned right-handedly about the unit axis k by the angle with cosine c
// and sine s.
inline vec3 rotateAbout(vec3 v, vec3 k, float c, float s)
{
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1.0f - c));
}

// The common normalisation: a / |a|, or (0, 0, 1) when |a| <= 1e-20 (or is
// not finite).
inline vec3 normalize(vec3 a)
{
    float len = length(a);
    if (!(len > 1e-20f) || !std::isfinite(len))
        return {0, 0, 1};
    return a / len;
}

// Normalisation with a chosen fallback for short vectors.
inline vec3 normalizeOr(vec3 a, vec3 fallback, float minLen = 1e-20f)
{
    float len = length(a);
    if (!(len > minLen) || !std::isfinite(len))
        return fallback;
    return a / len;
}

struct vec4
{
    float x = 0, y = 0, z = 0, w = 0;
};

// 4x4 matrix, column-major: element index = column * 4 + row; translation in
// elements 12..14. Default: identity.
struct mat4
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Rotation by `angle` radians about `axis` through the origin (right-hand
    // rule). The axis is normalised; a zero axis becomes +Z.
    static mat4 rotate(vec3 axis, float angle);
    static mat4 translate(vec3 t);
    static mat4 scale(vec3 s);

    // General inverse; identity when |det| < 1e-30.
    mat4 inverse() const;
    mat4 operator*(const mat4& other) const;

    vec4 operator*(vec4 v) const;
    vec3 transformPoint(vec3 p) const;  // w = 1, no division
    vec3 transformDir(vec3 d) const;    // w = 0

    bool operator==(const mat4& o) const;
    bool operator!=(const mat4& o) const { return !(*this == o); }
};

// The symmetry mapping of one stroke copy: p -> center + m (p - center).
// `m` is 3x3, stored row by row.
struct SymXf
{
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    vec3 center;
    int index = 0;      // position in the stroke's list of copies; 0 = the stroke
    float sign = 1.0f;  // -1 for a copy mirrored an odd number of times

    vec3 pt(vec3 p) const
    {
        vec3 d = p - center;
        return {m[0] * d.x + m[1] * d.y + m[2] * d.z + center.x,
                m[3] * d.x + m[4] * d.y + m[5] * d.z + center.y,
                m[6] * d.x + m[7] * d.y + m[8] * d.z + center.z};
    }
    vec3 dir(vec3 d) const
    {
        return {m[0] * d.x + m[1] * d.y + m[2] * d.z,
                m[3] * d.x + m[4] * d.y + m[5] * d.z,
                m[6] * d.x + m[7] * d.y + m[8] * d.z};
    }
    // Inverse of dir() for the orthonormal m of mirrors and rotations.
    vec3 dirInverse(vec3 d) const
    {
        return {m[0] * d.x + m[3] * d.y + m[6] * d.z,
                m[1] * d.x + m[4] * d.y + m[7] * d.z,
                m[2] * d.x + m[5] * d.y + m[8] * d.z};
    }
};

struct Ray
{
    vec3 origin;
    vec3 dir;
};

constexpr float kPi = 3.14159265358979323846f;
