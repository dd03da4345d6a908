// Planar rim evening: where the flat cut of a Planar step meets the untouched
// surface the rim follows the mesh edges. Each point near the rim is moved
// toward where the rim curve crosses its neighbourhood, by an offset kept per
// slot, which the next Planar dab takes back before it cuts again.
#include <algorithm>
#include <cmath>

#include "sculpt/stroke.h"

namespace {

constexpr size_t kSerialRing = 20000;
// A lowered rim point keeps this share of its height (the float just below
// 0.4, as the rim rule has it).
constexpr float kLower = 0.39999998f;

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// s(x) = x^2 (3 - 2x) on 0..1; 0 below (and for NaN).
inline float fade(float x)
{
    if (!(x > 0))
        return 0;
    const float g = std::min(x, 1.0f);
    return g * g * (3 - 2 * g);
}

// The largest stored share of a slot over the copies; kPlanFar when the
// slot has no row. A later copy must be strictly larger to win.
float rowPeak(const Stroke& s, int slot, int& copy)
{
    const size_t stride = size_t(std::max(s.planarStride, 0));
    float best = Stroke::kPlanFar;
    if (slot < 0 || stride == 0 || s.planarShares.size() < (size_t(slot) + 1) * stride)
        return best;
    const float* row = s.planarShares.data() + size_t(slot) * stride;
    for (size_t k = 0; k < stride; ++k)
        if (row[k] > best)
        {
            best = row[k];
            copy = int(k);
        }
    return best;
}

// Read-only view of the stroke's Planar state for one evenRims call.
struct Rim
{
    const Stroke& s;
    const Mesh& m;
    float E, R, sigma, eps;

    vec3 base(int p) const
    {
        const int sl = s.slotOf[size_t(p)];
        return sl >= 0 ? s.step->positions[size_t(sl)] : m.positions[size_t(p)];
    }
    float height(int k, vec3 x) const
    {
        return sigma * dot(x - s.planarCentres[size_t(k)], s.planarNormals[size_t(k)]);
    }
    // The point's offset-free current position.
    vec3 bare(int p) const
    {
        const int sl = s.slotOf[size_t(p)];
        vec3 x = m.positions[size_t(p)];
        if (sl >= 0 && size_t(sl) < s.planarOffset.size())
            x -= s.planarOffset[size_t(sl)];
        return x;
    }
    // The point holds a rim offset or the evened flag from an earlier pass.
    bool holds(int p) const
    {
        const int sl = s.slotOf[size_t(p)];
        return sl >= 0 && size_t(sl) < s.planarOffset.size() &&
               (length2(s.planarOffset[size_t(sl)]) > 0 || (size_t(sl) < s.planarRim.size() && s.planarRim[size_t(sl)]));
    }

    // The share of a point's height H above plane k that the cut removed.
    float cutShare(int p, int k, float H) const { return clamp01(1 - height(k, bare(p)) / H); }

    // The rim fit from point a (share x, copy k, base B): the least-squares
    // gradient of the neighbours' shares in the plane of copy k, stepped to
    // the rim level; with slope, also risen along the plane normal.
    bool fit(int a, int k, float x, vec3 B, bool slope, float limit, vec3& out) const
    {
        const vec3 N = s.planarNormals[size_t(k)];
        vec3 right, upv;
        s.frame(N, right, upv);
        double saa = 0, sbb = 0, sab = 0, saw = 0, sbw = 0, saz = 0, sbz = 0;
        float r2 = 0;
        int n = 0;
        IdxSpan nb = m.neighbours(a);
        for (size_t j = 0; j < nb.size(); ++j)
        {
            const int u = nb[j];
            const int sl = s.slotOf[size_t(u)];
            int c = 0;
            const float w = rowPeak(s, sl, c);
            if (!(w > Stroke::kPlanFar))
                continue;
            const vec3 d = s.step->positions[size_t(sl)] - B;
            const double da = dot(d, right), db = dot(d, upv), dz = dot(d, N), dw = double(w) - x;
            saa += da * da;
            sbb += db * db;
            sab += da * db;
            saw += da * dw;
            sbw += db * dw;
            saz += da * dz;
            sbz += db * dz;
            r2 = std::max(r2, float(da * da + db * db));
            ++n;
        }
        if (n <= 2)
            return false;
        const double det = saa * sbb - sab * sab;
        if (1e-4 * (saa + sbb) * (saa + sbb) > det)
            return false;
        double ga = (sbb * saw - sab * sbw) / det, gb = (saa * sbw - sab * saw) / det;
        const double g = std::sqrt(ga * ga + gb * gb);
        if (!(g >= 1e-12))
            return false;
        const double len = double(E - x) * R;
        if (len * len > double(r2) * limit * limit)
            return false;
        ga = ga / g * len;
        gb = gb / g * len;
        out = right * float(ga) + upv * float(gb);
        if (slope)
        {
            const double za = (sbb * saz - sab * sbz) / det, zb = (saa * sbz - sab * saz) / det;
            out += N * float(za * ga + zb * gb);
        }
        return true;
    }

    // Crossings of the rim on the edges from a point inside (share h, copy
    // k, base B) to its neighbours below the rim, kept above plane k.
    int crossings(int p, int k, float h, vec3 B, vec3& sum) const
    {
        int n = 0;
        IdxSpan nb = m.neighbours(p);
        for (size_t j = 0; j < nb.size(); ++j)
        {
            int cu = 0;
            const float W = s.planNear(nb[j], cu);
            if (!(W < E))
                continue;
            const vec3 X = B + (base(nb[j]) - B) * ((h - E) / (h - W));
            if (height(k, X) > 0)
            {
                sum += X;
                ++n;
            }
        }
        return n;
    }

    // A neighbour inside the cut with a slot and a base above its copy's
    // plane: its share W, copy ku, base Mu and that base's height Hu.
    bool insideAbove(int u, float& W, int& ku, vec3& Mu, float& Hu) const
    {
        ku = 0;
        W = s.planNear(u, ku);
        if (!(W >= E) || s.slotOf[size_t(u)] < 0)
            return false;
        Mu = base(u);
        Hu = height(ku, Mu);
        return Hu > eps;
    }

    // The rim point of an inside point: the fit when it stays above the
    // plane, else the mean crossing.
    vec3 rimPoint(int p, int k, float h, vec3 B, vec3 sum, int n) const
    {
        vec3 d;
        if (fit(p, k, h, B, true, 1.25f, d) && height(k, B + d) > eps)
            return B + d;
        return sum / float(n);
    }

    // The offset and flag of one ring point.
    void even(int v, vec3& offset, uint8_t& flag) const
    {
        offset = vec3();
        flag = 0;
        if ((s.anyHidden || s.onlyGroup >= 0) && !s.usable(v))
            return;
        int k = 0;
        const float h = s.planNear(v, k);
        const vec3 M = base(v);
        float c = 0;
        IdxSpan nb = m.neighbours(v);
        for (size_t j = 0; j < nb.size(); ++j)
            c = std::max(c, length2(base(nb[j]) - M));
        const float off = (h - E) * R;
        if (!(off * off <= 12 * c))
            return;
        const float rc = 0.5f * std::sqrt(c) + 1e-30f;
        const vec3 N = s.planarNormals[size_t(k)], C = s.planarCentres[size_t(k)];

        if (h >= E)
        {
            // Inside the cut: only points that started above the plane.
            if (s.slotOf[size_t(v)] < 0)
                return;
            const float H = height(k, M);
            if (!(H > eps))
                return;
            const float cut = cutShare(v, k, H);
            vec3 sum;
            const int n = crossings(v, k, h, M, sum);
            if (n > 0)
            {
                // The rim crosses v's own edges: lift v toward the rim point,
                // lowered toward the plane.
                const vec3 T = rimPoint(v, k, h, M, sum, n);
                const vec3 low = T - N * (kLower * dot(T - C, N));
                const vec3 foot = M - N * dot(M - C, N);
                offset = (low - foot) * (fade(height(k, T) / rc) * cut);
                flag = 1;
                return;
            }
            // One ring further: the rim points of inside neighbours.
            float total = 0;
            vec3 rims;
            int found = 0;
            for (size_t j = 0; j < nb.size(); ++j)
            {
                const int u = nb[j];
                int ku;
                float W, Hu;
                vec3 Mu;
                if (!insideAbove(u, W, ku, Mu, Hu) || m.neighbours(u).empty())
                    continue;
                vec3 su;
                const int nu = crossings(u, ku, W, Mu, su);
                if (nu == 0)
                    continue;
                const vec3 Tu = rimPoint(u, ku, W, Mu, su, nu);
                total += height(ku, Tu);
                rims += Tu;
                ++found;
            }
            if (found == 0)
                return;
            vec3 L;
            if (!fit(v, k, h, M, false, 2.6f, L))
            {
                L = rims / float(found) - M;
                L -= N * dot(L, N);
            }
            offset = L * (fade(total / float(found) / rc) * cut);
            return;
        }

        // Outside the cut: pulled toward the crossings on edges to inside
        // neighbours.
        int n = 0, lastCopy = k;
        float heights = 0, cuts = 0;
        vec3 sumX;
        for (size_t j = 0; j < nb.size(); ++j)
        {
            const int u = nb[j];
            int ku;
            float W, Hu;
            vec3 Mu;
            if (!insideAbove(u, W, ku, Mu, Hu))
                continue;
            const vec3 X = Mu + (M - Mu) * ((W - E) / (W - h));
            const float hx = height(ku, X);
            if (!(hx > 0))
                continue;
            ++n;
            heights += hx;
            sumX += X;
            cuts += cutShare(u, ku, Hu);
            lastCopy = ku;
        }
        if (n == 0)
            return;
        vec3 L;
        if (!fit(v, lastCopy, h, M, true, 1.25f, L))
            L = sumX / float(n) - M;
        const float mk = size_t(v) < m.mask.size() ? m.mask[size_t(v)] : 0;
        offset = L * ((1 - mk) * (cuts / float(n)) * fade(heights / float(n) / rc));
    }
};

}  // namespace

float Stroke::planNear(int point, int& copy) const
{
    copy = 0;
    const int slot = slotOf[size_t(point)];
    const float stored = rowPeak(*this, slot, copy);
    if (stored > kPlanFar)
        return stored;
    const size_t copies = std::min({planarCentres.size(), planarNormals.size(), planarFrom.size(), planarTo.size()});
    if (copies == 0 || !(planarRadius > 0))
        return kPlanFar;
    const vec3 P = slot >= 0 ? step->positions[size_t(slot)] : mesh->positions[size_t(point)];
    float best = -INFINITY;
    for (size_t k = 0; k < copies; ++k)
    {
        // Distance to the copy's dab segment, measured within its cut plane.
        const vec3 N = planarNormals[k], a = planarFrom[k];
        const vec3 q = P - N * dot(P - a, N) - a;
        const vec3 b = planarTo[k] - N * dot(planarTo[k] - a, N) - a;
        const float l2 = length2(b);
        const float F = l2 > 1e-20f ? length(q - b * clamp01(dot(q, b) / l2)) : length(q);
        const float G = 1 - F / planarRadius;
        if (G > best)
        {
            best = G;
            copy = int(k);
        }
    }
    return std::min(0.0f, best);
}

void Stroke::evenRims(std::vector<int32_t>& ring)
{
    if (planarCentres.empty() || planarCentres.size() != planarNormals.size() || !step || !mesh ||
        !(planarRadius > 0))
        return;
    Mesh& m = *mesh;
    const Rim rim{*this, m, planarCutoff, planarRadius, planarSign, 1e-5f * planarRadius};
    const size_t count = ring.size(), listed = finishList.size();
    thread_local std::vector<vec3> offsets;
    thread_local std::vector<uint8_t> flags;
    offsets.resize(count);
    flags.resize(count);
    vec3* out = offsets.data();
    uint8_t* fl = flags.data();
    const int32_t* pts = ring.data();
    const long n = long(count);
    const int32_t* slots = slotOf.data();
    const vec3* bases = step->positions.data();
    const size_t stride = size_t(std::max(planarStride, 0));
#pragma omp parallel for schedule(dynamic, 512) if (count > kSerialRing)
    for (long i = 0; i < n; ++i)
    {
        // The neighbours' slots of a point further on, and the bases of a
        // nearer one, are fetched early: they are the scattered reads.
        if (i + 12 < n)
        {
            IdxSpan nb = m.neighbours(pts[i + 12]);
            for (size_t j = 0; j < nb.size(); ++j)
                __builtin_prefetch(slots + nb[j]);
        }
        if (i + 6 < n)
        {
            const int own = slots[pts[i + 6]];
            if (own >= 0 && stride > 0 && planarShares.size() >= (size_t(own) + 1) * stride)
                __builtin_prefetch(planarShares.data() + size_t(own) * stride);
            IdxSpan nb = m.neighbours(pts[i + 6]);
            for (size_t j = 0; j < nb.size(); ++j)
            {
                const int sl = slots[nb[j]];
                __builtin_prefetch(sl >= 0 ? bases + sl : m.positions.data() + nb[j]);
            }
        }
        rim.even(pts[i], out[i], fl[i]);
        // Bit 1: the point is to be applied (it holds an offset, or gets one).
        if (fl[i] || length2(out[i]) != 0 || rim.holds(pts[i]))
            fl[i] |= 2;
    }

    // Applied in ring order: every move goes through touch, offsets replace
    // the ones given before, moved neighbours join the step and bring their
    // own ring (neighbours, and the far corner of each quad split through
    // them).
    auto join = [&](int q) {
        if (finishStamp[size_t(q)] != finishEpoch)
        {
            finishStamp[size_t(q)] = finishEpoch;
            ring.push_back(q);
        }
    };
    for (size_t i = 0; i < count; ++i)
    {
        if (!(flags[i] & 2))
            continue;
        const int p = ring[i];
        const vec3 o = offsets[i];
        const uint8_t f = flags[i] & 1;
        const int slot = touch(p);
        if (planarOffset.size() < step->points.size())
            planarOffset.resize(step->points.size(), vec3());
        if (planarRim.size() < planarOffset.size())
            planarRim.resize(planarOffset.size(), 0);
        m.positions[size_t(p)] += o - planarOffset[size_t(slot)];
        planarOffset[size_t(slot)] = o;
        planarRim[size_t(slot)] = f;
        if (i >= listed)
        {
            finishList.push_back(p);
            IdxSpan nb = m.neighbours(p);
            for (size_t k = 0; k < nb.size(); ++k)
                join(nb[k]);
            IdxSpan fs = m.facesOf(p);
            for (size_t k = 0; k < fs.size(); ++k)
            {
                const int q = diagonalPartner(m.faces[size_t(fs[k])], p);
                if (q >= 0)
                    join(q);
            }
        }
    }
}
