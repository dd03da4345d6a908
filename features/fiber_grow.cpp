// Fiber growth: strands rooted at random points of the shown triangles of the
// current level (weighted by area and mask), thinned in patches, leaning,
// bent by gravity and gathered in clumps, then built as ribbons or tubes.
// Every random number is a hash of the strand's attempt index, so the same
// level and settings always give bit-identical strands. The attempts, the
// clump moves and the preview mesh run on every thread, each strand worked
// out alone and laid in attempt order; the running sums and the choice of
// each clump's leader stay in one ordered pass, so every thread count gives
// the same strands.
#include <algorithm>
#include <cmath>
#include <vector>

#include <omp.h>

#include "core/sysmem.h"
#include "features/dynamics.h"
#include "features/fibers.h"
#include "scene/subtool.h"

namespace
{

using u32 = uint32_t;

constexpr float kTwoPi = 6.28318530717958647692f;

// Offsets of the random values of one attempt, one per purpose.
constexpr u32 kRoot = 0x61C88647u;
constexpr u32 kBary1 = u32(-0x184BAF4E);
constexpr u32 kBary2 = 0x6DA01B1Du;
constexpr u32 kThin = u32(-0x0C741A78);
constexpr u32 kSample = 0x7977AFF3u;
constexpr u32 kLev = u32(-0x009C85A2);
constexpr u32 kAngle = u32(-0x7AB0BB37);
constexpr u32 kLean = 0x0B3B0F34u;
constexpr u32 kWidth = u32(-0x6ED92661);

u32 strandKey(uint64_t j) { return u32(625379723u + u32(j) * 0x9E3779B9u); }

float clamp01(float v) { return v < 0 ? 0 : (v < 1 ? v : 1); }

// floor as a 32-bit integer, saturated for values beyond its range.
int32_t floorInt(float v)
{
    const float f = std::floor(v);
    if (!(f > -2147483648.0f)) return INT32_MIN;
    if (f >= 2147483520.0f) return 2147483520;
    return int32_t(f);
}

vec3 unitOr(vec3 v, vec3 fallback)
{
    const float l = length(v);
    return l > 0 && std::isfinite(l) ? v / l : fallback;
}

// The root distribution: per triangle taken, its face (times two, plus one
// for the second triangle of a quad) and the running weight up to it.
struct Tris
{
    std::vector<uint32_t> id;
    std::vector<double> cum;
    std::vector<float> weight;  // per face: weight and area of its two triangles; weight 0 when not taken
};

// Attempts a task takes: few enough to share the work out, many enough that
// the laying out afterwards moves large runs.
constexpr uint64_t kAttemptRun = 2048;
// Fewer attempts or strands than this are worked on the calling thread.
constexpr size_t kSerialStrands = 4096;

void clearPreview(FiberSub& f)
{
    f.mesh = FiberSub::named("Fibers");
    f.points.clear();
    f.points.shrink_to_fit();
    f.fullRefresh = true;
}

// Empties the preview for a regrowth, keeping the room of its arrays: the
// strands grown next take about as much again.
void emptyForRegrowth(FiberSub& f)
{
    Mesh& m = f.mesh;
    for (auto* v : {&m.positions, &m.normals, &m.colors}) v->clear();
    m.mask.clear();
    m.light.clear();
    m.faces.clear();
    m.groups.clear();
    m.creases.clear();
    m.uvs.clear();
    m.dropDerived();
    m.name = "Fibers";
    f.points.clear();
    f.fullRefresh = true;
}

// The sum of the mask, in several running sums so the pass is not one long
// chain of dependent additions; 0 when the level has no mask per point.
double maskSum(const Mesh& m)
{
    if (m.mask.size() != m.positions.size()) return 0;
    const float* v = m.mask.data();
    const size_t n = m.mask.size();
    double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) s[k] += double(v[i + size_t(k)]);
    for (; i < n; ++i) s[0] += double(v[i]);
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// Per grown strand.
struct Strand
{
    vec3 normal;
    float width;
};

void buildMesh(FiberSub& f, const std::vector<Strand>& strands, int segs, bool normals)
{
    const FiberSettings& s = f.settings;
    const bool ribbon = s.profile <= 1;
    const bool tipped = s.profile >= 3;
    const int sides = std::clamp(s.profile, 1, fibers::kMaxSides);
    const int ring = ribbon ? 2 : sides;
    const size_t P = size_t(segs) + 1;
    const size_t n = strands.size();
    Mesh& m = f.mesh;
    const size_t perPoints = P * size_t(ring) + (tipped ? 1 : 0);
    const size_t perFaces = ribbon ? size_t(segs) : size_t(segs) * size_t(ring) + (tipped ? size_t(ring) : 0);
    // Every strand has the same counts, so each knows its place at once.
    sysmem::resizeLarge(m.positions, n * perPoints);
    sysmem::resizeLarge(m.colors, n * perPoints);
    sysmem::resizeLarge(m.faces, n * perFaces);

    float cs[fibers::kMaxSides], sn[fibers::kMaxSides];
    for (int j = 0; j < sides; ++j) {
        const float alpha = float(j) * kTwoPi / float(sides);
        cs[j] = std::cos(alpha);
        sn[j] = std::sin(alpha);
    }
    // Width and colour per ring are the same for every strand.
    std::vector<float> shape(P);
    std::vector<vec3> colour(P);
    for (size_t k = 0; k < P; ++k) {
        const float q = float(k) / float(segs);
        const float v = 5 * std::min(q, 1.0f);
        const int i = std::min(int(v), 4);
        const float t = v - float(i);
        shape[k] = std::max(0.0f, (1 - t) * s.width_profile[size_t(i)] + t * s.width_profile[size_t(i) + 1]);
        colour[k] = s.base * (1 - q) + s.tip * q;
    }

#pragma omp parallel for schedule(static, 1024) if (n > kSerialStrands)
    for (size_t st = 0; st < n; ++st) {
        const vec3* p = &f.points[st * P];
        const int first = int(st * perPoints);
        vec3* pos = &m.positions[st * perPoints];
        vec3* col = &m.colors[st * perPoints];
        Face* face = &m.faces[st * perFaces];
        vec3 S(0, 0, 0);
        for (size_t k = 0; k < P; ++k) {
            vec3 T = k == 0 ? p[1] - p[0] : (k == P - 1 ? p[k] - p[k - 1] : p[k + 1] - p[k - 1]);
            if (dot(T, T) < 1e-24f) T = strands[st].normal;
            T = unitOr(T, vec3(0, 0, 1));
            S = k == 0 ? cross(T, strands[st].normal) : S - T * dot(S, T);
            if (dot(S, S) < 1e-10f) S = cross(T, std::fabs(T.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0));
            S = unitOr(S, vec3(0, 0, 1));
            const float radius = shape[k] * strands[st].width;
            const int at = first + int(k) * ring;
            if (ribbon) {
                *pos++ = p[k] - S * radius;
                *pos++ = p[k] + S * radius;
                *col++ = colour[k];
                *col++ = colour[k];
                if (k > 0) *face++ = {at - ring, at - ring + 1, at + 1, at};
                continue;
            }
            const vec3 U = cross(T, S);
            for (int j = 0; j < sides; ++j) {
                *pos++ = p[k] + (S * cs[j] + U * sn[j]) * radius;
                *col++ = colour[k];
            }
            if (k > 0)
                for (int j = 0; j < sides; ++j) {
                    const int j1 = (j + 1) % sides;
                    *face++ = {at - ring + j, at - ring + j1, at + j1, at + j};
                }
        }
        if (tipped) {
            const int last = first + int(P - 1) * ring;
            const int tip = first + int(perPoints) - 1;
            *pos = p[P - 1];
            *col = s.tip;
            for (int j = 0; j < sides; ++j) *face++ = {last + j, last + (j + 1) % sides, tip, -1};
        }
    }
    sysmem::reserveLarge(m.groups, m.faces.size());
    sysmem::reserveLarge(m.mask, m.positions.size());
    m.groups.assign(m.faces.size(), 0);
    m.mask.assign(m.positions.size(), 0.0f);
    m.ensureAttributes();
    // Only drawn: normals without adjacency or a ray tree (Accept builds
    // those, normals included, for the subtool it makes, and asks for none).
    if (normals) m.computeNormals();
}

// The first strand of each clump cell (by the cell of its root) for every
// strand, in strand order; a leader names itself.
std::vector<uint32_t> clumpLeaders(const std::vector<vec3>& points, size_t count, size_t PP, float size)
{
    std::vector<uint64_t> keys(count);
#pragma omp parallel for schedule(static) if (count > kSerialStrands)
    for (size_t st = 0; st < count; ++st) {
        const vec3 p = points[st * PP];
        const uint64_t cx = u32(floorInt(p.x / size)), cy = u32(floorInt(p.y / size)), cz = u32(floorInt(p.z / size));
        keys[st] = (cx * 73856093u) ^ ((cy * 19349663u) << 20) ^ ((cz * 83492791u) << 40);
    }
    std::vector<uint32_t> lead(count);
    dyn::KeyTable cells;
    cells.reserve(count / 8 + 16);
    uint32_t emptyKeyLeader = UINT32_MAX;  // the one key the table cannot hold
    for (size_t st = 0; st < count; ++st) {
        const uint64_t key = keys[st];
        if (key == dyn::KeyTable::kEmpty) {
            if (emptyKeyLeader == UINT32_MAX) emptyKeyLeader = uint32_t(st);
            lead[st] = emptyKeyLeader;
            continue;
        }
        const size_t slot = cells.find(key);
        if (cells.keys[slot] == key) {
            lead[st] = cells.values[slot];
            continue;
        }
        cells.insert(key, uint32_t(st));
        lead[st] = uint32_t(st);
    }
    return lead;
}

}  // namespace

float fiberNoise(vec3 p)
{
    const int32_t ix = floorInt(p.x), iy = floorInt(p.y), iz = floorInt(p.z);
    const float fx = p.x - std::floor(p.x), fy = p.y - std::floor(p.y), fz = p.z - std::floor(p.z);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy), sz = fz * fz * (3 - 2 * fz);
    float sum = 0;
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 2; ++b)
            for (int a = 0; a < 2; ++a) {
                const u32 key = (u32(ix + a) * 73856093u) ^ (u32(iy + b) * 19349663u) ^ (u32(iz + c) * 83492791u);
                const float w = (a ? sx : 1 - sx) * (b ? sy : 1 - sy) * (c ? sz : 1 - sz);
                sum += fiberRandom(key) * w;
            }
    return sum;
}

uint64_t fibers::attempts(const FiberSettings& s)
{
    if (!(s.max >= 0.001f)) return 1;
    const double n = std::round(double(std::min(s.max, 2000.0f)) * 1000.0 * (s.fast ? 0.1 : 1.0));
    return n < 1 ? 1 : uint64_t(n);
}

uint64_t fibers::estimate(const FiberSettings& s)
{
    if (!(s.max >= 0.001f) && !s.fast) return 0;
    const uint64_t segs = uint64_t(std::clamp(s.segments, 1, kMaxSegments));
    const uint64_t sides = uint64_t(std::clamp(s.profile, 1, kMaxSides));
    return sides * segs * attempts(s);
}

bool SubTool::fiberSync() { return fibers::sync(*this, true); }

bool fibers::sync(SubTool& tool, bool normals)
{
    FiberSub& f = tool.fibers;
    const FiberSettings& s = f.settings;
    if (!f.preview) {
        if (!f.mesh.positions.empty()) clearPreview(f);
        f.strandCount = 0;
        return false;
    }
    if (!s.visible) {
        if (!f.mesh.positions.empty()) clearPreview(f);
        return false;
    }
    if (!tool.hasLevel()) {
        if (!f.mesh.positions.empty()) clearPreview(f);
        return false;
    }
    const Mesh& L = tool.mesh();
    if (L.faces.empty()) {
        // Strands of faces that are gone are not drawn on.
        if (!f.mesh.positions.empty() || !f.points.empty()) clearPreview(f);
        f.strandCount = 0;
        f.grownFaces = 0;
        return false;
    }
    const double sum = maskSum(L);
    const bool masked = sum > 0.5;
    if (f.meshStamp == tool.changeCount && f.grownRevision == f.revision && f.grownFaces == L.faces.size() &&
        f.grownPoints == L.positions.size() && f.grownMaskSum == sum)
        return !f.mesh.faces.empty();

    f.meshStamp = tool.changeCount;
    f.grownRevision = f.revision;
    f.grownFaces = L.faces.size();
    f.grownPoints = L.positions.size();
    f.grownMaskSum = sum;
    f.strandCount = 0;
    f.overLimit = false;
    emptyForRegrowth(f);

    const int segs = std::clamp(s.segments, 1, fibers::kMaxSegments);
    f.pointsPerStrand = segs + 1;
    const uint64_t N = fibers::attempts(s);
    if (fibers::estimate(s) > fibers::kMaxPolygons) {
        clearPreview(f);
        f.overLimit = true;
        return false;
    }

    // Triangles and their running weights: the weights on every thread, the
    // running sums in face order.
    vec3 lo, hi;
    L.bounds(lo, hi);
    const float diag = std::max(1e-6f, length(hi - lo));
    const float byArea = clamp01(s.by_area), byMask = clamp01(s.by_mask);
    const float areaScale = byArea >= 1 ? 1.0f : std::pow(diag * diag * 1e-4f, 1 - byArea);
    const vec3* P = L.positions.data();
    const size_t F = L.faces.size();
    // Kept between growths: a regrowth on every frame of a stroke would
    // otherwise spend much of its time having fresh pages cleared.
    static thread_local Tris lastTris;
    Tris& tris = lastTris;  // the calling thread's, for every thread of the attempts
    tris.id.clear();
    tris.cum.clear();
    tris.id.reserve(F * 2);
    tris.cum.reserve(F * 2);
    tris.weight.resize(F * 4);
    float* wt = tris.weight.data();
    auto weigh = [&](float* out, int a, int b, int c) {
        float area = 0.5f * length(cross(P[b] - P[a], P[c] - P[a]));
        out[0] = 0;
        if (!(area > 1e-14f)) return;
        float w = byArea >= 1 ? area : std::pow(area, byArea) * areaScale;
        if (masked) {
            const float m = (L.mask[size_t(a)] + L.mask[size_t(b)] + L.mask[size_t(c)]) / 3;
            const float k = m * byMask + (1 - byMask);
            w *= k;
            area *= k;
        }
        if (!(w > 0)) return;
        out[0] = w;
        out[1] = area;
    };
#pragma omp parallel for schedule(static, 4096) if (F > 4 * kSerialStrands)
    for (size_t fi = 0; fi < F; ++fi) {
        float* out = wt + 4 * fi;
        out[0] = out[2] = 0;
        if (fi < L.groups.size() && (L.groups[fi] & kHiddenBit)) continue;
        const Face& q = L.faces[fi];
        weigh(out, q[0], q[1], q[2]);
        if (q[3] >= 0) weigh(out + 2, q[0], q[2], q[3]);
    }
    double cum = 0, total = 0;
    for (size_t fi = 0; fi < F; ++fi)
        for (uint32_t second = 0; second < 2; ++second) {
            const float* w = wt + 4 * fi + 2 * second;
            if (!(w[0] > 0)) continue;
            cum += double(w[0]);
            total += double(w[1]);
            tris.id.push_back(uint32_t(fi) * 2 + second);
            tris.cum.push_back(cum);
        }
    if (tris.id.empty() || !(cum > 0)) return false;

    const float spacing = std::sqrt(float(std::max(1e-12, total) / double(N)));
    const float half = 0.5f * spacing;
    const float cell = 0.12f * diag;
    const float dev = clamp01(s.dev);
    const float lev = clamp01(s.lev);
    const float imbed = clamp01(s.imbed);
    const float len = std::max(s.length, 0.0f);
    const float pull = -s.gravity * 1.6f / float(segs);
    const bool smooth = L.normals.size() == L.positions.size();
    const size_t PP = size_t(segs) + 1;

    // One attempt: its points and strand record, or false when it is dropped.
    auto attempt = [&](uint64_t j, vec3* out, Strand& strand) {
        const u32 K = strandKey(j);
        auto R = [K](u32 offset) { return fiberRandom(K + offset); };
        const double x = double(R(kRoot)) * cum;
        const size_t at = std::min(size_t(std::lower_bound(tris.cum.begin(), tris.cum.end(), x) - tris.cum.begin()),
                                   tris.cum.size() - 1);
        const Face& face = L.faces[tris.id[at] >> 1];
        const uint32_t second = tris.id[at] & 1;
        const int ta = face[0], tb = face[1 + second], tc = face[2 + second];
        float r1 = R(kBary1), r2 = R(kBary2);
        if (r1 + r2 > 1) {
            r1 = 1 - r1;
            r2 = 1 - r2;
        }
        const vec3 A = P[ta], B = P[tb], C = P[tc];
        const float r0 = 1 - r1 - r2;
        const vec3 root = A * r0 + B * r1 + C * r2;
        if (dev > 0 && fiberNoise(root / cell) * dev * 1.4f > R(kThin)) return false;
        vec3 n = smooth ? L.normals[size_t(ta)] * r0 + L.normals[size_t(tb)] * r1 + L.normals[size_t(tc)] * r2
                        : cross(B - A, C - A);
        if (!(dot(n, n) >= 1e-20f)) return false;
        n = n / length(n);
        const float u = 5 * R(kSample);
        const int i = std::min(int(u), 4);
        const float lp = (1 - (u - float(i))) * s.length_profile[size_t(i)] +
                         (u - float(i)) * s.length_profile[size_t(i) + 1];
        const float Ls = lp * diag * len * (1 - R(kLev) * lev);
        if (!(Ls > 1e-9f)) return false;

        const vec3 tg = unitOr(cross(n, std::fabs(n.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0)), vec3(0, 0, 1));
        const vec3 bn = cross(n, tg);
        vec3 g = vec3(0, -1, 0) - n * (-n.y);
        g = dot(g, g) > 1e-8f ? g / length(g) : vec3(0, 0, 0);
        const float theta = kTwoPi * R(kAngle);
        const float H = R(kLean) * s.horizontal * 1.5f;
        const float V = s.vertical * 1.5f;
        vec3 d = unitOr(n + (tg * std::cos(theta) + bn * std::sin(theta)) * H + g * V, vec3(0, 0, 1));

        vec3 q = root - n * (imbed * Ls * 0.3f);
        out[0] = q;
        const float step = Ls / float(segs);
        for (int k = 1; k <= segs; ++k) {
            d = unitOr(d + vec3(0, pull, 0), vec3(0, 0, 1));
            q = q + d * step;
            out[k] = q;
        }
        strand = {n, (0.75f + 0.5f * R(kWidth)) * half};
        return true;
    };

    // Each run of attempts lays its strands out from the run's first slot;
    // the runs then close up in order.
    std::vector<Strand> strands;
    sysmem::resizeLarge(strands, size_t(N));
    sysmem::resizeLarge(f.points, size_t(N) * PP);
    const size_t runs = size_t((N + kAttemptRun - 1) / kAttemptRun);
    std::vector<size_t> kept(runs, 0);
#pragma omp parallel for schedule(dynamic, 1) if (N > kSerialStrands)
    for (size_t r = 0; r < runs; ++r) {
        const uint64_t j0 = uint64_t(r) * kAttemptRun, j1 = std::min(N, j0 + kAttemptRun);
        size_t at = size_t(j0);
        for (uint64_t j = j0; j < j1; ++j)
            if (attempt(j, &f.points[at * PP], strands[at])) ++at;
        kept[r] = at - size_t(j0);
    }
    size_t count = 0;
    for (size_t r = 0; r < runs; ++r) {
        const size_t from = r * size_t(kAttemptRun);
        if (from != count) {
            std::copy(f.points.begin() + std::ptrdiff_t(from * PP), f.points.begin() + std::ptrdiff_t((from + kept[r]) * PP),
                      f.points.begin() + std::ptrdiff_t(count * PP));
            std::copy(strands.begin() + std::ptrdiff_t(from), strands.begin() + std::ptrdiff_t(from + kept[r]),
                      strands.begin() + std::ptrdiff_t(count));
        }
        count += kept[r];
    }
    f.points.resize(count * PP);
    strands.resize(count);
    f.strandCount = count;
    if (strands.empty()) {
        f.points.clear();
        return false;
    }

    if (s.clumps > 0) {
        const float c = std::min(s.clumps, 1.0f);
        std::vector<float> frac(PP);
        for (int k = 1; k <= segs; ++k) frac[size_t(k)] = std::pow(float(k) / float(segs), 1.3f) * c * 0.9f;
        // A leader never moves, so every other strand moves toward points
        // that stay as they are.
        const std::vector<uint32_t> lead = clumpLeaders(f.points, count, PP, 5 * spacing);
#pragma omp parallel for schedule(static) if (count > kSerialStrands)
        for (size_t st = 0; st < count; ++st) {
            if (lead[st] == st) continue;
            vec3* p = &f.points[st * PP];
            const vec3* leader = &f.points[size_t(lead[st]) * PP];
            for (size_t k = 1; k < PP; ++k) p[k] = p[k] + (leader[k] - p[k]) * frac[k];
        }
    }

    buildMesh(f, strands, segs, normals);
    return true;
}
