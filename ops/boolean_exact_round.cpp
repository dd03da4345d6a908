// The mend of a rounded cut result: collapses of too short sides at cut
// points and flips or collapses of triangles without area, one at a time in
// triangle order.
#include "ops/boolean_exact_round.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "core/mesh.h"
#include "core/parallel_sort.h"
#include "ops/mesh_faults.h"

namespace ops {

namespace exact {

namespace {

constexpr uint32_t kNone = 0xffffffffu;

struct Mender
{
    std::vector<TriKey>& keys;
    const std::vector<float>& props;
    uint32_t P = 3, firstB = 0, firstCut = 0;
    double short2 = 0;  // squared length below which a side the cut made is too short

    std::vector<uint8_t> alive, changed;
    std::vector<uint32_t> first, at;                             // the triangles at each point, as found
    std::unordered_map<uint32_t, std::vector<uint32_t>> joined;  // triangles that came to a point later
    std::vector<uint32_t> into;                                  // per point: the point it was collapsed into

    Mender(std::vector<TriKey>& k, const std::vector<float>& p) : keys(k), props(p) {}

    uint32_t corner(uint32_t t, int k) const { return keys[t][size_t(2 + k)]; }
    vec3 pos(uint32_t p) const
    {
        const float* q = &props[size_t(p) * P];
        return vec3(q[0], q[1], q[2]);
    }
    bool cut(uint32_t p) const { return p >= firstCut; }
    // Whether t's corners are not all points one solid was built with.
    bool made(uint32_t t) const
    {
        const uint32_t a = corner(t, 0), b = corner(t, 1), c = corner(t, 2);
        return cut(a) || cut(b) || cut(c) || (a < firstB) != (b < firstB) || (a < firstB) != (c < firstB);
    }
    bool holds(uint32_t t, uint32_t p) const { return corner(t, 0) == p || corner(t, 1) == p || corner(t, 2) == p; }

    static double dist2(vec3 a, vec3 b)
    {
        const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
        return x * x + y * y + z * z;
    }
    static void normal(vec3 a, vec3 b, vec3 c, double n[3])
    {
        const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
    }
    static bool sameWay(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] > 0; }
    // Height over longest side, relative to that side.
    static double shape(vec3 a, vec3 b, vec3 c)
    {
        double n[3];
        normal(a, b, c, n);
        const double longest = std::max({dist2(a, b), dist2(b, c), dist2(c, a)});
        return longest > 0 ? std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / longest : 0;
    }
    bool thin(uint32_t a, uint32_t b, uint32_t c) const { return thinTriangle(pos(a), pos(b), pos(c)); }
    bool thin(uint32_t t) const { return thin(corner(t, 0), corner(t, 1), corner(t, 2)); }

    // The shortest side of t (its first corner), when it is too short: a
    // cut point, or a point of one solid, closer to another (of the other
    // solid) than allowed, or any side of a triangle without area closer
    // than that. -1 otherwise.
    int shortSide(uint32_t t, bool flat) const
    {
        int best = -1;
        double len = short2;
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t a = corner(t, k), b = corner(t, (k + 1) % 3);
            const double d = dist2(pos(a), pos(b));
            if (d < len && (flat || cut(a) || cut(b) || (a < firstB) != (b < firstB)))
                best = k, len = d;
        }
        return best;
    }
    // Whether t is a fault the mend must take away: a triangle without area
    // that the cut made (one a solid came with is its own). A short side
    // whose collapse would fold or pinch the surface (a sliver of a piece,
    // say) stays: its triangles have area.
    bool mustMend(uint32_t t) const { return made(t) && thin(t); }

    // The living triangles at p, in order.
    std::vector<uint32_t> star(uint32_t p) const
    {
        std::vector<uint32_t> s;
        for (uint32_t i = first[p]; i < first[size_t(p) + 1]; ++i)
            if (alive[at[i]] && holds(at[i], p))
                s.push_back(at[i]);
        const auto more = joined.find(p);
        if (more != joined.end())
            for (uint32_t t : more->second)
                if (alive[t] && holds(t, p))
                    s.push_back(t);
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        return s;
    }
    // The points joined to p by a side.
    std::vector<uint32_t> ring(const std::vector<uint32_t>& s, uint32_t p) const
    {
        std::vector<uint32_t> r;
        for (uint32_t t : s)
            for (int k = 0; k < 3; ++k)
                if (corner(t, k) != p)
                    r.push_back(corner(t, k));
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
        return r;
    }
    uint32_t apex(uint32_t t, uint32_t a, uint32_t b) const
    {
        for (int k = 0; k < 3; ++k)
            if (corner(t, k) != a && corner(t, k) != b)
                return corner(t, k);
        return kNone;
    }
    void set(uint32_t t, uint32_t a, uint32_t b, uint32_t c)
    {
        keys[t][2] = a, keys[t][3] = b, keys[t][4] = c;
        changed[t] = 1;
    }

    // Moves every triangle at `drop` to `keep` and removes the two on the
    // side between them, when the surface stays two-manifold, no triangle
    // turns over and none loses its area.
    bool collapse(uint32_t keep, uint32_t drop)
    {
        const std::vector<uint32_t> sk = star(keep), sd = star(drop);
        std::vector<uint32_t> side, moved;
        for (uint32_t t : sd)
            (holds(t, keep) ? side : moved).push_back(t);
        if (side.size() != 2)
            return false;
        const uint32_t x = apex(side[0], keep, drop), y = apex(side[1], keep, drop);
        if (x == y)
            return false;
        // The points both ends reach must be the two across the side.
        const std::vector<uint32_t> rk = ring(sk, keep), rd = ring(sd, drop);
        std::vector<uint32_t> common;
        std::set_intersection(rk.begin(), rk.end(), rd.begin(), rd.end(), std::back_inserter(common));
        if (common.size() != 2 || common[0] != std::min(x, y) || common[1] != std::max(x, y))
            return false;
        std::vector<std::array<uint32_t, 3>> sets;
        for (uint32_t t : sk)
            if (!holds(t, drop))
            {
                std::array<uint32_t, 3> c = {corner(t, 0), corner(t, 1), corner(t, 2)};
                std::sort(c.begin(), c.end());
                sets.push_back(c);
            }
        for (uint32_t t : moved)
        {
            uint32_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = corner(t, k) == drop ? keep : corner(t, k);
            const bool wasThin = thin(t), isThin = thin(c[0], c[1], c[2]);
            if (isThin && !wasThin)
                return false;
            if (!wasThin && !isThin)
            {
                double n0[3], n1[3];
                normal(pos(corner(t, 0)), pos(corner(t, 1)), pos(corner(t, 2)), n0);
                normal(pos(c[0]), pos(c[1]), pos(c[2]), n1);
                if (!sameWay(n0, n1))
                    return false;
            }
            std::array<uint32_t, 3> s = {c[0], c[1], c[2]};
            std::sort(s.begin(), s.end());
            if (std::find(sets.begin(), sets.end(), s) != sets.end())
                return false;
        }
        for (uint32_t t : side)
            alive[t] = 0;
        std::vector<uint32_t>& to = joined[keep];
        for (uint32_t t : moved)
        {
            uint32_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = corner(t, k) == drop ? keep : corner(t, k);
            set(t, c[0], c[1], c[2]);
            to.push_back(t);
        }
        into[drop] = keep;
        return true;
    }

    // Collapses the side from corner k of t, keeping a built point, else
    // the lower one; the other way when that is refused.
    bool collapseSide(uint32_t t, int k)
    {
        const uint32_t a = corner(t, k), b = corner(t, (k + 1) % 3);
        const bool keepA = cut(a) != cut(b) ? !cut(a) : a < b;
        return keepA ? collapse(a, b) || collapse(b, a) : collapse(b, a) || collapse(a, b);
    }

    // Turns the longest side of the flat triangle t (a, b, apex v) into a
    // side from v to the far triangle's apex w: (a, w, v) and (w, b, v),
    // both with the far triangle's solid and face. The far triangle, or
    // kNone when the flip is refused.
    uint32_t flipLongest(uint32_t t)
    {
        int k = 0;
        double longest = -1;
        for (int j = 0; j < 3; ++j)
        {
            const double d = dist2(pos(corner(t, j)), pos(corner(t, (j + 1) % 3)));
            if (d > longest)
                longest = d, k = j;
        }
        const uint32_t a = corner(t, k), b = corner(t, (k + 1) % 3), v = corner(t, (k + 2) % 3);
        uint32_t far = kNone;
        int found = 0;
        for (uint32_t u : star(a))
            if (u != t && holds(u, b))
                far = u, ++found;
        if (found != 1)
            return kNone;
        const uint32_t w = apex(far, a, b);
        if (w == v || w == kNone)
            return kNone;
        const std::vector<uint32_t> rv = ring(star(v), v);
        if (std::binary_search(rv.begin(), rv.end(), w))
            return kNone;
        const vec3 A = pos(a), B = pos(b), V = pos(v), W = pos(w);
        if (thinTriangle(A, W, V) || thinTriangle(W, B, V))
            return kNone;
        if (std::min(shape(A, W, V), shape(W, B, V)) <= std::min(shape(A, B, V), shape(B, A, W)))
            return kNone;
        double n1[3], n2[3], nf[3];
        normal(A, W, V, n1);
        normal(W, B, V, n2);
        if (!sameWay(n1, n2))
            return kNone;
        if (!thinTriangle(B, A, W))
        {
            normal(B, A, W, nf);
            if (!sameWay(n1, nf) || !sameWay(n2, nf))
                return kNone;
        }
        keys[t][0] = keys[far][0], keys[t][1] = keys[far][1];
        set(t, a, w, v);
        set(far, w, b, v);
        joined[w].push_back(t);
        joined[v].push_back(far);
        return far;
    }
};

}  // namespace

bool mendRounded(std::vector<TriKey>& keys, const std::vector<float>& props, uint32_t propCount, uint32_t firstB,
                 uint32_t firstCut, std::vector<uint32_t>& mergeFrom, std::vector<uint32_t>& mergeTo)
{
    const int64_t T = int64_t(keys.size());
    const size_t V = propCount ? props.size() / propCount : 0;
    if (T == 0 || V == 0)
        return true;
    Mender m(keys, props);
    m.P = propCount;
    m.firstB = firstB;
    m.firstCut = firstCut;
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
#pragma omp parallel for schedule(static, 4096) reduction(min : lo[:3]) reduction(max : hi[:3])
    for (int64_t i = 0; i < int64_t(V); ++i)
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], props[size_t(i) * propCount + size_t(k)]);
            hi[k] = std::max(hi[k], props[size_t(i) * propCount + size_t(k)]);
        }
    const double diag = std::sqrt(Mender::dist2(vec3(lo[0], lo[1], lo[2]), vec3(hi[0], hi[1], hi[2])));
    // Points this near could share a cell of a weld at a millionth of the
    // diagonal (its cell at least 1e-9 long).
    const double tooNear = 2 * std::max(1e-6 * diag, 1e-9);
    m.short2 = tooNear * tooNear;

    // What needs mending, found on the team.
    std::vector<uint8_t> bad(static_cast<size_t>(T), 0);
    int any = 0;
#pragma omp parallel for schedule(static, 4096) reduction(| : any)
    for (int64_t t = 0; t < T; ++t)
        if (m.thin(uint32_t(t)) || m.shortSide(uint32_t(t), false) >= 0)
            bad[size_t(t)] = 1, any = 1;
    if (!any)
        return true;

    m.alive.assign(size_t(T), 1);
    m.changed.assign(size_t(T), 0);
    m.into.assign(V, kNone);
    m.first.assign(V + 1, 0);
    for (const TriKey& k : keys)
        for (int c = 2; c < 5; ++c)
            ++m.first[size_t(k[size_t(c)]) + 1];
    for (size_t p = 0; p < V; ++p)
        m.first[p + 1] += m.first[p];
    m.at.resize(size_t(T) * 3);
    {
        std::vector<uint32_t> fill(m.first.begin(), m.first.end() - 1);
        for (int64_t t = 0; t < T; ++t)
            for (int c = 2; c < 5; ++c)
                m.at[fill[keys[size_t(t)][size_t(c)]]++] = uint32_t(t);
    }

    std::deque<uint32_t> todo;
    for (int64_t t = 0; t < T; ++t)
        if (bad[size_t(t)])
            todo.push_back(uint32_t(t));
    std::vector<uint8_t>& queued = bad;
    size_t steps = 0;
    const size_t most = 64 * todo.size() + 4096;
    while (!todo.empty() && steps++ < most)
    {
        const uint32_t t = todo.front();
        todo.pop_front();
        queued[t] = 0;
        if (!m.alive[t])
            continue;
        const bool flat = m.thin(t);
        const int k = m.shortSide(t, flat);
        if (!flat && k < 0)
            continue;
        uint32_t touched = kNone;
        if (k >= 0 && m.collapseSide(t, k))
            touched = m.into[m.corner(t, k)] == kNone ? m.corner(t, k) : m.corner(t, (k + 1) % 3);
        else if (const uint32_t far = flat ? m.flipLongest(t) : kNone; far != kNone)
        {
            for (uint32_t u : {t, far})
                if (!queued[u])
                    queued[u] = 1, todo.push_back(u);
            continue;
        }
        else if (flat && k < 0)
        {
            // No flip: the shortest side goes.
            int s = 0;
            double len = INFINITY;
            for (int j = 0; j < 3; ++j)
            {
                const double d = Mender::dist2(m.pos(m.corner(t, j)), m.pos(m.corner(t, (j + 1) % 3)));
                if (d < len)
                    len = d, s = j;
            }
            const uint32_t a = m.corner(t, s), b = m.corner(t, (s + 1) % 3);
            if (m.collapseSide(t, s))
                touched = m.into[a] == kNone ? a : b;
        }
        if (touched == kNone)
            continue;
        for (uint32_t u : m.star(touched))
            if (!queued[u])
                queued[u] = 1, todo.push_back(u);
    }

    int left = 0;
#pragma omp parallel for schedule(static, 4096) reduction(| : left)
    for (int64_t t = 0; t < T; ++t)
        if (m.alive[size_t(t)] && m.mustMend(uint32_t(t)))
            left = 1;
    if (left)
        return false;

    // Each collapsed point names the point it ended in.
    for (size_t p = 0; p < V; ++p)
        if (m.into[p] != kNone)
        {
            uint32_t q = m.into[p];
            while (m.into[q] != kNone)
                q = m.into[q];
            mergeFrom.push_back(uint32_t(p));
            mergeTo.push_back(q);
        }
    // Changed triangles start at their lowest corner; the record goes back
    // into key order.
    size_t kept = 0;
    for (int64_t t = 0; t < T; ++t)
    {
        if (!m.alive[size_t(t)])
            continue;
        TriKey k = keys[size_t(t)];
        if (m.changed[size_t(t)])
        {
            const int low = k[2] < k[3] ? (k[2] < k[4] ? 0 : 2) : (k[3] < k[4] ? 1 : 2);
            const uint32_t c[3] = {k[2], k[3], k[4]};
            k[2] = c[low], k[3] = c[(low + 1) % 3], k[4] = c[(low + 2) % 3];
        }
        keys[kept++] = k;
    }
    keys.resize(kept);
    parallelSort(keys.begin(), keys.end());
    return true;
}

}  // namespace exact

}  // namespace ops
