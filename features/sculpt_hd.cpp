// Sculpt HD: the faces round a point divided flat, pass by pass, until their
// sides are 2^L times shorter than the model's typical side; the faces next
// to the region split along the divided sides, so the surface stays closed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "features/contact_hd.h"
#include "scene/mask_common.h"
#include "scene/scene.h"
#include "scene/undo.h"

int hd::addLevel(SubTool& t)
{
    if (t.levels.size() != 1) return -1;
    t.hdLevels = std::min(std::max(t.hdLevels, 0) + 1, kMaxLevels);
    return t.hdLevels;
}

namespace
{

// Undirected sides keyed by one 64-bit number (the smaller point in the
// upper 32 bits), each with the point made at its middle; open addressing.
struct SideMap
{
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    std::vector<uint64_t> keys;
    std::vector<int32_t> points;
    size_t slotMask = 0;
    size_t count = 0;

    static uint64_t key(int a, int b)
    {
        const uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
        return uint64_t(lo) << 32 | hi;
    }
    static size_t slot(uint64_t k)
    {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        return size_t(k);
    }
    // Empty, with room for about `most` sides before it grows.
    void reset(size_t most)
    {
        size_t cap = 64;
        while (cap < most * 2) cap <<= 1;
        keys.assign(cap, kEmpty);
        points.resize(cap);
        slotMask = cap - 1;
        count = 0;
    }
    // Twice the room, every side kept.
    void grow()
    {
        std::vector<uint64_t> oldKeys;
        std::vector<int32_t> oldPoints;
        oldKeys.swap(keys);
        oldPoints.swap(points);
        reset(oldKeys.size());
        for (size_t j = 0; j < oldKeys.size(); ++j) {
            if (oldKeys[j] == kEmpty) continue;
            size_t i = slot(oldKeys[j]) & slotMask;
            while (keys[i] != kEmpty) i = (i + 1) & slotMask;
            keys[i] = oldKeys[j];
            points[i] = oldPoints[j];
            ++count;
        }
    }
    // The point of side k, or `made` stored for it when the side is new.
    int32_t add(uint64_t k, int32_t made, bool& added)
    {
        if (2 * (count + 1) > keys.size()) grow();
        for (size_t i = slot(k) & slotMask;; i = (i + 1) & slotMask) {
            if (keys[i] == k) {
                added = false;
                return points[i];
            }
            if (keys[i] == kEmpty) {
                keys[i] = k;
                points[i] = made;
                ++count;
                added = true;
                return made;
            }
        }
    }
    int32_t find(uint64_t k) const
    {
        for (size_t i = slot(k) & slotMask;; i = (i + 1) & slotMask) {
            if (keys[i] == k) return points[i];
            if (keys[i] == kEmpty) return -1;
        }
    }
};

// The points, their colours, mask and light, and the faces with their
// group words and region distances.
struct Work
{
    Mesh mesh;
    bool light = false;  // the mesh carries one light value per point
    std::vector<float> dist;

    // A new point, the mean of the listed points; its index.
    int32_t mean(const int* ids, int n)
    {
        Mesh& m = mesh;
        const float w = 1.0f / float(n);
        vec3 p, c;
        float k = 0, l = 0;
        for (int i = 0; i < n; ++i) {
            const size_t v = size_t(ids[i]);
            p += m.positions[v];
            c += m.colors[v];
            k += m.mask[v];
            if (light) l += m.light[v];
        }
        m.positions.push_back(p * w);
        m.colors.push_back(c * w);
        m.mask.push_back(k * w);
        if (light) m.light.push_back(l * w);
        return int32_t(m.positions.size() - 1);
    }
};

// How many faces a face of `corners` corners becomes when the sides in
// `bits` are divided.
uint64_t piecesOf(int corners, unsigned bits)
{
    if (bits == 0) return 1;
    if (corners == 4 && (bits == 15 || bits == 5 || bits == 10)) return bits == 15 ? 4 : 2;
    if (corners == 3 && bits == 7) return 4;
    int ring = corners;
    for (int k = 0; k < corners; ++k) ring += int(bits >> k & 1);
    return uint64_t(ring - 2);
}

struct Out
{
    std::vector<Face> faces;
    std::vector<int> groups;
    std::vector<float> dist;

    void add(Face f, int group, float d)
    {
        faces.push_back(f);
        groups.push_back(group);
        dist.push_back(d);
    }
};

// Face f divided along the sides in `bits` (m[k]: the point on side k).
void divideFace(Work& w, const Face& c, unsigned bits, const int32_t m[4], int group, float d, Out& out)
{
    const int n = Mesh::cornerCount(c);
    if (n == 4 && bits == 15) {
        const int32_t mid = w.mean(c.data(), 4);
        for (int k = 0; k < 4; ++k) out.add({c[size_t(k)], m[k], mid, m[(k + 3) & 3]}, group, d);
        return;
    }
    if (n == 3 && bits == 7) {
        out.add({c[0], m[0], m[2], -1}, group, d);
        out.add({m[0], c[1], m[1], -1}, group, d);
        out.add({m[2], m[1], c[2], -1}, group, d);
        out.add({m[0], m[1], m[2], -1}, group, d);
        return;
    }
    if (n == 4 && bits == 5) {
        out.add({c[0], m[0], m[2], c[3]}, group, d);
        out.add({m[0], c[1], c[2], m[2]}, group, d);
        return;
    }
    if (n == 4 && bits == 10) {
        out.add({c[0], c[1], m[1], m[3]}, group, d);
        out.add({m[3], m[1], c[2], c[3]}, group, d);
        return;
    }
    // The ring of corners and new points, from the first new point, as a fan.
    int32_t ring[8];
    int len = 0, first = -1;
    for (int k = 0; k < n; ++k) {
        ring[len++] = c[size_t(k)];
        if (bits >> k & 1) {
            if (first < 0) first = len;
            ring[len++] = m[k];
        }
    }
    std::rotate(ring, ring + first, ring + len);
    for (int i = 2; i < len; ++i) out.add({ring[0], ring[i - 1], ring[i], -1}, group, d);
}

// One division pass over the faces in the region (distance at most v) whose
// sides are longer than t; false when nothing was longer or the level would
// pass `most` faces (then `over` is set).
bool dividePass(Work& w, float v, float t, uint64_t most, bool& over)
{
    Mesh& m = w.mesh;
    const size_t F = m.faces.size();
    const size_t V = m.positions.size();
    const float t2 = t * t;
    auto longSide = [&](int a, int b) {
        return length2(m.positions[size_t(b)] - m.positions[size_t(a)]) > t2;
    };
    size_t inside = 0;
    for (size_t f = 0; f < F; ++f) inside += w.dist[f] <= v ? 1 : 0;
    // No face becomes more than five. Past that bound, a region face with
    // every side long becomes four: the level passes `most` at least by
    // those, known before any side is kept.
    if (5 * uint64_t(F) > most) {
        uint64_t least = F;
        for (size_t f = 0; f < F; ++f) {
            if (!(w.dist[f] <= v)) continue;
            const Face& c = m.faces[f];
            const int n = Mesh::cornerCount(c);
            bool all = true;
            for (int k = 0; k < n && all; ++k) all = longSide(c[size_t(k)], c[size_t((k + 1) % n)]);
            least += all ? 3 : 0;
        }
        if (least > most) {
            over = true;
            return false;
        }
    }

    SideMap sides;
    sides.reset(inside * 2);
    std::vector<uint8_t> touched(V, 0);
    std::vector<std::pair<int32_t, int32_t>> ends;
    ends.reserve(inside * 2);
    for (size_t f = 0; f < F; ++f) {
        if (!(w.dist[f] <= v)) continue;
        const Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        for (int k = 0; k < n; ++k) {
            const int a = c[size_t(k)], b = c[size_t((k + 1) % n)];
            if (!longSide(a, b)) continue;
            bool added;
            sides.add(SideMap::key(a, b), int32_t(V + ends.size()), added);
            if (!added) continue;
            ends.push_back({a, b});
            touched[size_t(a)] = touched[size_t(b)] = 1;
        }
    }
    if (ends.empty()) return false;

    // Which sides of each face are divided, and how many faces result.
    std::vector<uint8_t> bits(F, 0);
    uint64_t total = 0;
    for (size_t f = 0; f < F; ++f) {
        const Face& c = m.faces[f];
        const int n = Mesh::cornerCount(c);
        unsigned b = 0;
        for (int k = 0; k < n; ++k) {
            const int p = c[size_t(k)], q = c[size_t((k + 1) % n)];
            if (touched[size_t(p)] && touched[size_t(q)] && sides.find(SideMap::key(p, q)) >= 0) b |= 1u << k;
        }
        bits[f] = uint8_t(b);
        total += piecesOf(n, b);
    }
    if (total > most) {
        over = true;
        return false;
    }

    m.positions.reserve(V + ends.size() + F);
    m.colors.reserve(m.positions.capacity());
    m.mask.reserve(m.positions.capacity());
    if (w.light) m.light.reserve(m.positions.capacity());
    for (const auto& e : ends) {
        const int ab[2] = {e.first, e.second};
        w.mean(ab, 2);
    }

    Out out;
    out.faces.reserve(total);
    out.groups.reserve(total);
    out.dist.reserve(total);
    for (size_t f = 0; f < F; ++f) {
        const Face& c = m.faces[f];
        if (bits[f] == 0) {
            out.add(c, m.groups[f], w.dist[f]);
            continue;
        }
        const int n = Mesh::cornerCount(c);
        int32_t mid[4] = {-1, -1, -1, -1};
        for (int k = 0; k < n; ++k)
            if (bits[f] >> k & 1) mid[k] = sides.find(SideMap::key(c[size_t(k)], c[size_t((k + 1) % n)]));
        divideFace(w, c, bits[f], mid, m.groups[f], w.dist[f], out);
    }
    m.faces.swap(out.faces);
    m.groups.swap(out.groups);
    w.dist.swap(out.dist);
    return true;
}

// The n-th smallest of `values` (0-based), which it reorders.
float nthSmallest(std::vector<float>& values, size_t n)
{
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(n), values.end());
    return values[n];
}

}  // namespace

int Scene::sculptHD(vec3 p, int levels, bool round, uint64_t budget)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || t->levels.size() != 1 || !t->hasLevel() || t->hdLevels < 1 || !isFinite(p)) return 0;
    const Mesh& from = t->mesh();
    const size_t F = from.faces.size();
    if (F == 0) return 0;

    Work w;
    Mesh& m = w.mesh;
    m.positions = from.positions;
    m.colors = from.colors;
    m.mask = from.mask;
    m.faces = from.faces;
    m.groups = from.groups;
    m.name = from.name;
    m.xf = from.xf;
    m.ensureAttributes();
    w.light = !from.light.empty() && from.light.size() == from.positions.size();
    if (w.light) m.light = from.light;
    const size_t V0 = m.positions.size();

    const int L = levels <= 0 ? 1 : std::min({levels, int(t->hdLevels), hd::kMaxLevels});

    std::vector<float> scratch(F);
    for (size_t f = 0; f < F; ++f)
        scratch[f] = length(m.positions[size_t(m.faces[f][1])] - m.positions[size_t(m.faces[f][0])]);
    const float X = nthSmallest(scratch, F / 2);

    w.dist.resize(F);
    for (size_t f = 0; f < F; ++f) {
        const vec3 d = m.faceCenter(int(f)) - p;
        w.dist[f] = round ? length(d) : std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    const uint64_t k = std::max<uint64_t>(budget >> (2 * L), 1);
    scratch = w.dist;
    const float v = k < F ? nthSmallest(scratch, size_t(k - 1)) : *std::max_element(scratch.begin(), scratch.end());
    std::vector<float>().swap(scratch);

    const float target = X / float(1 << L) * 1.45f;
    bool over = false;
    for (int pass = 0; pass < 2 * L + 2; ++pass)
        if (!dividePass(w, v, target, hd::kMaxFaces, over)) break;
    const int added = int(m.positions.size() - V0);
    if (over || added == 0) return 0;

    std::vector<uint8_t>().swap(m.creases);
    m.ensureAttributes();
    m.topologyChanged();

    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = "Sculpt HD";
    step->toolCopy = masks::takeLevels(*t);
    const std::string name = t->name;
    t->setMesh(std::move(m));
    t->name = name;
    pushSparse(std::move(step));
    return added;
}
