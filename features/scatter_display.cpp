// The scatter display: every copy of every part kind standing on the chosen
// polygons of the current level, as one mesh. The copies are counted polygon
// by polygon first (nothing is kept but a count per polygon), so an item past
// the polygon limit is dropped before any of its copies is made; then each
// polygon writes its copies into ranges fixed by those counts, side by side.
// A rebuild that leaves every polygon of the display as it was writes the
// point arrays in place and sets only the vertex marks.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <vector>

#include "core/sysmem.h"
#include "features/scatter.h"
#include "scene/subtool.h"

namespace
{

using u32 = uint32_t;

u32 mix(u32 x)
{
    u32 h = x;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}
float unit(u32 x) { return float(mix(x) & 0xFFFFFFu) * (1.0f / 16777216.0f); }

constexpr size_t kSerialWork = 50000;
constexpr size_t kChunk = 4096;  // polygons per summing chunk
// Polygons per counting chunk: small, so a count past the limit stops soon.
constexpr size_t kCountChunk = 256;
const vec3 kGrey(0.8f, 0.8f, 0.8f);

// The current level as the placement reads it.
struct Level
{
    const Mesh& m;
    bool normals;
    bool colours;
};

// One item's settings as a rebuild reads them, and where its copies go.
struct Plan
{
    const ScatterItem* item = nullptr;
    u32 index = 0;
    u32 base = 0;
    bool strew = false;
    float K = 0;  // copies a polygon when strewn
    int H = 1, V = 1;
    vec3 anchor;
    float sx = 1, sz = 1, sh = 1;
    float avg = 1;
    bool reverse = false;
    uint64_t spots = 0;
    size_t pointBase = 0, faceBase = 0;  // the item's first point and face in the display
    std::vector<uint32_t> start;  // per polygon: its first copy within the item; one past the last at the end
};

bool finiteItem(const ScatterItem& it)
{
    return std::isfinite(it.size) && std::isfinite(it.width) && std::isfinite(it.length) &&
           std::isfinite(it.height) && isFinite(it.offset) && isFinite(it.rotation) && std::isfinite(it.variation);
}

vec3 newell(vec3 a, vec3 b, vec3 c, vec3 d) { return cross(b - a, c - a) + cross(c - a, d - a); }

// Calls emit(spot) for every copy polygon j of the level gets, in order.
template <class Emit>
void polygonSpots(const Level& L, const Plan& p, size_t j, Emit emit)
{
    const Mesh& m = L.m;
    const Face& f = m.faces[j];
    const int n = Mesh::cornerCount(f);
    const ScatterItem& it = *p.item;
    const u32 key = u32(j) * 0x9E3779B1u;
    const vec3* P = m.positions.data();
    int s = 0;
    if (it.align >= 1 && it.align <= 3) {
        int shortest = 0, longest = 0;
        float lo = 0, hi = 0;
        for (int k = 0; k < n; ++k) {
            const float e = length2(P[f[size_t((k + 1) % n)]] - P[f[size_t(k)]]);
            if (k == 0 || e < lo) lo = e, shortest = k;
            if (k == 0 || e > hi) hi = e, longest = k;
        }
        s = it.align == 1 ? shortest : it.align == 2 ? longest : (longest + 1) % n;
    } else if (it.align == 5) {
        s = int(mix(p.base ^ key ^ 0x618A0818u) % u32(n));
    }
    const int ia = f[size_t(s)], ib = f[size_t((s + 1) % n)], ic = f[size_t((s + 2) % n)],
              id = f[size_t((s + n - 1) % n)];
    const vec3 a = P[ia], b = P[ib], c = P[ic], d = P[id];
    const vec3 fn = newell(a, b, c, d);
    if (length2(fn) < 1e-30f) return;
    const vec3 faceN = normalize(fn);
    const vec3 up(0, 1, 0);
    const vec3 na = L.normals ? m.normals[size_t(ia)] : up, nb = L.normals ? m.normals[size_t(ib)] : up,
               nc = L.normals ? m.normals[size_t(ic)] : up, nd = L.normals ? m.normals[size_t(id)] : up;
    vec3 colour = kGrey;
    if (L.colours)
        colour = (m.colors[size_t(ia)] + m.colors[size_t(ib)] + m.colors[size_t(ic)] + m.colors[size_t(id)]) * 0.25f;
    const bool tri = n == 3;

    auto place = [&](float u, float v, float widthScale, float lengthScale, u32 spotKey) {
        const float w00 = (1 - u) * (1 - v), w10 = u * (1 - v), w11 = u * v, w01 = (1 - u) * v;
        const vec3 du = (b - a) * (1 - v) + (c - d) * v;
        const vec3 dv = (d - a) * (1 - u) + (c - b) * u;
        ScatterSpot sp;
        sp.normal = faceN;
        if (it.align != 6) {
            const vec3 ni = na * w00 + nb * w10 + nc * w11 + nd * w01;
            if (length2(ni) > 1e-20f) sp.normal = normalize(ni);
        }
        const vec3 t = du - sp.normal * dot(sp.normal, du);
        if (length2(t) < 1e-24f) return;
        sp.tangent = normalize(t);
        sp.binormal = cross(sp.normal, sp.tangent);
        sp.width = length(du) * widthScale;
        sp.length = length(dv) * lengthScale;
        if (tri) sp.length = std::max(sp.length, sp.width / 2);
        sp.position = a * w00 + b * w10 + c * w11 + d * w01;
        sp.colour = colour;
        sp.key = spotKey;
        emit(sp);
    };

    if (p.strew) {
        const u32 h0 = p.base ^ key;
        const float whole = std::trunc(p.K);
        const int N = int(whole) + (p.K - whole > unit(h0 ^ 0x9F490930u) ? 1 : 0);
        const float fs = 1.0f / std::sqrt(std::max(1.0f, std::ceil(p.K)));
        for (int i = 0; i < N; ++i) {
            const u32 ci = 0x2F791E6Eu + u32(i) * 0x48180A9Fu;
            float u = unit((ci + 0x3D4D51CBu) ^ h0), v = unit(h0 ^ ci);
            if (tri) {
                if (u + v > 1) u = 1 - u, v = 1 - v;
                u += v / 2;
            }
            place(u, v, fs, fs, u32(j) * 64u + u32(i));
        }
        return;
    }
    for (int k = 0; k < p.V; ++k)
        for (int l = 0; l < p.H; ++l) {
            if (it.pattern == 2 && ((l + k) & 1)) continue;
            if (it.pattern == 3 && l != 0 && l != p.H - 1 && k != 0 && k != p.V - 1) continue;
            float u = (float(l) + 0.5f) / float(p.H);
            const float v = (float(k) + 0.5f) / float(p.V);
            if (it.pattern == 1 && (k & 1)) u += 0.5f / float(p.H);
            place(u, v, 1.0f / float(p.H), 1.0f / float(p.V), u32(j) * 64u + u32(k) * 8u + u32(l));
        }
}

// The mean of sqrt(area) over the flagged polygons, summed in fixed chunks so
// any team size gives the same value; 1 with no flag set.
float averageSize(const Mesh& m, const std::vector<uint8_t>& flags)
{
    const size_t F = m.faces.size(), chunks = (F + kChunk - 1) / kChunk;
    std::vector<double> sums(chunks, 0.0);
    std::vector<size_t> counts(chunks, 0);
    const vec3* P = m.positions.data();
#pragma omp parallel for schedule(static) if (F > kSerialWork)
    for (long ch = 0; ch < long(chunks); ++ch) {
        double sum = 0;
        size_t count = 0;
        for (size_t j = size_t(ch) * kChunk, e = std::min(F, j + kChunk); j < e; ++j) {
            if (!flags[j]) continue;
            const Face& f = m.faces[j];
            const vec3 a = P[f[0]], b = P[f[1]], c = P[f[2]], d = f[3] < 0 ? c : P[f[3]];
            sum += std::sqrt(0.5 * double(length(newell(a, b, c, d))));
            ++count;
        }
        sums[size_t(ch)] = sum;
        counts[size_t(ch)] = count;
    }
    double sum = 0;
    size_t count = 0;
    for (size_t ch = 0; ch < chunks; ++ch) sum += sums[ch], count += counts[ch];
    return count ? float(sum / double(count)) : 1.0f;
}

bool usable(const Mesh& m, const std::vector<uint8_t>& flags, size_t j) { return flags[j] && !m.isHidden(int(j)); }

// Counts every polygon's copies into p.start (then made a running sum) and
// p.spots. Stops early, false, once the copies would pass `room` polygons
// or the display's point indices would leave the int range.
bool countSpots(const Level& L, Plan& p, uint64_t room, uint64_t pointRoom)
{
    const Mesh& m = L.m;
    const std::vector<uint8_t>& flags = p.item->placement;
    const size_t F = m.faces.size(), chunks = (F + kCountChunk - 1) / kCountChunk;
    const uint64_t partFaces = p.item->part.faces.size(), partPoints = p.item->part.positions.size();
    p.start.assign(F + 1, 0);
    std::atomic<uint64_t> made{0};
    std::atomic<bool> over{false};
    const size_t cells = p.strew ? size_t(std::ceil(p.K)) : size_t(p.H * p.V);
#pragma omp parallel for schedule(dynamic, 1) if (F * cells > kSerialWork)
    for (long ch = 0; ch < long(chunks); ++ch) {
        if (over.load(std::memory_order_relaxed)) continue;
        uint64_t sum = 0;
        for (size_t j = size_t(ch) * kCountChunk, e = std::min(F, j + kCountChunk); j < e; ++j) {
            if (!usable(m, flags, j)) continue;
            uint32_t n = 0;
            polygonSpots(L, p, j, [&n](const ScatterSpot&) { ++n; });
            p.start[j] = n;
            sum += n;
        }
        const uint64_t total = made.fetch_add(sum) + sum;
        if (total * partFaces > room || total * partPoints > pointRoom) over = true;
    }
    if (over) return false;
    uint32_t run = 0;
    for (size_t j = 0; j < F; ++j) {
        const uint32_t n = p.start[j];
        p.start[j] = run;
        run += n;
    }
    p.start[F] = run;
    p.spots = run;
    return true;
}

// The part's faces as every copy of the item has them, before the offset.
std::vector<Face> copyFaces(const Plan& p)
{
    std::vector<Face> out = p.item->part.faces;
    if (p.reverse)
        for (Face& f : out) f = f[3] < 0 ? Face{f[0], f[2], f[1], -1} : Face{f[0], f[3], f[2], f[1]};
    return out;
}

// Writes the item's copies: their points, normals and colours, and with
// `faces` their polygons.
void writeCopies(const Level& L, const Plan& p, Mesh& d, bool faces)
{
    const ScatterItem& it = *p.item;
    const Mesh& part = it.part;
    const size_t Vp = part.positions.size(), Fp = part.faces.size(), F = L.m.faces.size();
    const bool partNormals = part.normals.size() == Vp, partColours = part.colors.size() == Vp;
    const std::vector<Face> shape = faces ? copyFaces(p) : std::vector<Face>();
    const float var = it.variation < 0 ? 0.0f : std::min(it.variation, 1.0f);
    const float across = p.avg / std::max(p.sx, p.sz);
    const u32 itemSeed = (u32(it.seed) * 31u + p.index) * 0x165667B1u + 0x40A0847Fu;
    const float deg = 0.017453292f;
    vec3* outP = d.positions.data();
    vec3* outN = d.normals.data();
    vec3* outC = d.colors.data();
    Face* outF = d.faces.data();
    const bool parallel = p.spots * Vp > kSerialWork;
#pragma omp parallel for schedule(dynamic, 64) if (parallel)
    for (long jl = 0; jl < long(F); ++jl) {
        const size_t j = size_t(jl);
        if (p.start[j] == p.start[j + 1]) continue;
        size_t copy = p.start[j];
        polygonSpots(L, p, j, [&](const ScatterSpot& s) {
            const u32 Q = itemSeed ^ (s.key * 0x9E3779B1u);
            const float rTip = unit(Q ^ 0x5730FE91u), rSpin = unit(Q ^ 0x19E3ACC6u), rSize = unit(Q ^ 0x947E505Cu);
            const float E = it.size * (1 + (2 * rSize - 1) * 0.5f * var);
            float x = across, y = across, z = across;
            if (it.mode == 1) {
                x = z = std::min(s.length / p.sz, s.width / p.sx);
                y = it.constant ? across : x;
            } else if (it.mode == 2) {
                x = s.width / p.sx;
                z = s.length / p.sz;
                y = it.constant ? across : (x + z) / 2;
            }
            float X = x * it.width * E, Z = z * it.length * E;
            const float Y = y * it.height * E;
            if (it.flipH) X = -X;
            if (it.flipV) Z = -Z;
            const vec3 origin = s.position + s.tangent * (it.offset.x * s.width / 2) +
                                s.binormal * (it.offset.y * s.length / 2) +
                                s.normal * ((it.offset.z - 1) * p.sh * std::fabs(Y));
            vec3 T = s.tangent, N = s.normal, B = s.binormal;
            const float spin = it.rotation.z + (2 * rSpin - 1) * 180 * var;
            const float tip = it.rotation.x + (2 * rTip - 1) * 20 * var;
            const float side = it.rotation.y;
            const struct
            {
                float angle;
                vec3 axis;
            } turns[3] = {{spin, s.normal}, {tip, s.tangent}, {side, s.binormal}};
            for (const auto& r : turns) {
                if (r.angle == 0) continue;
                T = rotAbout(T, r.axis, r.angle * deg);
                N = rotAbout(N, r.axis, r.angle * deg);
                B = rotAbout(B, r.axis, r.angle * deg);
            }
            // Normals go through the inverse of the scale, kept finite for a
            // zero factor.
            auto sgn = [](float v) { return v < 0 ? -1.0f : 1.0f; };
            const float nX = sgn(X) * std::fabs(Y * Z), nY = sgn(Y) * std::fabs(X * Z), nZ = sgn(Z) * std::fabs(X * Y);
            const vec3 TX = T * X, NY = N * Y, BZ = B * Z;
            const size_t first = p.pointBase + copy * Vp;
            for (size_t k = 0; k < Vp; ++k) {
                const vec3 q = part.positions[k] - p.anchor;
                outP[first + k] = origin + TX * q.x + NY * q.y + BZ * q.z;
                vec3 nn = N;
                if (partNormals) {
                    const vec3 pn = part.normals[k];
                    nn = normalizeOr(T * (pn.x * nX) + N * (pn.y * nY) + B * (pn.z * nZ), N);
                }
                outN[first + k] = nn;
                outC[first + k] = it.colorMode == 1 ? s.colour : partColours ? part.colors[k] : kGrey;
            }
            if (faces) {
                const int offset = int(first);
                Face* o = outF + p.faceBase + copy * Fp;
                for (size_t g = 0; g < Fp; ++g) {
                    Face fc = shape[g];
                    for (int c = 0; c < 4; ++c)
                        if (fc[size_t(c)] >= 0) fc[size_t(c)] += offset;
                    o[g] = fc;
                }
            }
            ++copy;
        });
    }
}

// The item's first copy in `d` has the part's faces as the item lays them;
// with the same layout, every later copy then has them too.
bool sameFirstFaces(const Mesh& d, const Plan& p)
{
    if (p.spots == 0) return true;
    const std::vector<Face> shape = copyFaces(p);
    for (size_t g = 0; g < shape.size(); ++g) {
        Face fc = shape[g];
        for (int c = 0; c < 4; ++c)
            if (fc[size_t(c)] >= 0) fc[size_t(c)] += int(p.pointBase);
        if (d.faces[p.faceBase + g] != fc) return false;
    }
    return true;
}

}  // namespace

const char* scatterAlignName(int align)
{
    static const char* const names[] = {"normal",      "short edge",  "long edge", "near edge",
                                        "point order", "random edge", "none"};
    return align >= 0 && align < 7 ? names[align] : "?";
}

bool SubTool::scatterSync()
{
    auto dropDisplay = [this] {
        if (!scatterMesh.positions.empty()) {
            scatterMesh = Mesh();
            scatterRefreshAll = 1;
        }
        scatterLayout.clear();
    };
    if (!scatterShown || scatterHold || scatterItems.empty() || !hasLevel()) {
        dropDisplay();
        scatterShownTotal = 0;
        return false;
    }
    const Mesh& m = mesh();
    const uint64_t F = m.faces.size(), V = m.positions.size();
    if (F == 0) return false;
    if (scatterBuiltCount == changeCount && scatterBuiltFaces == F && scatterBuiltPoints == V)
        return !scatterMesh.faces.empty();
    scatterBuiltCount = changeCount;
    scatterBuiltFaces = F;
    scatterBuiltPoints = V;
    scatterShownTotal = 0;
    scatterOverLimit = 0;

    const Level L{m, m.normals.size() == V, m.colors.size() == V};
    std::vector<Plan> plans;
    uint64_t polygons = 0, points = 0;
    for (size_t i = 0; i < scatterItems.size(); ++i) {
        ScatterItem& it = scatterItems[i];
        it.shown = 0;
        if (scatterSolo && int(i) != scatterItem) continue;
        if (it.part.faces.empty() || !finiteItem(it)) continue;
        if (it.placement.size() != F) it.placement.assign(F, 1);
        Plan p;
        p.item = &it;
        p.index = u32(i);
        p.base = u32(it.seed) * 0x165667B1u + 0x40A0847Fu;
        const float random = std::isfinite(it.random) ? std::clamp(it.random, 0.0f, 400.0f) : 0.0f;
        p.strew = random > 0;
        p.K = random / 25;
        p.H = std::clamp(it.tileH, 1, 16);
        p.V = std::clamp(it.tileV, 1, 16);
        vec3 lo, hi;
        it.part.bounds(lo, hi);
        p.sx = std::max(1e-9f, hi.x - lo.x);
        p.sz = std::max(1e-9f, hi.z - lo.z);
        p.sh = std::max(1e-9f, hi.y - lo.y);
        p.anchor = vec3((lo.x + hi.x) / 2, lo.y, (lo.z + hi.z) / 2);
        // Mirrored placement (an even number of negative axes in the
        // left-handed frame) winds the copies the other way.
        const bool negX = (it.size * it.width < 0) != it.flipH, negZ = (it.size * it.length < 0) != it.flipV;
        const bool negY = it.size * it.height < 0;
        p.reverse = !((negX != negY) != negZ);
        p.avg = averageSize(m, it.placement);
        if (!countSpots(L, p, scatter::kMaxPolygons - polygons, uint64_t(INT_MAX) - points)) {
            scatterOverLimit = 1;
            break;
        }
        p.pointBase = size_t(points);
        p.faceBase = size_t(polygons);
        polygons += p.spots * it.part.faces.size();
        points += p.spots * it.part.positions.size();
        it.shown = p.spots;
        scatterShownTotal += p.spots;
        plans.push_back(std::move(p));
    }
    if (polygons == 0) {
        dropDisplay();
        return false;
    }

    // The layout decides every polygon of the display: per item its copies,
    // its part's point and face counts and its winding.
    std::vector<uint64_t> layout;
    for (const Plan& p : plans)
        layout.insert(layout.end(), {p.spots, p.item->part.positions.size(), p.item->part.faces.size(),
                                     uint64_t(p.reverse)});
    bool keep = layout == scatterLayout && scatterMesh.positions.size() == points &&
                scatterMesh.faces.size() == polygons;
    for (size_t k = 0; keep && k < plans.size(); ++k) keep = sameFirstFaces(scatterMesh, plans[k]);
    if (keep) {
        for (const Plan& p : plans) writeCopies(L, p, scatterMesh, false);
        scatterPointsMoved = 1;
        scatterAttrsChanged = 1;
        return true;
    }
    Mesh d;
    sysmem::resizeLarge(d.positions, size_t(points));
    sysmem::resizeLarge(d.normals, size_t(points));
    sysmem::resizeLarge(d.colors, size_t(points));
    sysmem::resizeLarge(d.mask, size_t(points));
    sysmem::resizeLarge(d.faces, size_t(polygons));
    for (const Plan& p : plans) writeCopies(L, p, d, true);
    scatterMesh = std::move(d);
    scatterLayout = std::move(layout);
    scatterRefreshAll = 1;
    return true;
}
