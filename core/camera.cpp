/*
 * Turns an orbit position (target, yaw, pitch, roll and distance) into view and projection
 * matrices, and maps between pixels and world points. eye() and the base frame derive from the
 * angles on each call, so nothing is cached and a changed field takes effect at once. ray() and
 * project() go through the same proj() * view() product, one inverted, so picking and drawing
 * agree. turn() works the other way, rotating the directions and reading the angles back from
 * them.
 */
#include "core/camera.h"

#include <algorithm>

namespace {

// Base right and up of a yaw/pitch frame, before roll.
void baseFrame(float yaw, float pitch, vec3& r0, vec3& u0)
{
    float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    vec3 f(-sy * cp, -sp, -cy * cp);
    // The product is (cy * cp, 0, -sy * cp), which vanishes looking straight up or down. The
    // fallback (cy, 0, -sy) is its unit limit there, so the frame does not jump at the poles.
    vec3 r = cross(f, vec3(0, 1, 0));
    if (length(r) > 1e-6f)
        r0 = r / length(r);
    else
        r0 = vec3(cy, 0, -sy);
    u0 = cross(r0, f);
}

}  // namespace

vec3 Camera::eyeDir() const
{
    float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    return {sy * cp, sp, cy * cp};
}

vec3 Camera::eye() const { return target + eyeDir() * distance; }

vec3 Camera::forward() const { return -eyeDir(); }

vec3 Camera::up() const
{
    vec3 r0, u0;
    baseFrame(yaw, pitch, r0, u0);
    if (roll == 0)
        return u0;
    return u0 * std::cos(roll) - r0 * std::sin(roll);
}

vec3 Camera::right() const
{
    vec3 r0, u0;
    baseFrame(yaw, pitch, r0, u0);
    if (roll == 0)
        return r0;
    return r0 * std::cos(roll) + u0 * std::sin(roll);
}

float Camera::nearPlane() const { return std::max(0.0001f, 0.01f * distance); }

float Camera::farPlane() const { return 50.0f * distance + 10.0f; }

mat4 Camera::view() const
{
    vec3 e = eye();
    vec3 f = normalize(target - e);
    vec3 s = normalize(cross(f, up()));
    vec3 u = cross(s, f);
    mat4 v;
    // Rows (S, -S.e), (U, -U.e), (-F, F.e), (0, 0, 0, 1), stored column-major.
    v.m[0] = s.x;  v.m[4] = s.y;  v.m[8] = s.z;   v.m[12] = -dot(s, e);
    v.m[1] = u.x;  v.m[5] = u.y;  v.m[9] = u.z;   v.m[13] = -dot(u, e);
    v.m[2] = -f.x; v.m[6] = -f.y; v.m[10] = -f.z; v.m[14] = dot(f, e);
    v.m[3] = 0;    v.m[7] = 0;    v.m[11] = 0;    v.m[15] = 1;
    return v;
}

mat4 Camera::proj(float a) const
{
    float t = std::tan(fov * 0.5f);
    float n = nearPlane(), f = farPlane();
    mat4 p;
    for (float& x : p.m)
        x = 0;
    if (ortho)
    {
        // distance * t is the half height seen at the target's depth, so switching projection
        // keeps the target's size.
        p.m[0] = 1.0f / (a * distance * t);
        p.m[5] = 1.0f / (distance * t);
        p.m[10] = -2.0f / (f - n);
        p.m[14] = -(f + n) / (f - n);
        p.m[15] = 1;
    }
    else
    {
        p.m[0] = 1.0f / (t * a);
        p.m[5] = 1.0f / t;
        p.m[10] = (n + f) / (n - f);
        p.m[11] = -1;
        p.m[14] = 2.0f * f * n / (n - f);
    }
    return p;
}

Ray Camera::ray(float px, float py, float w, float h) const
{
    float x = 2.0f * px / w - 1.0f;
    float y = 1.0f - 2.0f * py / h;
    mat4 inv = (proj(w / h) * view()).inverse();
    vec4 a = inv * vec4{x, y, -1, 1};
    vec4 b = inv * vec4{x, y, 1, 1};
    vec3 nearP(a.x / a.w, a.y / a.w, a.z / a.w);
    vec3 farP(b.x / b.w, b.y / b.w, b.z / b.w);
    return {nearP, normalize(farP - nearP)};
}

bool Camera::project(vec3 p, float w, float h, float& px, float& py) const
{
    vec4 c = (proj(w / h) * view()) * vec4{p.x, p.y, p.z, 1};
    // Written as a negated test so that a NaN w is refused as well.
    if (!(c.w > 1e-6f))
        return false;
    px = (c.x / c.w * 0.5f + 0.5f) * w;
    py = (1.0f - (c.y / c.w * 0.5f + 0.5f)) * h;
    return true;
}

void Camera::turn(vec3 axis, float angle)
{
    vec3 k = normalize(axis);
    float c = std::cos(angle), s = std::sin(angle);
    vec3 e = rotateAbout(eyeDir(), k, c, s);
    vec3 u = rotateAbout(up(), k, c, s);
    // Rounding can push e.y just past 1, where asin would return NaN.
    pitch = std::asin(std::clamp(e.y, -1.0f, 1.0f));
    yaw = std::atan2(e.x, e.z);
    vec3 r0, u0;
    baseFrame(yaw, pitch, r0, u0);
    // up() is u0 * cos(roll) - r0 * sin(roll), so these two dot products recover the sine and
    // cosine of the new roll.
    roll = std::atan2(-dot(u, r0), dot(u, u0));
    if (std::fabs(roll) < 1e-6f)
        roll = 0;
}
