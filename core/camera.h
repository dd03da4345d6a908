// The orbit camera: circles `target` at `distance`, described by yaw, pitch
// and roll; perspective or orthographic.
#pragma once

#include "core/math.h"

struct Camera
{
    vec3 target;
    float yaw = 0;        // about world Y, radians
    float pitch = 0;      // elevation, kept in [-pi/2, pi/2] by turn()
    float roll = 0;       // image rotation about the view direction
    float distance = 5;   // eye to target
    float fov = 0.7f;     // vertical field of view, radians
    bool ortho = false;

    vec3 eyeDir() const;  // unit vector from target to eye
    vec3 eye() const;
    vec3 forward() const;
    vec3 up() const;
    vec3 right() const;
    float nearPlane() const;
    float farPlane() const;

    mat4 view() const;
    mat4 proj(float aspect) const;

    // Ray through pixel (px, py) of a w x h viewport; (0, 0) is the top left.
    Ray ray(float px, float py, float w, float h) const;
    // World point to pixel; false (px, py untouched) at or behind the eye plane.
    bool project(vec3 p, float w, float h, float& px, float& py) const;
    // Orbits about `axis` through the target by `angle` radians.
    void turn(vec3 axis, float angle);
};
