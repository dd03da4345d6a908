// MorvPaint from the polygroups or from the texture map.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "features/texmap_common.h"

namespace
{

// The colour of a polygroup id on a hue circle (strongest channel 0.9,
// weakest 0.25); the same id gives the same colour everywhere.
vec3 groupColor(int id)
{
    const uint32_t h = (uint32_t(id) + 1u) * 0x9E3779B1u;
    const uint32_t hue = (h >> 8) & 1023u;
    const float f = float(hue) / 1023.0f * 6.0f;
    const int s = int(f);
    const float r = f - float(s);
    switch (s)
    {
    case 0: return {0.9f, 0.25f + 0.65f * r, 0.25f};
    case 1: return {0.25f + 0.65f * (1 - r), 0.9f, 0.25f};
    case 2: return {0.25f, 0.9f, 0.25f + 0.65f * r};
    case 3: return {0.25f, 0.25f + 0.65f * (1 - r), 0.9f};
    case 4: return {0.25f + 0.65f * r, 0.25f, 0.9f};
    default: return {0.9f, 0.25f, 0.25f + 0.65f * (1 - r)};
    }
}

// After painting t's current level.
void painted(Scene& s, SubTool& t)
{
    ++t.changeCount;
    t.attrsChanged = 1;
    s.modified = 1;
}

}  // namespace

std::string Scene::groupsToPaint()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || t->mesh().faces.empty())
        return "error: the subtool has no polygons";
    Mesh& m = t->mesh();
    // Added entries are white, which is what a missing list shows: undo
    // brings back that white.
    m.ensureAttributes();
    pushSparse(sparseAll("MorvPaint From Polygroups"));
    // Ids counted up to 4096, as a list of the first ones met would hold.
    std::unordered_set<int> seen;
    int last = 0;
    bool any = false;
    vec3 col;
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const int id = m.groups[f] & ~kHiddenBit;
        if (!any || id != last)
        {
            if (seen.size() < 4096)
                seen.insert(id);
            col = groupColor(id);
            last = id;
            any = true;
        }
        const Face& q = m.faces[f];
        for (int k = 0; k < (q[3] >= 0 ? 4 : 3); ++k)
            m.colors[size_t(q[size_t(k)])] = col;
    }
    painted(*this, *t);
    char text[96];
    std::snprintf(text, sizeof text, "%zu polygroup(s) painted, each in a colour of its own", seen.size());
    return text;
}

std::string Scene::texToPaint()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return "error: no subtool";
    if (!hasTexMap(t->texMap))
        return "error: the subtool has no texture map";
    if (!uvHas())
        return "error: the subtool has no UV map";
    Mesh& m = t->mesh();
    m.ensureAttributes();
    pushUndoAll("MorvPaint From Texture");
    const TexMap& map = t->texMap;
    const size_t V = m.positions.size();
    std::vector<vec3> sum(V, vec3(0, 0, 0));
    std::vector<uint32_t> count(V, 0);
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        const Face& q = m.faces[f];
        const FaceUV& uv = m.uvs[f];
        const vec2 mid{(uv[0].x + uv[2].x) * 0.5f, (uv[0].y + uv[2].y) * 0.5f};
        for (int k = 0; k < (q[3] >= 0 ? 4 : 3); ++k)
        {
            const vec2 c = uv[size_t(k)];
            const vec3 s = texAt(map, c.x + 0.2f * (mid.x - c.x), c.y + 0.2f * (mid.y - c.y));
            const size_t p = size_t(q[size_t(k)]);
            sum[p] = sum[p] + s;
            ++count[p];
        }
    }
    size_t took = 0;
    for (size_t p = 0; p < V; ++p)
        if (count[p] > 0)
        {
            const float n = float(count[p]);
            m.colors[p] = vec3(sum[p].x / n, sum[p].y / n, sum[p].z / n);
            ++took;
        }
    painted(*this, *t);
    char text[96];
    std::snprintf(text, sizeof text, "%zu points took their colour from the texture map", took);
    return text;
}
