// The flat UV view: the active subtool laid out as its map, every polygon
// where the map puts it, and back.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "features/uv_common.h"

namespace
{

// One point per polygon corner in the plane through the box's centre facing
// +z, the unit square of the picture a square of the longest side L.
Mesh flatLayout(const Mesh& m, const std::string& name)
{
    vec3 lo, hi;
    m.bounds(lo, hi);
    const vec3 c = (lo + hi) * 0.5f;
    const float L = std::max(std::max(1e-6f, hi.z - lo.z), std::max(hi.y - lo.y, hi.x - lo.x));
    const bool colored = m.colors.size() == m.positions.size();
    const size_t F = m.faces.size();
    Mesh flat;
    flat.positions.reserve(4 * F);
    if (colored)
        flat.colors.reserve(4 * F);
    flat.faces.resize(F);
    for (size_t f = 0; f < F; ++f)
    {
        const Face& q = m.faces[f];
        const FaceUV& r = m.uvs[f];
        const int n = Mesh::cornerCount(q);
        Face out{{-1, -1, -1, -1}};
        vec2 e[4];
        for (int k = 0; k < n; ++k)
        {
            // A corner that is no number lies at 0.
            e[k] = r[size_t(k)];
            if (!std::isfinite(e[k].x))
                e[k].x = 0;
            if (!std::isfinite(e[k].y))
                e[k].y = 0;
            out[size_t(k)] = int(flat.positions.size());
            flat.positions.push_back({c.x - L / 2 + e[k].x * L, c.y - L / 2 + e[k].y * L, c.z});
            if (colored)
                flat.colors.push_back(m.colors[size_t(q[size_t(k)])]);
        }
        // Every flat polygon faces +z.
        if ((e[1].x - e[0].x) * (e[2].y - e[0].y) - (e[2].x - e[0].x) * (e[1].y - e[0].y) < 0)
            std::swap(out[1], out[size_t(n) - 1]);
        flat.faces[f] = out;
    }
    flat.groups = m.groups;
    flat.name = name;
    flat.ensureAttributes();
    flat.topologyChanged();
    return flat;
}

}  // namespace

std::string Scene::uvMorph(bool on)
{
    if (!activeTool())
        return "error: no subtool";
    if (!on)
    {
        if (uvMorphSaved && activeTool() == uvMorphTool)
        {
            uvMorphBack();
            return "the subtool is back in its own shape";
        }
        return "the subtool is not laid out flat";
    }
    uvMorphBack();
    SubTool* t = uvmap::withMap(*this);
    if (!t)
        return "error: the subtool has no UV map (Tool > UV Map > Create makes one)";
    Mesh flat = flatLayout(t->mesh(), t->name);
    uvMorphSaved = std::make_unique<SubTool>(*t);
    uvMorphTool = t;
    uvMorphSerial = undoSerial;
    const std::string name = t->name;
    t->setMesh(std::move(flat));
    t->name = name;
    return "the subtool is laid out flat as its UV map: Morph UV again brings its shape back";
}
