// Fiber growth: strands rooted at random points of the shown triangles of the
// current level (weighted by area and mask), thinned in patches, leaning,
// bent by gravity and gathered in clumps, then built as ribbons or tubes.
// Every random number is a hash of the strand's attempt index, so the same
// level and settings always give bit-identical strands. One thread, by
// design: the growth is a single ordered pass.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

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
};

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

void buildMesh(FiberSub& f, const std::vector<Strand>& strands, int segs)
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
    m.positions.reserve(n * perPoints);
    m.colors.reserve(n * perPoints);
    m.faces.reserve(n * perFaces);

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

    for (size_t st = 0; st < n; ++st) {
        const vec3* p = &f.points[st * P];
        const int first = int(m.positions.size());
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
                m.positions.push_back(p[k] - S * radius);
                m.positions.push_back(p[k] + S * radius);
                m.colors.push_back(colour[k]);
                m.colors.push_back(colour[k]);
                if (k > 0) m.faces.push_back({at - ring, at - ring + 1, at + 1, at});
                continue;
            }
            const vec3 U = cross(T, S);
            for (int j = 0; j < sides; ++j) {
                m.positions.push_back(p[k] + (S * cs[j] + U * sn[j]) * radius);
                m.colors.push_back(colour[k]);
            }
            if (k > 0)
                for (int j = 0; j < sides; ++j) {
                    const int j1 = (j + 1) % sides;
                    m.faces.push_back({at - ring + j, at - ring + j1, at + j1, at + j});
                }
        }
        if (tipped) {
            const int last = first + int(P - 1) * ring;
            const int tip = int(m.positions.size());
            m.positions.push_back(p[P - 1]);
            m.colors.push_back(s.tip);
            for (int j = 0; j < sides; ++j) m.faces.push_back({last + j, last + (j + 1) % sides, tip, -1});
        }
    }
    m.groups.assign(m.faces.size(), 0);
    m.mask.assign(m.positions.size(), 0.0f);
    m.ensureAttributes();
    // Only drawn: normals without adjacency or a ray tree (Accept builds
    // those for the subtool it makes).
    m.computeNormals();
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

bool SubTool::fiberSync()
{
    FiberSub& f = fibers;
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
    if (!hasLevel()) {
        if (!f.mesh.positions.empty()) clearPreview(f);
        return false;
    }
    const Mesh& L = mesh();
    if (L.faces.empty()) {
        // Strands of faces that are gone are not drawn on.
        if (!f.mesh.positions.empty() || !f.points.empty()) clearPreview(f);
        f.strandCount = 0;
        f.grownFaces = 0;
        return false;
    }
    const double sum = maskSum(L);
    const bool masked = sum > 0.5;
    if (f.meshStamp == changeCount && f.grownRevision == f.revision && f.grownFaces == L.faces.size() &&
        f.grownPoints == L.positions.size() && f.grownMaskSum == sum)
        return !f.mesh.faces.empty();

    f.meshStamp = changeCount;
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

    // Triangles and their running weights.
    vec3 lo, hi;
    L.bounds(lo, hi);
    const float diag = std::max(1e-6f, length(hi - lo));
    const float byArea = clamp01(s.by_area), byMask = clamp01(s.by_mask);
    const float areaScale = byArea >= 1 ? 1.0f : std::pow(diag * diag * 1e-4f, 1 - byArea);
    const vec3* P = L.positions.data();
    // Kept between growths: a regrowth on every frame of a stroke would
    // otherwise spend much of its time having fresh pages cleared.
    static thread_local Tris tris;
    tris.id.clear();
    tris.cum.clear();
    tris.id.reserve(L.faces.size() * 2);
    tris.cum.reserve(L.faces.size() * 2);
    double cum = 0, total = 0;
    auto take = [&](uint32_t id, int a, int b, int c) {
        float area = 0.5f * length(cross(P[b] - P[a], P[c] - P[a]));
        if (!(area > 1e-14f)) return;
        float w = byArea >= 1 ? area : std::pow(area, byArea) * areaScale;
        if (masked) {
            const float m = (L.mask[size_t(a)] + L.mask[size_t(b)] + L.mask[size_t(c)]) / 3;
            const float k = m * byMask + (1 - byMask);
            w *= k;
            area *= k;
        }
        if (!(w > 0)) return;
        cum += double(w);
        total += double(area);
        tris.id.push_back(id);
        tris.cum.push_back(cum);
    };
    for (size_t fi = 0; fi < L.faces.size(); ++fi) {
        if (fi < L.groups.size() && (L.groups[fi] & kHiddenBit)) continue;
        const Face& q = L.faces[fi];
        take(uint32_t(fi) * 2, q[0], q[1], q[2]);
        if (q[3] >= 0) take(uint32_t(fi) * 2 + 1, q[0], q[2], q[3]);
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

    std::vector<Strand> strands;
    strands.reserve(size_t(N));
    f.points.reserve(size_t(N) * PP);
    for (uint64_t j = 0; j < N; ++j) {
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
        if (dev > 0 && fiberNoise(root / cell) * dev * 1.4f > R(kThin)) continue;
        vec3 n = smooth ? L.normals[size_t(ta)] * r0 + L.normals[size_t(tb)] * r1 + L.normals[size_t(tc)] * r2
                        : cross(B - A, C - A);
        if (!(dot(n, n) >= 1e-20f)) continue;
        n = n / length(n);
        const float u = 5 * R(kSample);
        const int i = std::min(int(u), 4);
        const float lp = (1 - (u - float(i))) * s.length_profile[size_t(i)] +
                         (u - float(i)) * s.length_profile[size_t(i) + 1];
        const float Ls = lp * diag * len * (1 - R(kLev) * lev);
        if (!(Ls > 1e-9f)) continue;

        const vec3 tg = unitOr(cross(n, std::fabs(n.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0)), vec3(0, 0, 1));
        const vec3 bn = cross(n, tg);
        vec3 g = vec3(0, -1, 0) - n * (-n.y);
        g = dot(g, g) > 1e-8f ? g / length(g) : vec3(0, 0, 0);
        const float theta = kTwoPi * R(kAngle);
        const float H = R(kLean) * s.horizontal * 1.5f;
        const float V = s.vertical * 1.5f;
        vec3 d = unitOr(n + (tg * std::cos(theta) + bn * std::sin(theta)) * H + g * V, vec3(0, 0, 1));

        vec3 q = root - n * (imbed * Ls * 0.3f);
        f.points.push_back(q);
        const float step = Ls / float(segs);
        for (int k = 1; k <= segs; ++k) {
            d = unitOr(d + vec3(0, pull, 0), vec3(0, 0, 1));
            q = q + d * step;
            f.points.push_back(q);
        }
        strands.push_back({n, (0.75f + 0.5f * R(kWidth)) * half});
    }
    f.strandCount = strands.size();
    if (strands.empty()) {
        f.points.clear();
        return false;
    }

    if (s.clumps > 0) {
        const float c = std::min(s.clumps, 1.0f);
        const float size = 5 * spacing;
        std::vector<float> frac(PP);
        for (int k = 1; k <= segs; ++k) frac[size_t(k)] = std::pow(float(k) / float(segs), 1.3f) * c * 0.9f;
        std::unordered_map<uint64_t, uint32_t> leaders;
        leaders.reserve(size_t(f.strandCount / 8 + 16));
        for (size_t st = 0; st < strands.size(); ++st) {
            vec3* p = &f.points[st * PP];
            const uint64_t cx = u32(floorInt(p[0].x / size)), cy = u32(floorInt(p[0].y / size)),
                           cz = u32(floorInt(p[0].z / size));
            const uint64_t key = (cx * 73856093u) ^ ((cy * 19349663u) << 20) ^ ((cz * 83492791u) << 40);
            auto ins = leaders.emplace(key, uint32_t(st));
            if (ins.second) continue;
            const vec3* lead = &f.points[size_t(ins.first->second) * PP];
            for (size_t k = 1; k < PP; ++k) p[k] = p[k] + (lead[k] - p[k]) * frac[k];
        }
    }

    buildMesh(f, strands, segs);
    return true;
}
