// Small strands subtools for the groom tests: straight tubes standing on
// given roots, laid out as Accept lays them (strand after strand, ring after
// ring, then the tip point).
#pragma once

#include <cmath>
#include <vector>

#include "features/groom.h"
#include "scene/scene.h"

namespace groomtest
{
struct Layout
{
    int rings = 5;
    int sides = 3;
    int tip = 1;
    float segment = 0.1f;  // ring spacing
    float width = 0.01f;   // tube radius
    vec3 dir{0, 1, 0};     // the way every strand stands
};

// Tubes of `lay` standing on `roots`, with faces, colours and the layout.
inline SubTool strandsTool(const std::vector<vec3>& roots, const Layout& lay = {})
{
    Mesh m;
    const vec3 d = normalize(lay.dir);
    const vec3 side = normalize(std::fabs(d.y) < 0.9f ? cross(d, vec3(0, 1, 0)) : cross(d, vec3(1, 0, 0)));
    const vec3 other = cross(d, side);
    const int Q = lay.rings * lay.sides + lay.tip;
    for (size_t s = 0; s < roots.size(); ++s) {
        const int base = int(s) * Q;
        for (int j = 0; j < lay.rings; ++j)
            for (int k = 0; k < lay.sides; ++k) {
                const float a = 2 * kPi * float(k) / float(lay.sides);
                m.positions.push_back(roots[s] + d * (lay.segment * float(j)) +
                                      (side * std::cos(a) + other * std::sin(a)) * lay.width);
            }
        if (lay.tip) m.positions.push_back(roots[s] + d * (lay.segment * float(lay.rings)));
        for (int j = 0; j + 1 < lay.rings; ++j)
            for (int k = 0; k < lay.sides; ++k) {
                const int k1 = (k + 1) % lay.sides;
                m.faces.push_back({base + j * lay.sides + k, base + j * lay.sides + k1,
                                   base + (j + 1) * lay.sides + k1, base + (j + 1) * lay.sides + k});
            }
        if (lay.tip)
            for (int k = 0; k < lay.sides; ++k) {
                const int last = (lay.rings - 1) * lay.sides;
                m.faces.push_back({base + last + k, base + last + (k + 1) % lay.sides, base + Q - 1, -1});
            }
    }
    m.ensureAttributes();
    m.topologyChanged();
    m.computeNormals();
    m.buildBVH();
    SubTool t;
    t.levels.push_back(std::move(m));
    t.fixLevelLists();
    t.groom.rings = lay.rings;
    t.groom.sides = lay.sides;
    t.groom.tip = lay.tip;
    t.groom.strands = uint32_t(roots.size());
    for (const vec3& r : roots)
        for (int j = 0; j < lay.rings; ++j) t.groom.rest.push_back(r + d * (lay.segment * float(j)));
    return t;
}

// A scene whose only subtool is that strands subtool.
inline void load(Scene& scene, const std::vector<vec3>& roots, const Layout& lay = {})
{
    SubTool t = strandsTool(roots, lay);
    scene.reset(t.levels[0]);
    SubTool& made = *scene.tools[0];
    made.groom = t.groom;
}

// The ring centres of strand s of the active subtool.
inline std::vector<vec3> spine(const Scene& scene, size_t s)
{
    const SubTool& t = *scene.activeTool();
    const vec3* first = t.mesh().positions.data() + s * groom::strandPoints(t.groom);
    std::vector<vec3> c;
    for (int j = 0; j < t.groom.rings; ++j) c.push_back(groom::ringCentre(first, t.groom.sides, j));
    return c;
}

// A row of n roots along x, spaced `gap` apart, centred on x = `middle`.
inline std::vector<vec3> row(int n, float gap, float middle = 0)
{
    std::vector<vec3> r;
    for (int i = 0; i < n; ++i) r.push_back(vec3(middle + (float(i) - float(n - 1) / 2) * gap, 0, 0));
    return r;
}
}  // namespace groomtest
