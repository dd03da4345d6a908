// Topology repairs of the active subtool's current level: Merge Tris,
// Optimize Points Order, Delete By Symmetry, Equalize Surface Area, Unweld
// Group Border and Weld Points. Each builds a new mesh and installs it with
// Scene::replaceMesh as the subtool's only level, one undo step; a result of
// 0 means nothing changed.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "ops/weld.h"
#include "scene/level_adjacency.h"
#include "scene/scene.h"

namespace {

// A new mesh with the placement and name of the level it replaces.
Mesh startFrom(const Mesh& m)
{
    Mesh out;
    out.name = m.name;
    out.xf = m.xf;
    return out;
}

int install(Scene& scene, Mesh mesh, const char* label, int result)
{
    mesh.ensureAttributes();
    mesh.topologyChanged();
    scene.replaceMesh(std::move(mesh), label);
    return result;
}

// Renumbers the corners of `faces` in order of first use; `kept` receives
// the old index of each new point. Points already named in `newIndex` keep
// their number.
void renumber(std::vector<Face>& faces, std::vector<int>& newIndex, std::vector<int>& kept)
{
    for (Face& f : faces)
        for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k)
        {
            int& slot = newIndex[size_t(f[size_t(k)])];
            if (slot < 0)
            {
                slot = int(kept.size());
                kept.push_back(f[size_t(k)]);
            }
            f[size_t(k)] = slot;
        }
}

bool facesValid(const Mesh& m)
{
    const int V = int(m.positions.size());
    for (const Face& f : m.faces)
        for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k)
            if (f[size_t(k)] < 0 || f[size_t(k)] >= V)
                return false;
    return true;
}

uint64_t edgeKey(int a, int b)
{
    const uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return (uint64_t(lo) << 32) | hi;
}

// Appends the mean of `ids` (weights 1/n) as a new point of m.
int addMeanPoint(Mesh& m, const int* ids, int n)
{
    const float w = 1.0f / float(n);
    vec3 p(0, 0, 0), c(0, 0, 0);
    float k = 0, l = 0;
    const bool light = m.light.size() == m.positions.size();
    for (int i = 0; i < n; ++i)
    {
        p += m.positions[size_t(ids[i])] * w;
        c += m.colors[size_t(ids[i])] * w;
        k += m.mask[size_t(ids[i])] * w;
        if (light)
            l += m.light[size_t(ids[i])] * w;
    }
    m.positions.push_back(p);
    m.colors.push_back(c);
    m.mask.push_back(k);
    if (light)
        m.light.push_back(l);
    return int(m.positions.size()) - 1;
}

}  // namespace

int Scene::topoMergeTris()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    const long F = long(m.faces.size());
    if (F == 0 || !facesValid(m))
        return 0;
    Mesh own;
    const Mesh* adj = &withAdjacency(m, own);
    const bool words = m.groups.size() == m.faces.size();
    // The triangle holding the directed side a -> b: of several, the highest.
    auto holder = [&](int a, int b) {
        int best = -1;
        IdxSpan fs = adj->facesOf(a);
        for (const int* p = fs.begin; p != fs.end; ++p)
        {
            const Face& q = m.faces[size_t(*p)];
            if (q[3] >= 0 || *p <= best)
                continue;
            for (int k = 0; k < 3; ++k)
                if (q[size_t(k)] == a && q[size_t((k + 1) % 3)] == b)
                    best = *p;
        }
        return best;
    };
    std::vector<vec3> normal(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > 16384)
    for (long f = 0; f < F; ++f)
        if (m.faces[size_t(f)][3] < 0)
            normal[size_t(f)] = m.faceNormal(int(f));

    std::vector<uint8_t> taken(static_cast<size_t>(F), 0);
    std::vector<Face> faces;
    std::vector<int> groups;
    int pairs = 0;
    for (long j = 0; j < F; ++j)
    {
        const Face& tj = m.faces[size_t(j)];
        if (tj[3] >= 0 || taken[size_t(j)])
            continue;
        float best = 0.94f;
        int side = -1, partner = -1;
        for (int k = 0; k < 3; ++k)
        {
            const int mi = holder(tj[size_t((k + 1) % 3)], tj[size_t(k)]);
            if (mi < 0 || mi == int(j) || taken[size_t(mi)])
                continue;
            if (words && m.groups[size_t(mi)] != m.groups[size_t(j)])
                continue;
            const float d = dot(normal[size_t(mi)], normal[size_t(j)]);
            if (d > best)
            {
                best = d;
                side = k;
                partner = mi;
            }
        }
        if (partner < 0)
            continue;
        const int a = tj[size_t(side)], b = tj[size_t((side + 1) % 3)], c = tj[size_t((side + 2) % 3)];
        const Face& tm = m.faces[size_t(partner)];
        int p = -1;
        for (int k = 0; k < 3; ++k)
            if (tm[size_t(k)] != a && tm[size_t(k)] != b)
                p = tm[size_t(k)];
        if (p < 0)
            continue;
        taken[size_t(j)] = taken[size_t(partner)] = 1;
        faces.push_back({a, p, b, c});
        groups.push_back(words ? m.groups[size_t(j)] : 1);
        ++pairs;
    }
    if (pairs == 0)
        return 0;
    faces.reserve(faces.size() + size_t(F) - 2 * size_t(pairs));
    for (long f = 0; f < F; ++f)
        if (!taken[size_t(f)])
        {
            faces.push_back(m.faces[size_t(f)]);
            groups.push_back(words ? m.groups[size_t(f)] : 1);
        }
    Mesh out = startFrom(m);
    std::vector<int> all(m.positions.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    ops::pickPoints(m, all, out);
    out.faces.swap(faces);
    out.groups.swap(groups);
    return install(*this, std::move(out), "Merge Tris", pairs);
}

int Scene::topoOptimizeOrder()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    if (m.faces.empty() || !facesValid(m))
        return 0;
    const size_t V = m.positions.size();
    std::vector<int> newIndex(V, -1), kept;
    kept.reserve(V);
    std::vector<Face> faces = m.faces;
    renumber(faces, newIndex, kept);
    int moved = 0;
    for (size_t n = 0; n < kept.size(); ++n)
        moved += kept[n] != int(n);
    const int removed = int(V - kept.size());
    if (moved == 0 && removed == 0)
        return 0;
    Mesh out = startFrom(m);
    ops::pickPoints(m, kept, out);
    out.faces.swap(faces);
    out.groups = m.groups;
    return install(*this, std::move(out), "Optimize Points Order", moved + removed);
}

int Scene::topoDeleteSide(int axis)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || axis < 0 || axis > 2)
        return 0;
    const Mesh& m = t->mesh();
    const long F = long(m.faces.size());
    if (F == 0 || !facesValid(m))
        return 0;
    const bool words = m.groups.size() == m.faces.size();
    std::vector<Face> faces;
    std::vector<int> groups;
    faces.reserve(size_t(F));
    groups.reserve(size_t(F));
    for (long f = 0; f < F; ++f)
        if (!(m.faceCenter(int(f))[axis] < -1e-6f))
        {
            faces.push_back(m.faces[size_t(f)]);
            groups.push_back(words ? m.groups[size_t(f)] : 1);
        }
    const int deleted = int(F - long(faces.size()));
    if (deleted == 0 || faces.empty())
        return 0;
    std::vector<int> newIndex(m.positions.size(), -1), kept;
    renumber(faces, newIndex, kept);
    Mesh out = startFrom(m);
    ops::pickPoints(m, kept, out);
    out.faces.swap(faces);
    out.groups.swap(groups);
    return install(*this, std::move(out), "Delete By Symmetry", deleted);
}

int Scene::topoEqualize()
{
    SubTool* t = activeTool();
    if (!t || t->levels.size() != 1 || !t->hasLevel())
        return 0;
    const Mesh& level = t->mesh();
    if (level.faces.empty() || !facesValid(level))
        return 0;
    Mesh w = startFrom(level);
    w.positions = level.positions;
    w.colors = level.colors;
    w.mask = level.mask;
    w.light = level.light;
    w.faces = level.faces;
    w.groups = level.groups;
    w.ensureAttributes();
    const int64_t V0 = int64_t(w.positions.size());

    std::vector<float> sides;
    sides.reserve(w.faces.size() * 4);
    for (const Face& f : w.faces)
        for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k)
            sides.push_back(length(w.positions[size_t(f[size_t((k + 1) % n)])] - w.positions[size_t(f[size_t(k)])]));
    const size_t mid = sides.size() / 2;
    std::nth_element(sides.begin(), sides.begin() + std::ptrdiff_t(mid), sides.end());
    const float limit = 1.6f * sides[mid];
    const float t2 = limit * limit;
    std::vector<float>().swap(sides);

    std::unordered_map<uint64_t, int> split;
    for (int iteration = 0; iteration < 6; ++iteration)
    {
        split.clear();
        split.reserve(w.faces.size());
        std::vector<uint64_t> order;
        for (const Face& f : w.faces)
            for (int k = 0, n = Mesh::cornerCount(f); k < n; ++k)
            {
                const int a = f[size_t(k)], b = f[size_t((k + 1) % n)];
                const vec3 d = w.positions[size_t(b)] - w.positions[size_t(a)];
                if (dot(d, d) > t2 && split.emplace(edgeKey(a, b), -1).second)
                    order.push_back(edgeKey(a, b));
            }
        if (order.empty())
            break;
        if (int64_t(w.positions.size()) - V0 + int64_t(order.size()) > equalizeMaxAdded)
            break;
        for (uint64_t key : order)
        {
            const int ends[2] = {int(key >> 32), int(key & 0xffffffffu)};
            split[key] = addMeanPoint(w, ends, 2);
        }
        std::vector<Face> faces;
        std::vector<int> groups;
        faces.reserve(w.faces.size() * 2);
        groups.reserve(w.faces.size() * 2);
        for (size_t fi = 0; fi < w.faces.size(); ++fi)
        {
            const Face c = w.faces[fi];
            const int g = w.groups[fi];
            const int n = Mesh::cornerCount(c);
            int mp[4] = {-1, -1, -1, -1}, k = 0;
            for (int i = 0; i < n; ++i)
            {
                auto it = split.find(edgeKey(c[size_t(i)], c[size_t((i + 1) % n)]));
                if (it != split.end())
                {
                    mp[i] = it->second;
                    ++k;
                }
            }
            auto put = [&](Face f) {
                faces.push_back(f);
                groups.push_back(g);
            };
            if (k == 0)
                put(c);
            else if (n == 4 && k == 2 && mp[0] >= 0 && mp[2] >= 0)
            {
                put({c[0], mp[0], mp[2], c[3]});
                put({mp[0], c[1], c[2], mp[2]});
            }
            else if (n == 4 && k == 2 && mp[1] >= 0 && mp[3] >= 0)
            {
                put({c[0], c[1], mp[1], mp[3]});
                put({mp[3], mp[1], c[2], c[3]});
            }
            else if (n == 4 && k == 4)
            {
                const int C = addMeanPoint(w, c.data(), 4);
                put({c[0], mp[0], C, mp[3]});
                put({c[1], mp[1], C, mp[0]});
                put({c[2], mp[2], C, mp[1]});
                put({c[3], mp[3], C, mp[2]});
            }
            else if (n == 3 && k == 3)
            {
                put({c[0], mp[0], mp[2], -1});
                put({mp[0], c[1], mp[1], -1});
                put({mp[2], mp[1], c[2], -1});
                put({mp[0], mp[1], mp[2], -1});
            }
            else
            {
                // The ring of corners and split points from the first split
                // point on, fanned into triangles.
                int ring[8], len = 0, first = -1;
                for (int i = 0; i < n; ++i)
                {
                    ring[len++] = c[size_t(i)];
                    if (mp[i] >= 0)
                    {
                        if (first < 0)
                            first = len;
                        ring[len++] = mp[i];
                    }
                }
                std::rotate(ring, ring + first, ring + len);
                for (int i = 2; i < len; ++i)
                    put({ring[0], ring[i - 1], ring[i], -1});
            }
        }
        w.faces.swap(faces);
        w.groups.swap(groups);
    }
    const int added = int(int64_t(w.positions.size()) - V0);
    if (added == 0)
        return 0;
    w.creases.clear();
    w.uvs.clear();
    return install(*this, std::move(w), "Equalize Surface Area", added);
}

int Scene::topoUnweldGroups()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    if (m.groups.size() != m.faces.size() || m.faces.empty() || !facesValid(m))
        return 0;
    const size_t V = m.positions.size();
    // The first group to use a point keeps its own number for it; other
    // groups get copies, found through the table.
    std::vector<int> claimGroup(V, -1), claimIndex(V, -1), kept;
    std::unordered_map<uint64_t, int> copies;
    std::vector<Face> faces = m.faces;
    int added = 0;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        const int g = m.groups[f] & kGroupMask;
        Face& c = faces[f];
        for (int k = 0, n = Mesh::cornerCount(c); k < n; ++k)
        {
            const int p = c[size_t(k)];
            if (claimGroup[size_t(p)] == g)
            {
                c[size_t(k)] = claimIndex[size_t(p)];
                continue;
            }
            if (claimGroup[size_t(p)] < 0)
            {
                claimGroup[size_t(p)] = g;
                claimIndex[size_t(p)] = int(kept.size());
                c[size_t(k)] = int(kept.size());
                kept.push_back(p);
                continue;
            }
            auto it = copies.emplace((uint64_t(uint32_t(p)) << 32) | uint32_t(g), int(kept.size()));
            if (it.second)
            {
                kept.push_back(p);
                ++added;
            }
            c[size_t(k)] = it.first->second;
        }
    }
    if (added == 0)
        return 0;
    Mesh out = startFrom(m);
    ops::pickPoints(m, kept, out);
    out.faces.swap(faces);
    out.groups = m.groups;
    return install(*this, std::move(out), "Unweld Group Border", added);
}

int Scene::topoWeld(float tolerance)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(tolerance) || tolerance < 0)
        return 0;
    const Mesh& m = t->mesh();
    if (m.positions.empty() || !facesValid(m))
        return 0;
    std::vector<int> newIndex, kept;
    const int64_t joined = ops::weldMap(m.positions, ops::weldScale(m, double(tolerance)), newIndex, kept);
    if (joined == 0)
        return 0;
    Mesh out = ops::weldApply(m, newIndex, kept);
    if (out.faces.empty())
        return 0;
    return install(*this, std::move(out), "Weld Points", int(joined));
}
