// Quadric-error decimation by cheapest-first edge collapse.
//
// Candidates live in a min-heap that only grows: a collapse bumps the
// survivor's stamp and pushes fresh entries, and an entry whose stamps no
// longer match is dropped when it comes out (lazy deletion). An entry keeps
// the sum of its two ends' stamps (stamps only grow, so the sum changes when
// either does) and no target: the target is recomputed when a current entry
// comes out, from the same quadrics and positions, so it is the same.
//
// Before the work, the two sides of an unwelded seam (open sides lying on
// each other) are joined, so that a seam is neither held like a border nor
// torn open by collapses on one side of it.
#include "ops/ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include <immintrin.h>
#include <omp.h>

#include "core/sysmem.h"
#include "ops/mesh_faults.h"
#include "ops/weld.h"

namespace ops {

namespace {

constexpr long kSerialMin = 8192;

// Points of an unwelded seam lie within this share of the bounds' diagonal
// of each other.
constexpr double kSeamWeld = 1e-6;

// An allocator that leaves new elements of trivially copyable types
// unwritten (their member defaults too), so that a large array's pages are
// first touched by the parallel pass that fills it rather than by one
// thread beforehand, and scratch lists grow without being cleared.
template <class T>
struct Unset : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = Unset<U>;
    };
    Unset() = default;
    template <class U>
    Unset(const Unset<U>&)
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        if constexpr (!std::is_trivially_copyable_v<U>)
            ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
template <class T>
using Array = std::vector<T, Unset<T>>;

// Sizes `v` to n elements left unwritten, in fresh storage advised for huge
// pages; every element must be written before it is read.
template <class T>
void sizeUnset(Array<T>& v, size_t n)
{
    Array<T>().swap(v);
    v.reserve(n);
    sysmem::adviseHugePages(v.data(), n * sizeof(T));
    v.resize(n);
}

// Upper triangle of a symmetric 4x4 matrix, row by row.
struct Quadric
{
    double xx = 0, xy = 0, xz = 0, xd = 0, yy = 0, yz = 0, yd = 0, zz = 0, zd = 0, dd = 0;

    void addPlane(double nx, double ny, double nz, double d, double w)
    {
        xx += w * nx * nx;
        xy += w * nx * ny;
        xz += w * nx * nz;
        xd += w * nx * d;
        yy += w * ny * ny;
        yz += w * ny * nz;
        yd += w * ny * d;
        zz += w * nz * nz;
        zd += w * nz * d;
        dd += w * d * d;
    }
    Quadric& operator+=(const Quadric& o)
    {
        xx += o.xx;
        xy += o.xy;
        xz += o.xz;
        xd += o.xd;
        yy += o.yy;
        yz += o.yz;
        yd += o.yd;
        zz += o.zz;
        zd += o.zd;
        dd += o.dd;
        return *this;
    }
    double error(vec3 p) const
    {
        const double x = p.x, y = p.y, z = p.z;
        return xx * x * x + 2 * xy * x * y + 2 * xz * x * z + 2 * xd * x + yy * y * y + 2 * yz * y * z +
               2 * yd * y + zz * z * z + 2 * zd * z + dd;
    }
};

inline Quadric sum(const Quadric& a, const Quadric& b)
{
    Quadric q = a;
    q += b;
    return q;
}

// The collapse target of an edge under the summed quadric: the first
// strictly cheapest of a, b and the midpoint.
inline vec3 target(const Quadric& q, vec3 pa, vec3 pb, double& cost)
{
    vec3 best = (pa + pb) / 2.0f;
    cost = 1e300;
    const vec3 tries[3] = {pa, pb, best};
    for (const vec3& t : tries)
    {
        const double e = q.error(t);
        if (e < cost)
        {
            cost = e;
            best = t;
        }
    }
    return best;
}

// The cost target() finds for q, pa and pb, with the errors at pa and pb
// taken in the two lanes of one register, term for term as error() takes
// them.
inline double cheapest(const Quadric& q, vec3 pa, vec3 pb)
{
    const vec3 mid = (pa + pb) / 2.0f;
    const __m128d x = _mm_set_pd(pb.x, pa.x), y = _mm_set_pd(pb.y, pa.y), z = _mm_set_pd(pb.z, pa.z);
    auto k = [](double v) { return _mm_set1_pd(v); };
    __m128d s = _mm_mul_pd(_mm_mul_pd(k(q.xx), x), x);
    s = _mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(k(2 * q.xy), x), y));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(k(2 * q.xz), x), z));
    s = _mm_add_pd(s, _mm_mul_pd(k(2 * q.xd), x));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(k(q.yy), y), y));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(k(2 * q.yz), y), z));
    s = _mm_add_pd(s, _mm_mul_pd(k(2 * q.yd), y));
    s = _mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(k(q.zz), z), z));
    s = _mm_add_pd(s, _mm_mul_pd(k(2 * q.zd), z));
    s = _mm_add_pd(s, k(q.dd));
    double e[2];
    _mm_storeu_pd(e, s);
    double cost = 1e300;
    for (const double v : {e[0], e[1], q.error(mid)})
        if (v < cost)
            cost = v;
    return cost;
}

// Whether the face with corners p turns over when they move to m: its
// normal turns by more than about 78.5 degrees (cos 0.2), or the move leaves
// it without area where it had some.
bool turnedFace(const vec3 p[3], const vec3 m[3])
{
    const vec3 n = cross(p[1] - p[0], p[2] - p[0]);
    const vec3 e1 = m[1] - m[0], e2 = m[2] - m[0];
    const vec3 n2 = cross(e1, e2);
    const double dn = double(n.x) * n2.x + double(n.y) * n2.y + double(n.z) * n2.z;
    // sqrt(A) sqrt(B) 0.2 > dn; where the squares of the two sides differ
    // by far more than their rounding, without the roots.
    const double A = double(length2(n)), B = double(length2(n2));
    const double X = A * B * 0.04, Y = dn * dn;
    if (!(dn > 0 && X < Y * (1 - 1e-9)))
    {
        if (dn > 0 && X > Y * (1 + 1e-9))
            return true;
        if (std::sqrt(A) * std::sqrt(B) * 0.2 > dn)
            return true;
    }
    // Clearly not thin in single precision, or else asked exactly. The
    // longest side's square is below u (the third side is at most the sum
    // of the other two): a face clear against u is clear against it.
    const float s12 = length2(e1) + length2(e2), u = 4.0f * s12;
    if (s12 > 1e-30f && length2(n2) > 1e-10f * u * u)
        return false;
    const float l2 = std::max(length2(m[1] - m[0]), std::max(length2(m[2] - m[1]), length2(m[0] - m[2])));
    return !(length2(n2) > 1e-10f * l2 * l2) && thinTriangle(m[0], m[1], m[2]) && !thinTriangle(p[0], p[1], p[2]);
}

typedef float Wide8f __attribute__((vector_size(32)));
typedef double Wide4d __attribute__((vector_size(32)));
typedef int Wide8i __attribute__((vector_size(32)));
typedef long long Wide4l __attribute__((vector_size(32)));

// Up to eight faces, one to a lane, for turnedFace()'s quick bounds in
// wide registers: each face's corners as they stand (x, y, z and a fourth
// float read along) and which of them moves.
struct FaceLanes
{
    alignas(16) float p[3][8][4] = {};
    alignas(32) float which[8] = {};  // the corner that moves, 0, 1 or 2
    int face[8] = {}, moved[8] = {};

    // Lane `lane` holds face f, whose corners c are laid out as vec3 at the
    // start of 16 readable bytes, with v, its corner k, moving.
    void set(int lane, int f, int v, int k, const float* c0, const float* c1, const float* c2)
    {
        std::memcpy(p[0][lane], c0, 16);
        std::memcpy(p[1][lane], c1, 16);
        std::memcpy(p[2][lane], c2, 16);
        which[lane] = float(k);
        face[lane] = f;
        moved[lane] = v;
    }
    // Lanes from n on repeat lane 0.
    void fill(int n)
    {
        for (int i = n; i < 8; ++i)
            for (int k = 0; k < 3; ++k)
                std::memcpy(p[k][i], p[k][0], 16);
    }
    // Corner k of every lane, x, y and z across the lanes, as it stands (p)
    // and with the moving corners at t (m).
    __attribute__((target("avx"))) void rows(int k, __m256 t[3], Wide8f p[3], Wide8f m[3]) const
    {
        const float(*c)[4] = this->p[k];
        const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(c[0])), _mm_load_ps(c[4]), 1);
        const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(c[1])), _mm_load_ps(c[5]), 1);
        const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(c[2])), _mm_load_ps(c[6]), 1);
        const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(c[3])), _mm_load_ps(c[7]), 1);
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 x = _mm256_shuffle_ps(t0, t2, 0x44), y = _mm256_shuffle_ps(t0, t2, 0xEE),
                     z = _mm256_shuffle_ps(t1, t3, 0x44);
        const __m256 moves = _mm256_cmp_ps(_mm256_load_ps(which), _mm256_set1_ps(float(k)), _CMP_EQ_OQ);
        p[0] = Wide8f(x);
        p[1] = Wide8f(y);
        p[2] = Wide8f(z);
        m[0] = Wide8f(_mm256_or_ps(_mm256_and_ps(moves, t[0]), _mm256_andnot_ps(moves, x)));
        m[1] = Wide8f(_mm256_or_ps(_mm256_and_ps(moves, t[1]), _mm256_andnot_ps(moves, y)));
        m[2] = Wide8f(_mm256_or_ps(_mm256_and_ps(moves, t[2]), _mm256_andnot_ps(moves, z)));
    }
    __attribute__((target("avx"))) static Wide4d widen(Wide8f v, int h)
    {
        return Wide4d{double(v[4 * h]), double(v[4 * h + 1]), double(v[4 * h + 2]), double(v[4 * h + 3])};
    }
    // The lanes that turnedFace() clears by its quick bounds when the moving
    // corners go to t, with every operation as it takes it.
    __attribute__((target("avx"))) unsigned clearLanes(vec3 to) const
    {
        __m256 t[3] = {_mm256_set1_ps(to.x), _mm256_set1_ps(to.y), _mm256_set1_ps(to.z)};
        Wide8f p0[3], p1[3], p2[3], m0[3], m1[3], m2[3];
        rows(0, t, p0, m0);
        rows(1, t, p1, m1);
        rows(2, t, p2, m2);
        const Wide8f ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
        const Wide8f bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
        const Wide8f nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const Wide8f ex = m1[0] - m0[0], ey = m1[1] - m0[1], ez = m1[2] - m0[2];
        const Wide8f fx = m2[0] - m0[0], fy = m2[1] - m0[1], fz = m2[2] - m0[2];
        const Wide8f qx = ey * fz - ez * fy, qy = ez * fx - ex * fz, qz = ex * fy - ey * fx;
        const Wide8f a2 = nx * nx + ny * ny + nz * nz, b2 = qx * qx + qy * qy + qz * qz;
        const Wide8f s12 = (ex * ex + ey * ey + ez * ez) + (fx * fx + fy * fy + fz * fz), u = 4.0f * s12;
        const Wide8i thin = (s12 > 1e-30f) & (b2 > 1e-10f * u * u);
        unsigned clear = 0;
        for (int h = 0; h < 2; ++h)
        {
            const Wide4d dn = widen(nx, h) * widen(qx, h) + widen(ny, h) * widen(qy, h) + widen(nz, h) * widen(qz, h);
            const Wide4d A = widen(a2, h), B = widen(b2, h);
            const Wide4d X = A * B * 0.04, Y = dn * dn;
            const Wide4l fast = (dn > 0) & (X < Y * (1 - 1e-9));
            clear |= unsigned(_mm256_movemask_pd(__m256d(fast))) << (4 * h);
        }
        return clear & unsigned(_mm256_movemask_ps(__m256(thin)));
    }
};

// Whether the wide-register paths can run here.
const bool kWide = __builtin_cpu_supports("avx");
const bool kSort8 = __builtin_cpu_supports("avx2");

// One layer of a sorting network on eight ints: each lane meets the lane
// `partner` names; the lanes set in Hi keep the larger of the two.
template <int Hi>
__attribute__((target("avx2"))) inline __m256i sortLayer(__m256i v, __m256i partner)
{
    const __m256i w = _mm256_permutevar8x32_epi32(v, partner);
    return _mm256_blend_epi32(_mm256_min_epi32(v, w), _mm256_max_epi32(v, w), Hi);
}

// Eight ints ascending: the 19 comparators of the shortest network for
// eight, in six layers.
__attribute__((target("avx2"))) inline __m256i sort8(__m256i v)
{
    v = sortLayer<0xCC>(v, _mm256_setr_epi32(2, 3, 0, 1, 6, 7, 4, 5));
    v = sortLayer<0xF0>(v, _mm256_setr_epi32(4, 5, 6, 7, 0, 1, 2, 3));
    v = sortLayer<0xAA>(v, _mm256_setr_epi32(1, 0, 3, 2, 5, 4, 7, 6));
    v = sortLayer<0x30>(v, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    v = sortLayer<0x50>(v, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
    return sortLayer<0x54>(v, _mm256_setr_epi32(0, 2, 1, 4, 3, 6, 5, 7));
}

struct Entry
{
    float cost;
    int a, b;
    uint32_t stamps;  // stamp[a] + stamp[b] when the entry was made
};

// Four-way min-heap on cost.
class CandidateHeap
{
public:
    void clear() { h_.clear(); }
    bool empty() const { return h_.empty(); }
    size_t size() const { return h_.size(); }
    const Entry* top() const { return h_.empty() ? nullptr : h_.data(); }
    // The entries in heap order: the one after the top is among the next
    // four.
    const Entry* data() const { return h_.data(); }
    Entry* data() { return h_.data(); }
    // Takes the entries of `all` and orders them.
    void assign(std::vector<Entry>& all)
    {
        h_.swap(all);
        all.clear();  // keeps its room for the next assign
        if (h_.size() < 2)
            return;
        for (size_t i = (h_.size() - 2) / 4 + 1; i-- > 0;)
            down(i);
    }
    void push(const Entry& e)
    {
        h_.push_back(e);
        size_t i = h_.size() - 1;
        while (i > 0)
        {
            const size_t p = (i - 1) / 4;
            if (!(e.cost < h_[p].cost))
                break;
            h_[i] = h_[p];
            i = p;
        }
        h_[i] = e;
    }
    Entry pop()
    {
        const Entry top = h_[0];
        h_[0] = h_.back();
        h_.pop_back();
        if (!h_.empty())
            down(0);
        return top;
    }

private:
    void down(size_t i)
    {
        const size_t n = h_.size();
        const Entry e = h_[i];
        for (;;)
        {
            const size_t c = 4 * i + 1;
            if (c >= n)
                break;
            size_t m = c;
            const size_t end = std::min(c + 4, n);
            for (size_t k = c + 1; k < end; ++k)
                if (h_[k].cost < h_[m].cost)
                    m = k;
            if (!(h_[m].cost < e.cost))
                break;
            h_[i] = h_[m];
            i = m;
        }
        h_[i] = e;
    }

    std::vector<Entry> h_;
};

// The candidates in cost order. Costs fall into buckets of an eighth of an
// octave each (the top bits of the cost's order-preserving bit pattern); the
// heap holds every entry of the buckets up to the current one, later buckets
// are plain lists, so the heap stays small and pops stay in cache. When the
// heap runs dry the next non-empty bucket moves into it, its stale entries
// dropped on the way. The order is exactly the order of one heap over all
// entries. A later bucket's list is a chain of fixed blocks taken from a
// free list and given back when the bucket moves, so the loop allocates
// only while the lists grow past their largest size so far.
class CandidateQueue
{
public:
    static constexpr int kShift = 20;
    static constexpr size_t kBuckets = size_t(1) << (32 - kShift);
    static constexpr int kBlock = 1024;

    CandidateQueue() : chains_(kBuckets) {}

    static uint32_t bucketOf(float cost)
    {
        uint32_t u;
        std::memcpy(&u, &cost, 4);
        u = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
        return u >> kShift;
    }
    void push(const Entry& e)
    {
        const uint32_t b = bucketOf(e.cost);
        if (b <= cur_)
            heap_.push(e);
        else
        {
            Chain& c = chains_[b];
            if (c.head < 0 || c.fill == kBlock)
            {
                const int k = takeBlock();
                if (c.head < 0)
                    c.head = k;
                else
                    blockNext_[size_t(c.tail)] = k;
                c.tail = k;
                c.fill = 0;
            }
            blocks_[size_t(c.tail)][c.fill++] = e;
            next_ = std::min(next_, b);
        }
    }
    // Takes the first entries, grouped by bucket (a counting sort): `at`
    // cuts them into runs, and `count` holds each run's entries per bucket
    // (kBuckets counters a run); each run moves on its own thread.
    void assign(Array<Entry>& all, const std::vector<long>& at, std::vector<uint32_t>& count)
    {
        const int runs = int(at.size()) - 1;
        firstAt_.assign(kBuckets + 1, 0);
        uint32_t start = 0;
        for (size_t b = 0; b < kBuckets; ++b)
        {
            firstAt_[b] = start;
            for (int t = 0; t < runs; ++t)
            {
                const uint32_t c = count[size_t(t) * kBuckets + b];
                count[size_t(t) * kBuckets + b] = start;
                start += c;
            }
        }
        firstAt_[kBuckets] = start;
        sizeUnset(first_, all.size());
#pragma omp parallel for schedule(static, 1) num_threads(runs) if (runs > 1)
        for (int t = 0; t < runs; ++t)
        {
            uint32_t* c = count.data() + size_t(t) * kBuckets;
            for (long i = at[size_t(t)]; i < at[size_t(t) + 1]; ++i)
                first_[c[bucketOf(all[size_t(i)].cost)]++] = all[size_t(i)];
        }
        Array<Entry>().swap(all);
        for (uint32_t b = 0; b < kBuckets; ++b)
            if (firstAt_[b + 1] > firstAt_[b])
            {
                next_ = std::min(next_, b);
                break;
            }
    }
    // The entry the heap would give next, if it holds any.
    const Entry* peek() const { return heap_.top(); }
    // The entries that can follow the next one in the heap, unless pushes
    // come before them: the top's children.
    std::pair<const Entry*, const Entry*> peekAfter() const
    {
        const size_t n = heap_.size();
        const Entry* h = heap_.data();
        return {h + std::min<size_t>(n, 1), h + std::min<size_t>(n, 5)};
    }
    // Pops the cheapest entry for which current(e) holds into `out`; false
    // when none is left. Entries found stale are dropped.
    template <class Current>
    bool pop(Entry& out, Current&& current)
    {
        for (;;)
        {
            while (!heap_.empty())
            {
                out = heap_.pop();
                if (current(out))
                    return true;
            }
            if (!refill(current))
                return false;
        }
    }

private:
    template <class Current>
    bool refill(Current&& current)
    {
        for (uint32_t b = next_; b < kBuckets; ++b)
        {
            Chain& c = chains_[b];
            const uint32_t f0 = firstAt_.empty() ? 0 : firstAt_[b], f1 = firstAt_.empty() ? 0 : firstAt_[b + 1];
            if (c.head < 0 && f0 == f1)
                continue;
            cur_ = b;
            next_ = b + 1;
            // The bucket's current entries in list order: the pushed ones,
            // then its first ones.
            list_.clear();
            for (int k = c.head; k >= 0;)
            {
                const int next = blockNext_[size_t(k)];
                keepCurrent(blocks_[size_t(k)].get(), next < 0 ? c.fill : kBlock, current);
                blockNext_[size_t(k)] = freeBlock_;
                freeBlock_ = k;
                k = next;
            }
            c = Chain();
            keepCurrent(first_.data() + f0, size_t(f1 - f0), current);
            heap_.assign(list_);
            if (!heap_.empty())
                return true;
        }
        next_ = uint32_t(kBuckets);
        return false;
    }

    template <class Current>
    void keepCurrent(const Entry* run, size_t n, Current&& current)
    {
        for (size_t i = 0; i < n; ++i)
        {
            if (i + 16 < n)
                current.prefetch(run[i + 16]);
            if (current(run[i]))
                list_.push_back(run[i]);
        }
    }
    int takeBlock()
    {
        if (freeBlock_ >= 0)
        {
            const int k = freeBlock_;
            freeBlock_ = blockNext_[size_t(k)];
            blockNext_[size_t(k)] = -1;
            return k;
        }
        blocks_.emplace_back(new Entry[kBlock]);
        blockNext_.push_back(-1);
        return int(blocks_.size()) - 1;
    }

    // A later bucket's list: its first and last block and the last's fill.
    struct Chain
    {
        int head = -1, tail = -1, fill = 0;
    };
    std::vector<Chain> chains_;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    std::vector<int> blockNext_;  // per block: the next of its chain, or of the free list
    int freeBlock_ = -1;
    std::vector<Entry> list_;  // the moving bucket's current entries; keeps the heap's old room
    Array<Entry> first_;             // the first entries grouped by bucket
    std::vector<uint32_t> firstAt_;  // per bucket: its run of first_
    CandidateHeap heap_;
    uint32_t cur_ = 0;   // buckets up to this one live in the heap
    uint32_t next_ = uint32_t(kBuckets);  // no bucket below this one holds entries
};

// A face's corners; the first is -1 once the face is dead.
using Tri = std::array<int, 3>;

constexpr uint32_t kDead = 0x80000000u;

// A point seen around another, with the number of faces around that hold it.
struct Seen
{
    int point, faces;
};

// Colour and mask of a point, carried along the collapses.
struct Paint
{
    vec3 color;
    float mask;
};

// All the collapse loop reads of a point, in two cache lines of one block:
// its quadric, position, stamp and paint, and its face list, a run of the
// list pool with room to grow. A point seen around a collapse costs one
// block, however many of its fields are read.
struct alignas(128) Point
{
    Quadric q;
    int64_t start;
    vec3 p;
    uint32_t stamp;  // as in Decimator::stamp, for fresh entries
    int count, room;
    Paint paint;
};
static_assert(sizeof(Point) == 128, "a point is one block of two cache lines");

// Sorts a list in place; short ones (the usual face fans) by insertion.
inline void sortSmall(int* a, int n)
{
    if (n > 32)
    {
        std::sort(a, a + n);
        return;
    }
    for (int i = 1; i < n; ++i)
    {
        const int x = a[i];
        int j = i;
        while (j > 0 && a[j - 1] > x)
        {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = x;
    }
}

// The error of lanes of quadrics at lanes of positions, each lane term for
// term as Quadric::error() takes it: q holds xx, yy, zz, dd and t twice xy,
// xz, xd, yz, yd, zd, each across the lanes.
__attribute__((target("avx"))) inline __m256d laneError(const __m256d q[4], const __m256d t[6], __m256d x, __m256d y,
                                                         __m256d z)
{
    __m256d s = _mm256_mul_pd(_mm256_mul_pd(q[0], x), x);
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(t[0], x), y));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(t[1], x), z));
    s = _mm256_add_pd(s, _mm256_mul_pd(t[2], x));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(q[1], y), y));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(t[3], y), z));
    s = _mm256_add_pd(s, _mm256_mul_pd(t[4], y));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(q[2], z), z));
    s = _mm256_add_pd(s, _mm256_mul_pd(t[5], z));
    return _mm256_add_pd(s, q[3]);
}

// Rows r0..r3 of four doubles turned into columns c0..c3: lane i of ck is
// element k of row i.
#define DECIMATE_TRANSPOSE4(r0, r1, r2, r3, c0, c1, c2, c3)                                                         \
    do                                                                                                             \
    {                                                                                                              \
        const __m256d t0_ = _mm256_unpacklo_pd(r0, r1), t1_ = _mm256_unpackhi_pd(r0, r1);                          \
        const __m256d t2_ = _mm256_unpacklo_pd(r2, r3), t3_ = _mm256_unpackhi_pd(r2, r3);                          \
        c0 = _mm256_permute2f128_pd(t0_, t2_, 0x20);                                                               \
        c1 = _mm256_permute2f128_pd(t1_, t3_, 0x20);                                                               \
        c2 = _mm256_permute2f128_pd(t0_, t2_, 0x31);                                                               \
        c3 = _mm256_permute2f128_pd(t1_, t3_, 0x31);                                                               \
    } while (0)

// Four and two coefficients of the summed quadric of x and y, from xx and
// from yy, and zd and dd.
__attribute__((target("avx"))) inline __m256d sumFrom(const double& x, const double& y)
{
    return _mm256_add_pd(_mm256_loadu_pd(&x), _mm256_loadu_pd(&y));
}
inline __m128d sumLast(const Point& x, const Point& y)
{
    return _mm_add_pd(_mm_loadu_pd(&x.q.zd), _mm_loadu_pd(&y.q.zd));
}

// The costs cheapest() finds for up to four sides (a[i], b[i]) of the
// points `pts`, one side to a lane: the summed quadric, the errors at a, b
// and their midpoint and the first strictly smallest of them, each lane
// term for term as cheapest() takes them, so every cost is the same to the
// last bit.
__attribute__((target("avx"))) void sideCosts(const Point* pts, const int* a, const int* b, int n, float* out)
{
    const Point &a0 = pts[a[0]], &a1 = pts[a[n > 1 ? 1 : 0]], &a2 = pts[a[n > 2 ? 2 : 0]], &a3 = pts[a[n > 3 ? 3 : 0]];
    const Point &b0 = pts[b[0]], &b1 = pts[b[n > 1 ? 1 : 0]], &b2 = pts[b[n > 2 ? 2 : 0]], &b3 = pts[b[n > 3 ? 3 : 0]];
    // xx xy xz xd | yy yz yd zz | zd dd, summed, then across the lanes.
    __m256d xx, xy, xz, xd, yy, yz, yd, zz;
    DECIMATE_TRANSPOSE4(sumFrom(a0.q.xx, b0.q.xx), sumFrom(a1.q.xx, b1.q.xx), sumFrom(a2.q.xx, b2.q.xx), sumFrom(a3.q.xx, b3.q.xx), xx, xy, xz, xd);
    DECIMATE_TRANSPOSE4(sumFrom(a0.q.yy, b0.q.yy), sumFrom(a1.q.yy, b1.q.yy), sumFrom(a2.q.yy, b2.q.yy), sumFrom(a3.q.yy, b3.q.yy), yy, yz, yd, zz);
    const __m256d u0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(sumLast(a0, b0)), sumLast(a2, b2), 1);
    const __m256d u1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(sumLast(a1, b1)), sumLast(a3, b3), 1);
    const __m256d zd = _mm256_unpacklo_pd(u0, u1), dd = _mm256_unpackhi_pd(u0, u1);
    const __m256d two = _mm256_set1_pd(2);
    const __m256d q[4] = {xx, yy, zz, dd};
    const __m256d t[6] = {_mm256_mul_pd(two, xy), _mm256_mul_pd(two, xz), _mm256_mul_pd(two, xd),
                          _mm256_mul_pd(two, yz), _mm256_mul_pd(two, yd), _mm256_mul_pd(two, zd)};
    // The positions across the lanes, and the midpoints in single precision.
    __m128 ax = _mm_loadu_ps(&a0.p.x), ay = _mm_loadu_ps(&a1.p.x), az = _mm_loadu_ps(&a2.p.x), aw = _mm_loadu_ps(&a3.p.x);
    __m128 bx = _mm_loadu_ps(&b0.p.x), by = _mm_loadu_ps(&b1.p.x), bz = _mm_loadu_ps(&b2.p.x), bw = _mm_loadu_ps(&b3.p.x);
    _MM_TRANSPOSE4_PS(ax, ay, az, aw);
    _MM_TRANSPOSE4_PS(bx, by, bz, bw);
    const __m128 half = _mm_set1_ps(2.0f);
    const __m128 mx = _mm_div_ps(_mm_add_ps(ax, bx), half), my = _mm_div_ps(_mm_add_ps(ay, by), half),
                 mz = _mm_div_ps(_mm_add_ps(az, bz), half);
    __m256d cost = _mm256_set1_pd(1e300);
    cost = _mm256_min_pd(laneError(q, t, _mm256_cvtps_pd(ax), _mm256_cvtps_pd(ay), _mm256_cvtps_pd(az)), cost);
    cost = _mm256_min_pd(laneError(q, t, _mm256_cvtps_pd(bx), _mm256_cvtps_pd(by), _mm256_cvtps_pd(bz)), cost);
    cost = _mm256_min_pd(laneError(q, t, _mm256_cvtps_pd(mx), _mm256_cvtps_pd(my), _mm256_cvtps_pd(mz)), cost);
    alignas(16) float c[4];
    _mm_store_ps(c, _mm256_cvtpd_ps(cost));
    for (int i = 0; i < n; ++i)
        out[i] = c[i];
}

// target(sum(a.q, b.q), a.p, b.p, cost) with the errors at a, b and their
// midpoint taken in the lanes of one register, each lane term for term as
// error() takes it, so the target is the same.
__attribute__((target("avx"))) vec3 targetWide(const Point& a, const Point& b)
{
    alignas(32) double s[12];
    _mm256_store_pd(s, sumFrom(a.q.xx, b.q.xx));
    _mm256_store_pd(s + 4, sumFrom(a.q.yy, b.q.yy));
    _mm_store_pd(s + 8, sumLast(a, b));
    const __m256d two = _mm256_set1_pd(2);
    // xx, yy, zz, dd and twice xy, xz, xd, yz, yd, zd
    const __m256d q[4] = {_mm256_set1_pd(s[0]), _mm256_set1_pd(s[4]), _mm256_set1_pd(s[7]), _mm256_set1_pd(s[9])};
    const __m256d t[6] = {_mm256_mul_pd(two, _mm256_set1_pd(s[1])), _mm256_mul_pd(two, _mm256_set1_pd(s[2])),
                          _mm256_mul_pd(two, _mm256_set1_pd(s[3])), _mm256_mul_pd(two, _mm256_set1_pd(s[5])),
                          _mm256_mul_pd(two, _mm256_set1_pd(s[6])), _mm256_mul_pd(two, _mm256_set1_pd(s[8]))};
    const vec3 mid = (a.p + b.p) / 2.0f;
    const __m256d x = _mm256_set_pd(mid.x, mid.x, b.p.x, a.p.x), y = _mm256_set_pd(mid.y, mid.y, b.p.y, a.p.y),
                  z = _mm256_set_pd(mid.z, mid.z, b.p.z, a.p.z);
    alignas(32) double e[4];
    _mm256_store_pd(e, laneError(q, t, x, y, z));
    const vec3 tries[3] = {a.p, b.p, mid};
    vec3 best = mid;
    double cost = 1e300;
    for (int i = 0; i < 3; ++i)
        if (e[i] < cost)
        {
            cost = e[i];
            best = tries[i];
        }
    return best;
}

inline void prefetchPoint(const Point* p)
{
    __builtin_prefetch(p);
    __builtin_prefetch(reinterpret_cast<const char*>(p) + 64);
}

// A scratch list of trivial elements that keeps its room: sizing it within
// the room writes nothing, and growing it past the room drops what it held.
template <class T>
struct Scratch
{
    std::unique_ptr<T[]> room;
    size_t cap = 0, n = 0;

    // Room for k elements, the list sized to k.
    T* sized(size_t k)
    {
        if (k > cap)
        {
            cap = std::max<size_t>(2 * k, 16);
            room.reset(new T[cap]);
        }
        n = k;
        return room.get();
    }
    void shrink(size_t k) { n = k; }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    T* data() { return room.get(); }
    const T* data() const { return room.get(); }
    const T* begin() const { return room.get(); }
    const T* end() const { return room.get() + n; }
    const T& operator[](size_t i) const { return room[i]; }
};

struct Decimator
{
    Array<Point> pt;
    // Per point: bumped by each collapse into it, top bit set once it is
    // gone. Kept apart from pt so that the staleness tests stay in cache;
    // a living point's record holds the same stamp.
    Array<uint32_t> stamp;
    Array<Tri> tri;
    Array<int> words;
    Array<uint8_t> open;  // per point: 1 when a side from it lies on one face only
    bool anyOpen = false;
    Array<int> pool;  // the face lists; a list's room past its count is unset
    bool coloured = false, masked = false;
    long living = 0;
    CandidateQueue heap;

    // Set-up only: the face planes, and each point's number of faces and
    // the start of its list in the pool, apart from the points' records so
    // that the passes that fill them touch few lines.
    struct Plane
    {
        double nx, ny, nz, d, w;
    };
    Array<Plane> plane;
    Array<int> fan;
    Array<int64_t> fanAt;

    // What the test of one candidate (a, b) finds: the living faces around
    // a that do not hold b and those around b that do not hold a, the faces
    // on the side (around a, in a's order), the points each end sees with
    // how many of its faces see them (ascending), the points either end sees
    // once each, ascending, and the collapse's target.
    struct Verdict
    {
        Scratch<int> fa, fb, side, sideOfB, merged;
        Scratch<Seen> na, nb;
        FaceLanes lanes;
        vec3 t;
        bool ok = false;
    };
    Verdict verdict;
    Scratch<Entry> fresh;
    Scratch<int> sideLo, sideHi;

    // Room for n entries of v's face list (its first entries kept); a list
    // that outgrows its room moves to the end of the pool.
    int* listRoom(int v, int n)
    {
        Point& l = pt[size_t(v)];
        if (n > l.room)
        {
            const int64_t at = int64_t(pool.size());
            const int r = std::max(n + n / 2, 8);
            pool.resize(pool.size() + size_t(r));
            std::copy(pool.data() + l.start, pool.data() + l.start + l.count, pool.data() + at);
            l.start = at;
            l.room = r;
        }
        return pool.data() + l.start;
    }

    // The entries of the n sides (a[i], b[i]), a[i] < b[i], into `out`.
    void entries(const int* a, const int* b, int n, Entry* out) const
    {
        for (int i = 0; i < n; i += 4)
        {
            const int k = std::min(4, n - i);
            float cost[4];
            if (kWide)
                sideCosts(pt.data(), a + i, b + i, k, cost);
            else
                for (int j = 0; j < k; ++j)
                {
                    const Point &pa = pt[size_t(a[i + j])], &pb = pt[size_t(b[i + j])];
                    cost[j] = float(cheapest(sum(pa.q, pb.q), pa.p, pb.p));
                }
            for (int j = 0; j < k; ++j)
            {
                const int x = a[i + j], y = b[i + j];
                out[i + j] = {cost[j], x, y, pt[size_t(x)].stamp + pt[size_t(y)].stamp};
            }
        }
    }

    bool current(const Entry& e) const
    {
        const uint32_t sa = stamp[size_t(e.a)], sb = stamp[size_t(e.b)];
        return !((sa | sb) & kDead) && sa + sb == e.stamps;
    }

    // The living faces around v that do not hold `other` into `faces` and
    // those that do into `side` (v's list compacted on the way), and the
    // corners other than v into `nbrs`, once each, ascending, with the number
    // of faces that hold each; the corners' points start loading for the
    // turn-over test.
    void gather(int v, int other, Scratch<int>& faces, Scratch<int>& side, Scratch<Seen>& nbrs)
    {
        Point& fl = pt[size_t(v)];
        int* l = pool.data() + fl.start;
        for (int i = 0; i < fl.count; ++i)
            __builtin_prefetch(&tri[size_t(l[i])]);
        int* fs = faces.sized(size_t(fl.count));
        int* ss = side.sized(size_t(fl.count));
        // The living faces, and in the first eight the corners after and
        // before v.
        alignas(32) int after[8] = {}, before[8] = {};
        bool corners = kSort8;
        int n = 0, nf = 0, ns = 0;
        for (int i = 0, e = fl.count; i < e; ++i)
        {
            const int f = l[i];
            const Tri& t = tri[size_t(f)];
            if (t[0] < 0)
                continue;
            l[n] = f;
            bool holds;
            if (corners && n < 8)
            {
                const int k = t[0] == v ? 0 : t[1] == v ? 1 : 2;
                corners = t[size_t(k)] == v;
                after[n] = t[size_t((k + 1) % 3)];
                before[n] = t[size_t((k + 2) % 3)];
                prefetchPoint(&pt[size_t(after[n])]);
                holds = after[n] == other || before[n] == other;
            }
            else
            {
                corners = false;
                holds = t[0] == other || t[1] == other || t[2] == other;
            }
            if (holds)
                ss[ns++] = f;
            else
                fs[nf++] = f;
            ++n;
        }
        fl.count = n;
        faces.shrink(size_t(nf));
        side.shrink(size_t(ns));
        int sorted[8];
        if (corners && closedFan(after, before, n, sorted))
        {
            Seen* out = nbrs.sized(size_t(n));
            for (int i = 0; i < n; ++i)
                out[i] = {sorted[i], 2};
            return;
        }
        // The corners other than v, each with the number of faces that
        // hold it.
        Seen* out = nbrs.sized(2 * size_t(n));
        int k = 0;
        for (int i = 0; i < n; ++i)
            for (int x : tri[size_t(l[i])])
            {
                if (x == v)
                    continue;
                int j = 0;
                while (j < k && out[j].point != x)
                    ++j;
                if (j < k)
                    ++out[j].faces;
                else
                {
                    out[k++] = {x, 1};
                    prefetchPoint(&pt[size_t(x)]);
                }
            }
        nbrs.shrink(size_t(k));
        for (int i = 1; i < k; ++i)
        {
            const Seen x = out[i];
            int j = i;
            while (j > 0 && out[j - 1].point > x.point)
            {
                out[j] = out[j - 1];
                --j;
            }
            out[j] = x;
        }
    }

    // Whether the n (at most eight) faces around a point close round it,
    // each face's corner after it being another's corner before it; then
    // the corners after it, ascending, go to `sorted` (room for eight): they
    // are its neighbours, each held by two faces.
    __attribute__((target("avx2"))) static bool closedFan(const int* after, const int* before, int n, int* sorted)
    {
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
        const __m256i none = _mm256_set1_epi32(INT32_MAX);
        const __m256i x = sort8(_mm256_blendv_epi8(none, _mm256_load_si256(reinterpret_cast<const __m256i*>(after)), used));
        const __m256i y = sort8(_mm256_blendv_epi8(none, _mm256_load_si256(reinterpret_cast<const __m256i*>(before)), used));
        // Ascending strictly among the used lanes: each lane below the next.
        const __m256i next = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
        const __m256i rising = _mm256_cmpgt_epi32(next, x);
        const __m256i last = _mm256_cmpeq_epi32(lanes, _mm256_set1_epi32(n - 1));
        const __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi32(x, y), _mm256_or_si256(rising, _mm256_or_si256(last, _mm256_xor_si256(used, _mm256_set1_epi32(-1)))));
        if (_mm256_movemask_epi8(ok) != -1)
            return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sorted), x);
        return true;
    }

    // True when a side from v lies on one face only (v lies on an open
    // border); `nbrs` as gather() gives them.
    static bool onBorder(const Scratch<Seen>& nbrs)
    {
        for (const Seen& x : nbrs)
            if (x.faces == 1)
                return true;
        return false;
    }

    // True when the one face f on side (a, b) has its other two sides open
    // too; `na` and `nb` as gather() gives them for a and b.
    bool loneFace(int f, const Scratch<Seen>& na, const Scratch<Seen>& nb, int a, int b) const
    {
        const Tri& t = tri[size_t(f)];
        const int c = t[0] != a && t[0] != b ? t[0] : t[1] != a && t[1] != b ? t[1] : t[2];
        auto once = [c](const Scratch<Seen>& l) {
            for (const Seen& x : l)
                if (x.point == c)
                    return x.faces == 1;
            return false;
        };
        return once(na) && once(nb);
    }

    // The turn-over test for the faces around a that do not hold b, with a
    // moved to t, and for those around b that do not hold a, with b moved to
    // t; a face that the move would leave without area counts as turned
    // over. With wide registers, eight faces at a time go through the quick
    // bounds of turnedFace() lane by lane, and only the faces they do not
    // clear are asked one by one.
    bool turnsOver(const Scratch<int>& fa, const Scratch<int>& fb, int a, int b, vec3 t, FaceLanes& lanes) const
    {
        int n = 0;
        auto corners = [&](int f, int v, vec3 p[3], vec3 m[3]) {
            const Tri& c = tri[size_t(f)];
            p[0] = pt[size_t(c[0])].p;
            p[1] = pt[size_t(c[1])].p;
            p[2] = pt[size_t(c[2])].p;
            m[0] = c[0] == v ? t : p[0];
            m[1] = c[1] == v ? t : p[1];
            m[2] = c[2] == v ? t : p[2];
        };
        auto flush = [&]() {
            lanes.fill(n);
            const unsigned clear = lanes.clearLanes(t);
            for (int i = 0; i < n; ++i)
                if (!(clear >> i & 1))
                {
                    vec3 p[3], m[3];
                    corners(lanes.face[i], lanes.moved[i], p, m);
                    if (turnedFace(p, m))
                        return true;
                }
            n = 0;
            return false;
        };
        for (int end = 0; end < 2; ++end)
        {
            const int v = end ? b : a;
            for (int f : end ? fb : fa)
            {
                const Tri& c = tri[size_t(f)];
                if (!kWide)
                {
                    vec3 p[3], m[3];
                    corners(f, v, p, m);
                    if (turnedFace(p, m))
                        return true;
                    continue;
                }
                lanes.set(n++, f, v, c[0] == v ? 0 : c[1] == v ? 1 : 2, &pt[size_t(c[0])].p.x, &pt[size_t(c[1])].p.x,
                          &pt[size_t(c[2])].p.x);
                if (n == 8 && flush())
                    return true;
            }
        }
        return n > 0 && flush();
    }

    // True when a face of b's, with a in b's place, would have the corners
    // of a face of a's, so that the two lay on each other. The link test
    // leaves only one way: with two faces on the edge, both ends having
    // another face that spans the two far corners (the edge is one of a
    // closed piece of four faces). `side`, `fa` and `fb` as gather() gives
    // them.
    bool doublesFace(const Scratch<int>& side, const Scratch<int>& fa, const Scratch<int>& fb, int a, int b) const
    {
        if (side.size() < 2)
            return false;
        int far[2];
        for (int i = 0; i < 2; ++i)
        {
            const Tri& c = tri[size_t(side[size_t(i)])];
            far[i] = c[0] != a && c[0] != b ? c[0] : c[1] != a && c[1] != b ? c[1] : c[2];
        }
        auto spans = [&](const Scratch<int>& list) {
            for (int f : list)
            {
                const Tri& c = tri[size_t(f)];
                const bool has0 = c[0] == far[0] || c[1] == far[0] || c[2] == far[0];
                const bool has1 = c[0] == far[1] || c[1] == far[1] || c[2] == far[1];
                if (has0 && has1)
                    return true;
            }
            return false;
        };
        return spans(fb) && spans(fa);
    }

    // The number of living faces around v that hold x.
    int uses(int v, int x) const
    {
        const Point& s = pt[size_t(v)];
        const int* l = pool.data() + s.start;
        int n = 0;
        for (int i = 0; i < s.count; ++i)
        {
            const Tri& t = tri[size_t(l[i])];
            n += (t[0] == x || t[1] == x || t[2] == x) ? 1 : 0;
        }
        return n;
    }

    void copy(const Mesh& src);
    void planes(const Mesh& src);
    void lists();
    void quadrics(const Mesh& src);
    bool joinSeams(const Mesh& src);
    void firstCandidates();
    void setup(const Mesh& src, long targetFaces);
    void judge(const Entry& e, Verdict& v);
    void collapse(const Entry& e, const Verdict& v);
    void run(long targetFaces);
    Mesh result(const Mesh& src) const;
};

void Decimator::copy(const Mesh& src)
{
    const size_t V = src.positions.size();
    const vec3* pos = src.positions.data();
    sizeUnset(pt, V);
    sizeUnset(stamp, V);
    sizeUnset(open, V);
    sizeUnset(fan, V);
    const long LV = long(V);
    coloured = src.colors.size() == V;
    masked = src.mask.size() == V;
    // The points' states and paint, and the copy triangulated: quad
    // (a, b, c, d) as (a, b, c) and (a, c, d), both with its word. Each
    // thread's run of faces counts its quads for its place in the copy.
    const long n = long(src.faces.size());
    const int threads = n + LV > kSerialMin ? std::max(1, omp_get_max_threads()) : 1;
    std::vector<long> at(size_t(threads) + 1, 0);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        const long f0 = n * t / nt, f1 = n * (t + 1) / nt;
        long quads = 0;
        for (long f = f0; f < f1; ++f)
            quads += src.faces[size_t(f)][3] < 0 ? 0 : 1;
        at[size_t(t) + 1] = quads;
#pragma omp for schedule(static) nowait
        for (long v = 0; v < LV; ++v)
        {
            Point& s = pt[size_t(v)];
            s.p = pos[v];
            s.stamp = 0;
            s.paint = {coloured ? src.colors[size_t(v)] : vec3(1, 1, 1), masked ? src.mask[size_t(v)] : 0.0f};
            stamp[size_t(v)] = 0;
            fan[size_t(v)] = 0;
        }
#pragma omp barrier
#pragma omp single
        {
            for (int r = 0; r < nt; ++r)
                at[size_t(r) + 1] += at[size_t(r)];
            sizeUnset(tri, size_t(n + at[size_t(nt)]));
            sizeUnset(words, size_t(n + at[size_t(nt)]));
        }
        size_t o = size_t(f0 + at[size_t(t)]);
        for (long f = f0; f < f1; ++f)
        {
            const Face& c = src.faces[size_t(f)];
            const int w = size_t(f) < src.groups.size() ? src.groups[size_t(f)] : 0;
            tri[o] = {c[0], c[1], c[2]};
            words[o++] = w;
            if (c[3] >= 0)
            {
                tri[o] = {c[0], c[2], c[3]};
                words[o++] = w;
            }
        }
    }
}

void Decimator::planes(const Mesh& src)
{
    const size_t V = pt.size();
    const vec3* pos = src.positions.data();
    const long F = long(tri.size());
    // Face planes; zero-area faces (repeated corners among them) and faces
    // naming missing points die at once. A living face counts itself on its
    // points' lists.
    sizeUnset(plane, size_t(F));
    long alive = 0;
#pragma omp parallel for schedule(static) reduction(+ : alive) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
    {
        Tri& t = tri[size_t(f)];
        if (size_t(t[0]) >= V || size_t(t[1]) >= V || size_t(t[2]) >= V)
        {
            t[0] = -1;
            continue;
        }
        const vec3 A = pos[t[0]], B = pos[t[1]], C = pos[t[2]];
        const double ux = double(B.x) - A.x, uy = double(B.y) - A.y, uz = double(B.z) - A.z;
        const double vx = double(C.x) - A.x, vy = double(C.y) - A.y, vz = double(C.z) - A.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        const double len = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (!(len >= 1e-20) || !std::isfinite(len))
        {
            t[0] = -1;
            continue;
        }
        Plane& p = plane[size_t(f)];
        p.nx = cx / len;
        p.ny = cy / len;
        p.nz = cz / len;
        p.d = -(p.nx * A.x + p.ny * A.y + p.nz * A.z);
        p.w = len;
        ++alive;
        for (int v : t)
            __atomic_fetch_add(&fan[size_t(v)], 1, __ATOMIC_RELAXED);
    }
    living = alive;
}

void Decimator::lists()
{
    const size_t V = pt.size();
    const long LV = long(V), F = long(tri.size());
    // Faces around each point, ascending.
    sizeUnset(fanAt, V);
    int64_t at = 0;
    for (size_t v = 0; v < V; ++v)
    {
        fanAt[v] = at;
        at += fan[v];
    }
    Array<int>().swap(pool);
    pool.reserve(size_t(at) * 3);
    sysmem::prepareLarge(pool.data(), size_t(at) * 3 * sizeof(int));
    pool.resize(size_t(at));
    // The stamps (all 0 until the collapses) count each list's fill, and
    // are 0 again once the lists are sorted.
    uint32_t* fl = stamp.data();
#pragma omp parallel for schedule(static) if (F > kSerialMin)
    for (long f = 0; f < F; ++f)
        if (tri[size_t(f)][0] >= 0)
            for (int v : tri[size_t(f)])
                pool[size_t(fanAt[size_t(v)] + __atomic_fetch_add(&fl[v], 1u, __ATOMIC_RELAXED))] = int(f);
    // Ascending in each list, whatever the threads' order.
#pragma omp parallel for schedule(static) if (LV > kSerialMin)
    for (long v = 0; v < LV; ++v)
    {
        sortSmall(pool.data() + fanAt[size_t(v)], fan[size_t(v)]);
        fl[v] = 0;
    }
}

void Decimator::quadrics(const Mesh& src)
{
    const size_t V = pt.size();
    const vec3* pos = src.positions.data();
    const long LV = long(V);
    // Quadrics: the face planes around each point in face order, then the
    // upright border planes of its open sides in (face, side) order.
    long opens = 0;
#pragma omp parallel for schedule(dynamic, 1024) reduction(+ : opens) if (LV > kSerialMin)
    for (long v = 0; v < LV; ++v)
    {
        Quadric acc;
        Point& s = pt[size_t(v)];
        s.start = fanAt[size_t(v)];
        s.count = s.room = fan[size_t(v)];
        const int* l = pool.data() + s.start;
        const int n = s.count;
        for (int i = 0; i < n; ++i)
        {
            const Plane& p = plane[size_t(l[i])];
            acc.addPlane(p.nx, p.ny, p.nz, p.d, p.w);
        }
        // A point whose every neighbour is the far end of two faces has no
        // open side; only the others look for them. Faces that close round
        // the point tell it at once.
        bool inner = false;
        if (kSort8 && n <= 8)
        {
            alignas(32) int after[8] = {}, before[8] = {}, sorted[8];
            bool corners = true;
            for (int i = 0; i < n; ++i)
            {
                const Tri& t = tri[size_t(l[i])];
                const int k = t[0] == v ? 0 : t[1] == v ? 1 : 2;
                corners = corners && t[size_t(k)] == v;
                after[i] = t[size_t((k + 1) % 3)];
                before[i] = t[size_t((k + 2) % 3)];
            }
            inner = corners && closedFan(after, before, n, sorted);
        }
        int around[64];
        if (!inner && n <= 32)
        {
            inner = true;
            int m = 0;
            for (int i = 0; i < n; ++i)
                for (int x : tri[size_t(l[i])])
                    if (x != v)
                        around[m++] = x;
            sortSmall(around, m);
            for (int i = 0; i < m && inner; i += 2)
                inner = i + 1 < m && around[i] == around[i + 1] && (i + 2 >= m || around[i + 2] != around[i]);
        }
        bool any = false;
        for (int i = 0; i < n && !inner; ++i)
        {
            const Tri& t = tri[size_t(l[i])];
            for (int k = 0; k < 3; ++k)
            {
                const int s = t[size_t(k)], e = t[size_t((k + 1) % 3)];
                if (s != v && e != v)
                    continue;
                if (uses(v, s == v ? e : s) != 1)
                    continue;
                any = true;
                const vec3 ps = pos[s];
                const vec3 ed = pos[e] - ps;
                const vec3 fn = normalize(cross(pos[t[1]] - pos[t[0]], pos[t[2]] - pos[t[0]]));
                const vec3 up = normalize(cross(ed, fn));
                const double d = -(double(up.x) * ps.x + double(up.y) * ps.y + double(up.z) * ps.z);
                acc.addPlane(up.x, up.y, up.z, d, 10.0 * double(length2(ed)));
            }
        }
        pt[size_t(v)].q = acc;
        open[size_t(v)] = any ? 1 : 0;
        opens += any ? 1 : 0;
    }
    anyOpen = opens > 0;
}

void Decimator::firstCandidates()
{
    const long F = long(tri.size());
    // Every side once: the sides whose first point has the smaller index,
    // and the open sides whichever way their face runs along them.
    auto entered = [&](const Tri& t, int k) {
        const int a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
        return a < b || (open[size_t(a)] && open[size_t(b)] && uses(a, b) == 1);
    };
    // Each thread's run of faces counts its sides, then writes them with
    // their costs from its place in the runs' order: face order, then side
    // order, whatever the thread count.
    const int threads = F > kSerialMin ? std::max(1, omp_get_max_threads()) : 1;
    std::vector<long> at(size_t(threads) + 1, 0);
    std::vector<uint32_t> buckets(size_t(threads) * CandidateQueue::kBuckets, 0);
    Array<Entry> first;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        const int t = omp_get_thread_num(), n = omp_get_num_threads();
        const long f0 = F * t / n, f1 = F * (t + 1) / n;
        long c = 0;
        for (long f = f0; f < f1; ++f)
        {
            const Tri& tf = tri[size_t(f)];
            if (tf[0] >= 0)
                c += int(entered(tf, 0)) + int(entered(tf, 1)) + int(entered(tf, 2));
        }
        at[size_t(t) + 1] = c;
#pragma omp barrier
#pragma omp single
        {
            for (int r = 0; r < threads; ++r)
                at[size_t(r) + 1] = r < n ? at[size_t(r) + 1] + at[size_t(r)] : at[size_t(r)];
            sizeUnset(first, size_t(at[size_t(threads)]));
        }
        // Costs four sides at a time, each counted in its bucket.
        Entry* e = first.data() + at[size_t(t)];
        uint32_t* inBucket = buckets.data() + size_t(t) * CandidateQueue::kBuckets;
        int lo[4] = {}, hi[4] = {}, k = 0;
        auto cost = [&](int m) {
            entries(lo, hi, m, e);
            for (int i = 0; i < m; ++i)
                ++inBucket[CandidateQueue::bucketOf(e[i].cost)];
            e += m;
        };
        for (long f = f0; f < f1; ++f)
        {
            const Tri& tf = tri[size_t(f)];
            if (tf[0] < 0)
                continue;
            for (int s = 0; s < 3; ++s)
                if (entered(tf, s))
                {
                    const int a = tf[size_t(s)], b = tf[size_t((s + 1) % 3)];
                    lo[k] = std::min(a, b);
                    hi[k++] = std::max(a, b);
                    if (k == 4)
                    {
                        cost(4);
                        k = 0;
                    }
                }
        }
        cost(k);
    }
    heap.assign(first, at, buckets);
}

void Decimator::setup(const Mesh& src, long targetFaces)
{
    copy(src);
    planes(src);
    lists();
    quadrics(src);
    // Seams are joined only when there is something to collapse, so that a
    // result without collapses keeps every point.
    if (anyOpen && living > targetFaces && joinSeams(src))
    {
        std::fill(fan.begin(), fan.end(), 0);
        planes(src);
        lists();
        quadrics(src);
    }
    Array<Plane>().swap(plane);
    Array<int>().swap(fan);
    Array<int64_t>().swap(fanAt);
    firstCandidates();
    Array<uint8_t>().swap(open);
}

// Joins the two sides of unwelded seams: two open sides whose ends lie on
// each other, running opposite ways, become one side inside the surface.
// Only a pair alone on its line joins, and only with the same paint at
// both ends. A cluster of joined points whose join would put a side under
// more than two faces or under two running the same way, lay one face on
// another or give a face one point twice is left apart, and the clusters
// are formed again from the other seams, so the join adds no fault. Each
// cluster keeps its smallest point; the others lose their faces. True when
// a point was joined.
bool Decimator::joinSeams(const Mesh& src)
{
    const size_t V = pt.size();
    // The open sides (s, e), each from the point its face runs from.
    std::vector<std::array<int, 2>> sides;
    for (size_t v = 0; v < V; ++v)
    {
        if (!open[v])
            continue;
        const Point& s = pt[v];
        for (int i = 0; i < s.count; ++i)
        {
            const Tri& t = tri[size_t(pool[size_t(s.start + i)])];
            const int e = t[0] == int(v) ? t[1] : t[1] == int(v) ? t[2] : t[0];
            if (uses(int(v), e) == 1)
                sides.push_back({int(v), e});
        }
    }
    // The sides' ends, ascending, and the places where they lie on each
    // other.
    std::vector<int> ends;
    ends.reserve(sides.size() * 2);
    for (const auto& s : sides)
        ends.insert(ends.end(), s.begin(), s.end());
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    auto endOf = [&](int v) { return int(std::lower_bound(ends.begin(), ends.end(), v) - ends.begin()); };
    std::vector<vec3> at(ends.size());
    for (size_t i = 0; i < ends.size(); ++i)
        at[i] = pt[size_t(ends[i])].p;
    std::vector<int> place, kept;
    weldMap(at, weldScale(src, kSeamWeld), place, kept);

    // A seam: the only open side from place A to place B with the only one
    // from B to A.
    std::vector<std::array<int, 3>> keyed(sides.size());  // from, to, side
    for (size_t i = 0; i < sides.size(); ++i)
        keyed[i] = {place[size_t(endOf(sides[i][0]))], place[size_t(endOf(sides[i][1]))], int(i)};
    std::sort(keyed.begin(), keyed.end());
    auto only = [&](int from, int to) {
        const auto lo = std::lower_bound(keyed.begin(), keyed.end(), std::array<int, 3>{from, to, -1});
        const bool one = lo != keyed.end() && (*lo)[0] == from && (*lo)[1] == to &&
                         (lo + 1 == keyed.end() || (*(lo + 1))[0] != from || (*(lo + 1))[1] != to);
        return one ? (*lo)[2] : -1;
    };
    auto samePaint = [&](int x, int y) {
        const Paint &px = pt[size_t(x)].paint, &py = pt[size_t(y)].paint;
        return px.color == py.color && px.mask == py.mask;
    };
    std::vector<std::array<int, 2>> joins;  // the ends to join, two per seam
    for (const auto& k : keyed)
    {
        if (k[0] >= k[1] || only(k[0], k[1]) != k[2])
            continue;
        const int twin = only(k[1], k[0]);
        if (twin < 0)
            continue;
        const auto& s = sides[size_t(k[2])];
        const auto& o = sides[size_t(twin)];
        if (samePaint(s[0], o[1]) && samePaint(s[1], o[0]))
        {
            joins.push_back({endOf(s[0]), endOf(o[1])});
            joins.push_back({endOf(s[1]), endOf(o[0])});
        }
    }
    if (joins.empty())
        return false;

    // Clusters of ends, each under its smallest end (the smallest point).
    const size_t E = ends.size();
    std::vector<int> up(E), first(E);
    std::vector<uint8_t> apart(E, 0);
    auto root = [&](int i) {
        while (up[size_t(i)] != i)
            i = up[size_t(i)] = up[size_t(up[size_t(i)])];
        return i;
    };
    auto cluster = [&]() {
        for (size_t i = 0; i < E; ++i)
            up[i] = int(i);
        for (size_t j = 0; j < joins.size(); j += 2)
        {
            // A seam whose ends were in a cluster left apart stays open.
            bool skip = false;
            for (size_t h = j; h < j + 2; ++h)
                for (int x : joins[h])
                    skip = skip || apart[size_t(first[size_t(x)])];
            if (skip)
                continue;
            for (size_t h = j; h < j + 2; ++h)
            {
                const int rx = root(joins[h][0]), ry = root(joins[h][1]);
                up[size_t(std::max(rx, ry))] = std::min(rx, ry);
            }
        }
    };
    std::fill(first.begin(), first.end(), 0);
    cluster();
    std::vector<int> size(E, 0);
    for (size_t i = 0; i < E; ++i)
        ++size[size_t(first[i] = root(int(i)))];
    // The faces around joined points, with their corners as joined.
    auto joined = [&](int v) {
        const size_t e = size_t(endOf(v));
        return e < E && ends[e] == v && size[size_t(first[e])] > 1 ? int(first[e]) : -1;
    };
    auto repOf = [&](int v) {
        const int c = joined(v);
        return c < 0 ? v : ends[size_t(c)];
    };
    auto leaveApart = [&](int r) {
        const int c = joined(r);
        if (c >= 0)
            apart[size_t(c)] = 1;
    };
    std::vector<int> touched;
    for (size_t i = 0; i < E; ++i)
        if (size[size_t(first[i])] > 1)
        {
            const Point& s = pt[size_t(ends[i])];
            touched.insert(touched.end(), pool.data() + s.start, pool.data() + s.start + s.count);
        }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<std::array<int, 3>> use;  // side's smaller and larger point, 1 when it runs up
    std::vector<std::array<int, 3>> sets;  // corners ascending
    for (int f : touched)
    {
        const Tri& t = tri[size_t(f)];
        const int r[3] = {repOf(t[0]), repOf(t[1]), repOf(t[2])};
        if (r[0] == r[1] || r[1] == r[2] || r[0] == r[2])
        {
            for (int x : r)
                leaveApart(x);
            continue;
        }
        for (int k = 0; k < 3; ++k)
        {
            const int x = r[k], y = r[(k + 1) % 3];
            use.push_back({std::min(x, y), std::max(x, y), x < y ? 1 : 0});
        }
        std::array<int, 3> c = {r[0], r[1], r[2]};
        std::sort(c.begin(), c.end());
        sets.push_back(c);
    }
    std::sort(use.begin(), use.end());
    for (size_t i = 0; i < use.size();)
    {
        size_t j = i + 1;
        while (j < use.size() && use[j][0] == use[i][0] && use[j][1] == use[i][1])
            ++j;
        if (j - i > 2 || (j - i == 2 && use[i][2] == use[i + 1][2]))
        {
            leaveApart(use[i][0]);
            leaveApart(use[i][1]);
        }
        i = j;
    }
    std::sort(sets.begin(), sets.end());
    for (size_t i = 1; i < sets.size(); ++i)
        if (sets[i] == sets[i - 1])
            for (int x : sets[i])
                leaveApart(x);
    cluster();

    // Every face around a joined point takes its cluster's point.
    bool any = false;
    for (size_t i = 0; i < E; ++i)
    {
        const int r = root(int(i));
        if (r == int(i))
            continue;
        any = true;
        const int v = ends[i], w = ends[size_t(r)];
        const Point& s = pt[size_t(v)];
        for (int k = 0; k < s.count; ++k)
            for (int& c : tri[size_t(pool[size_t(s.start + k)])])
                if (c == v)
                    c = w;
    }
    return any;
}

// Tests the candidate e: the link test, the turn-over test and the test
// against laying one face on another, with the target; reads the surface
// and writes only `v` and the face lists of e's ends (their dead faces
// dropped).
void Decimator::judge(const Entry& e, Verdict& v)
{
    const int a = e.a, b = e.b;
    v.ok = false;
    // Link test: the only points both ends see are the far corners of the
    // one or two faces on the edge.
    gather(a, b, v.fa, v.side, v.na);
    gather(b, a, v.fb, v.sideOfB, v.nb);
    const int shared = int(v.side.size());
    if (shared < 1 || shared > 2)
        return;
    // An inner edge between two border points would pinch the border into
    // one point joining two fans.
    if (shared == 2 && onBorder(v.na) && onBorder(v.nb))
        return;
    // A border side whose face has open sides all round is the last face
    // of its piece: collapsing it would leave nothing.
    if (shared == 1 && loneFace(v.side[0], v.na, v.nb, a, b))
        return;
    // The points either end sees, once each and ascending, and how many
    // both see, in one pass over the two sorted lists.
    v.merged.sized(v.na.size() + v.nb.size());
    int common = 0;
    {
        const Seen *x = v.na.data(), *xe = x + v.na.size(), *y = v.nb.data(), *ye = y + v.nb.size();
        int* out = v.merged.data();
        while (x < xe && y < ye)
        {
            const int w = std::min(x->point, y->point);
            common += x->point == y->point ? 1 : 0;
            x += x->point == w ? 1 : 0;
            y += y->point == w ? 1 : 0;
            *out++ = w;
        }
        for (; x < xe; ++x)
            *out++ = x->point;
        for (; y < ye; ++y)
            *out++ = y->point;
        v.merged.shrink(size_t(out - v.merged.data()));
    }
    if (common != shared)
        return;
    const Point &pa = pt[size_t(a)], &pb = pt[size_t(b)];
    double cost;
    v.t = kWide ? targetWide(pa, pb) : target(sum(pa.q, pb.q), pa.p, pb.p, cost);
    v.ok = !turnsOver(v.fa, v.fb, a, b, v.t, v.lanes) && !doublesFace(v.side, v.fa, v.fb, a, b);
}

// Collapses b into a as judged, and queues the fresh candidates.
void Decimator::collapse(const Entry& e, const Verdict& v)
{
    const int a = e.a, b = e.b;
    Point &pa = pt[size_t(a)], &pb = pt[size_t(b)];
    const vec3 t = v.t;
    const float da = length(t - pa.p), db = length(t - pb.p);
    const float w = da + db > 1e-20f ? da / (da + db) : 0.5f;
    if (coloured)
        pa.paint.color += (pb.paint.color - pa.paint.color) * w;
    if (masked)
        pa.paint.mask += (pb.paint.mask - pa.paint.mask) * w;
    pa.p = t;
    pa.q += pb.q;
    stamp[size_t(b)] |= kDead;
    pb.stamp = stamp[size_t(b)];

    // The faces on the side die. a's list: its other living faces in
    // order, then b's re-pointed.
    for (int f : v.side)
        tri[size_t(f)][0] = -1;
    living -= long(v.side.size());
    int kept = 0;
    int* la = listRoom(a, int(v.fa.size() + v.fb.size()));
    for (int f : v.fa)
        la[kept++] = f;
    for (int f : v.fb)
    {
        Tri& c = tri[size_t(f)];
        for (int& x : c)
            if (x == b)
                x = a;
        la[kept++] = f;
    }
    pt[size_t(a)].count = kept;
    pt[size_t(b)].count = 0;
    pt[size_t(a)].stamp = ++stamp[size_t(a)];

    // Fresh candidates for every side around the survivor, all costed
    // before any is queued.
    int* lo = sideLo.sized(v.merged.size());
    int* hi = sideHi.sized(v.merged.size());
    int n = 0;
    for (int x : v.merged)
    {
        if (x == a || x == b)
            continue;
        lo[n] = std::min(x, a);
        hi[n++] = std::max(x, a);
    }
    Entry* out = fresh.sized(size_t(n));
    entries(lo, hi, n, out);
    for (int i = 0; i < n; ++i)
        heap.push(out[i]);
}

// The candidates come out cheapest first, one at a time.
void Decimator::run(long targetFaces)
{
    struct IsCurrent
    {
        const Decimator& d;
        bool operator()(const Entry& e) const { return d.current(e); }
        void prefetch(const Entry& e) const
        {
            __builtin_prefetch(&d.stamp[size_t(e.a)]);
            __builtin_prefetch(&d.stamp[size_t(e.b)]);
        }
    } isCurrent{*this};
    Entry e;
    while (living > targetFaces && heap.pop(e, isCurrent))
    {
        // The candidates after the next start loading their points two
        // collapses ahead; the next one's points came in that way, so its
        // face lists load now and its faces once this one has passed.
        for (auto [x, end] = heap.peekAfter(); x < end; ++x)
        {
            __builtin_prefetch(&pt[size_t(x->a)].start);
            __builtin_prefetch(&pt[size_t(x->b)].start);
            __builtin_prefetch(&stamp[size_t(x->a)]);
            __builtin_prefetch(&stamp[size_t(x->b)]);
        }
        const Entry* next = heap.peek();
        const int nextA = next ? next->a : e.a, nextB = next ? next->b : e.b;
        prefetchPoint(&pt[size_t(nextA)]);
        prefetchPoint(&pt[size_t(nextB)]);
        __builtin_prefetch(&stamp[size_t(nextA)]);
        __builtin_prefetch(&stamp[size_t(nextB)]);
        __builtin_prefetch(pool.data() + pt[size_t(nextA)].start);
        __builtin_prefetch(pool.data() + pt[size_t(nextB)].start);
        judge(e, verdict);
        if (!verdict.ok)
            continue;
        for (int v : {nextA, nextB})
        {
            const Point& s = pt[size_t(v)];
            for (int i = 0; i < s.count && i < 8; ++i)
                __builtin_prefetch(&tri[size_t(pool[size_t(s.start + i)])]);
        }
        collapse(e, verdict);
    }
}

Mesh Decimator::result(const Mesh& src) const
{
    Mesh out;
    out.name = src.name;
    out.xf = src.xf;
    const long V = long(pt.size()), F = long(tri.size());
    // The points are numbered in the order the living faces first name
    // them: a point's key is the first (face, corner) naming it, and a
    // corner whose key is its own gives a new point. The faces are cut into
    // one run per thread; the runs' counts give each its first point and
    // face.
    Array<uint64_t> key;
    sizeUnset(key, size_t(V));
    Array<int> map;
    sizeUnset(map, size_t(V));
    const int threads = F > kSerialMin ? std::max(1, omp_get_max_threads()) : 1;
    std::vector<long> faceAt(size_t(threads) + 1, 0), pointAt(size_t(threads) + 1, 0);
    auto living = [&](long f) { return tri[size_t(f)][0] >= 0; };
    auto isNew = [&](long f, int k) { return key[size_t(tri[size_t(f)][size_t(k)])] == uint64_t(3 * f + k); };
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        const int t = omp_get_thread_num(), n = omp_get_num_threads();
        const long f0 = F * t / n, f1 = F * (t + 1) / n;
#pragma omp for schedule(static)
        for (long v = 0; v < V; ++v)
            key[size_t(v)] = UINT64_MAX;
        for (long f = f0; f < f1; ++f)
            if (living(f))
                for (int k = 0; k < 3; ++k)
                {
                    uint64_t* at = &key[size_t(tri[size_t(f)][size_t(k)])];
                    const uint64_t mine = uint64_t(3 * f + k);
                    uint64_t seen = __atomic_load_n(at, __ATOMIC_RELAXED);
                    while (mine < seen &&
                           !__atomic_compare_exchange_n(at, &seen, mine, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                    {
                    }
                }
#pragma omp barrier
        long nf = 0, np = 0;
        for (long f = f0; f < f1; ++f)
            if (living(f))
            {
                ++nf;
                for (int k = 0; k < 3; ++k)
                    np += isNew(f, k) ? 1 : 0;
            }
        faceAt[size_t(t) + 1] = nf;
        pointAt[size_t(t) + 1] = np;
#pragma omp barrier
#pragma omp single
        {
            for (int r = 0; r < n; ++r)
            {
                faceAt[size_t(r) + 1] += faceAt[size_t(r)];
                pointAt[size_t(r) + 1] += pointAt[size_t(r)];
            }
            sysmem::resizeLarge(out.positions, size_t(pointAt[size_t(n)]));
            sysmem::resizeLarge(out.colors, size_t(pointAt[size_t(n)]));
            sysmem::resizeLarge(out.mask, size_t(pointAt[size_t(n)]));
            sysmem::resizeLarge(out.faces, size_t(faceAt[size_t(n)]));
            sysmem::resizeLarge(out.groups, size_t(faceAt[size_t(n)]));
        }
        long p = pointAt[size_t(t)];
        for (long f = f0; f < f1; ++f)
            if (living(f))
                for (int k = 0; k < 3; ++k)
                    if (isNew(f, k))
                    {
                        const int v = tri[size_t(f)][size_t(k)];
                        map[size_t(v)] = int(p);
                        out.positions[size_t(p)] = pt[size_t(v)].p;
                        out.colors[size_t(p)] = coloured ? pt[size_t(v)].paint.color : vec3(1, 1, 1);
                        out.mask[size_t(p)] = masked ? pt[size_t(v)].paint.mask : 0.0f;
                        ++p;
                    }
#pragma omp barrier
        long o = faceAt[size_t(t)];
        for (long f = f0; f < f1; ++f)
            if (living(f))
            {
                const Tri& c = tri[size_t(f)];
                out.faces[size_t(o)] = {map[size_t(c[0])], map[size_t(c[1])], map[size_t(c[2])], -1};
                out.groups[size_t(o)] = size_t(f) < words.size() ? words[size_t(f)] : 0;
                ++o;
            }
    }
    out.topologyChanged();
    return out;
}

}  // namespace

Mesh decimate(const Mesh& src, float ratio)
{
    if (src.faces.empty() || src.positions.empty())
    {
        Mesh out;
        out.name = src.name;
        out.xf = src.xf;
        return out;
    }
    Decimator d;
    const long target = long(decimateTarget(src.triCount(), ratio));
    d.setup(src, target);
    d.run(target);
    return d.result(src);
}

size_t decimateTarget(size_t triangles, float ratio)
{
    if (std::isnan(ratio))
        ratio = 1.0f;
    ratio = std::min(1.0f, std::max(0.001f, ratio));
    return size_t(std::max(4L, long(ratio * float(triangles))));
}

}  // namespace ops
