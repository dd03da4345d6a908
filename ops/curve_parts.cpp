// The six small insert parts, each built in its own local frame.
#include <cmath>

#include "core/prim.h"
#include "ops/curve.h"
#include "ops/ops.h"

namespace curve {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// A quarter turn about x that stands the primitive's +y axis along +z.
void rotateUp(Mesh& m)
{
    // This is a rotation and not a mirroring, so the faces keep their winding; (0, 1, 0) goes to
    // (0, 0, 1).
    for (vec3& p : m.positions)
        p = vec3(p.x, -p.z, p.y);
}

// The offset is added after scaling and so is not scaled itself.
void liftZ(Mesh& m, float scale, float offset)
{
    for (vec3& p : m.positions)
        p.z = p.z * scale + offset;
}

// Sweeps a closed tube around a rectangle of 2l by 1.5l and adds a straight bar across its middle.
// The centre line lies at height u, the tube's own radius, so the frame rests on z = 0.
Mesh buckle(float l)
{
    const float u = 0.13f * l;
    const vec3 c[4] = {{-l, -0.75f * l, u}, {l, -0.75f * l, u}, {l, 0.75f * l, u}, {-l, 0.75f * l, u}};
    std::vector<vec3> points;
    for (int i = 0; i < 4; ++i) {
        const vec3 a = c[i], b = c[(i + 1) % 4];
        // Two points per side, none at the corner itself, let the curve round the corners. For l =
        // 1 the bottom side gets x = -0.76 and 0.76.
        points.push_back(a + (b - a) * 0.12f);
        points.push_back(a + (b - a) * 0.88f);
    }
    Mesh out = tube(path(points, 0.8f * u, true, nullptr, 0), u, true, 1);
    // The bar ends inside the tubes of the two long sides, which hide its caps.
    const std::vector<vec3> bar = {vec3(0, -0.75f * l, u), vec3(0, 0.75f * l, u)};
    append(out, tube(path(bar, u, false, nullptr, 0), 0.8f * u, false, 1));
    return out;
}

// A stretched sphere is the head; strands 0 to 11 stand in a ring and spread from 0.26l to 0.6l,
// and strand 12 hangs straight down the middle.
Mesh tassel(float l)
{
    Mesh out = prim::sphere(0.42f * l, 10);
    for (vec3& p : out.positions)
        p.y *= 1.25f;
    for (int s = 0; s <= 12; ++s) {
        const float th = float(s) * kTwoPi / 12.0f;
        std::vector<vec3> points;
        for (int k = 0; k <= 4; ++k) {
            const float t = float(k) * 0.25f;
            const float rho = s < 12 ? 0.26f * l + 0.34f * l * t * t : 0.0f;
            // Varies the strand lengths in three waves round the ring: strand 1 (30 degrees) gets
            // 0.94, strand 3 (90 degrees) 1.06.
            const float f = s < 12 ? 1.0f - 0.06f * std::sin(3.0f * th) : 1.05f;
            points.push_back(vec3(rho * std::cos(th), -0.2f * l - t * 3.2f * l * f, rho * std::sin(th)));
        }
        append(out, tube(path(points, 0.25f * l, false, nullptr, 0), 0.11f * l, false, 0.55f));
    }
    return out;
}

}  // namespace

const char* insertNames()
{
    return "stud, spike, ring, buckle, plate, tassel";
}

bool insertPart(const std::string& name, float l, Mesh& out, bool* hangs)
{
    if (hangs)
        *hangs = false;
    if (!(l > 0) || !std::isfinite(l))
        return false;
    // Built aside and moved into out only at the end, so an unknown name leaves out as it was.
    Mesh m;
    if (name == "stud") {
        m = prim::sphere(l, 12);
        liftZ(m, 0.6f, 0.05f * l);
    } else if (name == "spike") {
        m = prim::cone(0.55f * l, 2.2f * l, 24, 8);
        rotateUp(m);
        liftZ(m, 1.0f, l);
    } else if (name == "ring") {
        m = prim::torus(0.8f * l, 0.16f * l, 32, 10);
        liftZ(m, 1.0f, 0.86f * l);
    } else if (name == "plate") {
        m = prim::cylinder(l, 0.24f * l, 32, 2);
        rotateUp(m);
        liftZ(m, 1.0f, 0.08f * l);
    } else if (name == "buckle") {
        m = buckle(l);
    } else if (name == "tassel") {
        m = tassel(l);
        if (hangs)
            *hangs = true;
    } else {
        return false;
    }
    m.groups.assign(m.faces.size(), 0);
    m.name = name;
    // Only the matched lower-case names get this far, so there is a first letter to raise: "stud"
    // becomes "Stud".
    m.name[0] = char(m.name[0] - 'a' + 'A');
    // The sign of the volume tells whether the faces wind inward, so the shapes above need not
    // agree on their winding.
    if (ops::signedVolume(m) < 0)
        ops::flip(m);
    else
        m.topologyChanged();
    out = std::move(m);
    return true;
}

}  // namespace curve
