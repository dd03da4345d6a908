// Local refinement under the brush: an edge table over the faces near the
// spot, split passes longest first, flip passes, then a local patch of the
// mesh's adjacency and BVH.
#include "ops/live_refine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <unordered_map>

#include <omp.h>

#include "core/mesh_near.h"
#include "core/parallel_sort.h"

namespace ops {

void LiveLog::reset()
{
    oldFaceCount = -1;
    replaced.clear();
    replacedCorners.clear();
    replacedGroups.clear();
    recorded.clear();
    parents.clear();
    touched.clear();
}

namespace {

inline float segDist2Inline(vec3 p, vec3 a, vec3 b)
{
    const vec3 e = b - a;
    float t = dot(p - a, e) / std::max(1e-20f, dot(e, e));
    t = std::min(1.0f, std::max(0.0f, t));
    return length2(a + e * t - p);
}

}  // namespace

float segDist2(vec3 p, vec3 a, vec3 b) { return segDist2Inline(p, a, b); }

namespace {

// What the call knows of one edge: its first two registered faces and how
// many registered faces have it as a side. Each of the two faces carries
// the time it took the side (s0 <= s1), so that records changed by several
// threads at once end as the one-by-one order leaves them: a face taking a
// side goes after the faces that took it earlier.
struct EdgeRec
{
    int f0 = -1, f1 = -1, n = 0;
    uint32_t s0 = 0, s1 = 0;
};

// Listed faces above which a flip pass tests their sides on several threads.
constexpr long kParallelFlipFaces = 2048;
// Flips found above which they are put in order and applied on several threads.
constexpr long kParallelFlipSort = 32768;
constexpr long kParallelFlips = 1024;
// Faces near the spot above which they are tested on several threads.
constexpr long kParallelNear = 4096;
// Subtrees the near query opens into; as many mean a large query, walked
// and tested on several threads.
constexpr size_t kNearTops = 256;
// Noted faces above which their sides are tested on several threads.
constexpr long kParallelTests = 2048;
// Candidates put in order at least at once.
constexpr size_t kChunkMin = 4096;
// Candidates above which they are sorted on several threads.
constexpr long kParallelSplitSort = 32768;
// Candidates of one chunk above which they are split on several threads.
constexpr size_t kParallelSplits = 4096;
// Jobs a thread takes at once on a team.
constexpr long kJobRun = 32;
// How far ahead the passes fetch the table slots they will read.
constexpr size_t kAhead = 8;
// Times of the faces registered at the start are their places in the near
// list; the changes' times come after.
constexpr uint32_t kFirstChange = 0x80000000u;

// An edge to split, its ends in the order of the side it was found on,
// packed so that two words compare as the split order: longest first
// (the complemented bits of the positive length), equal lengths by edge
// key, one edge's two orientations with the smaller end first (the one
// kept).
struct Split
{
    uint64_t order;  // length above the smaller end
    uint64_t rest;   // the larger end above one bit, set when running from it

    static Split make(float len2, int a, int b)
    {
        uint32_t bits;
        std::memcpy(&bits, &len2, sizeof bits);
        const int lo = std::min(a, b), hi = std::max(a, b);
        return {(uint64_t(~bits) << 32) | uint32_t(lo), (uint64_t(uint32_t(hi)) << 1) | uint64_t(a != lo)};
    }
    float len2() const
    {
        const uint32_t bits = ~uint32_t(order >> 32);
        float l;
        std::memcpy(&l, &bits, sizeof l);
        return l;
    }
    int lo() const { return int(uint32_t(order)); }
    int hi() const { return int(rest >> 1); }
    int a() const { return rest & 1 ? hi() : lo(); }
    int b() const { return rest & 1 ? lo() : hi(); }
    uint64_t key() const { return (uint64_t(uint32_t(order)) << 32) | (rest >> 1); }
};

struct Before
{
    bool operator()(const Split& x, const Split& y) const
    {
        return x.order != y.order ? x.order < y.order : x.rest < y.rest;
    }
};
inline bool sameEdge(const Split& x, const Split& y)
{
    return uint32_t(x.order) == uint32_t(y.order) && x.rest >> 1 == y.rest >> 1;
}

inline uint64_t edgeKey(int i, int j)
{
    const int lo = std::min(i, j), hi = std::max(i, j);
    return (uint64_t(uint32_t(lo)) << 32) | uint64_t(uint32_t(hi));
}

inline int loadRelaxed(const int& x) { return __atomic_load_n(&x, __ATOMIC_RELAXED); }
inline void storeRelaxed(int& x, int v) { __atomic_store_n(&x, v, __ATOMIC_RELAXED); }

// One round of waiting for another thread: a pause, and now and then the
// processor given up (the other thread may be waiting for it).
inline void backOff(int& spin)
{
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    if ((++spin & 255) == 0)
        std::this_thread::yield();
}

// One thread's records in hand within one change of faces (until drop):
// the records it looked up lately, by key, so that it looks most sides up
// once, and the records whose count ran out. Those stay in their slots
// until the change ends or a face takes the side again, and read as erasing
// and inserting them would have left them.
struct Hold
{
    static constexpr int kHeld = 32, kRunOut = 16;
    uint64_t heldKey[kHeld];
    EdgeRec* heldRec[kHeld];
    uint32_t heldGen[kHeld] = {};
    uint32_t gen = 1;
    EdgeRec* runOut[kRunOut];
    int nRunOut = 0;

    static size_t heldAt(uint64_t k) { return size_t((k * 0x9E3779B97F4A7C15ull) >> 59); }
    EdgeRec* held(uint64_t k) const
    {
        const size_t i = heldAt(k);
        return heldGen[i] == gen && heldKey[i] == k ? heldRec[i] : nullptr;
    }
    void hold(uint64_t k, EdgeRec* r)
    {
        const size_t i = heldAt(k);
        heldGen[i] = gen;
        heldKey[i] = k;
        heldRec[i] = r;
    }
};

// Open-addressing map from edge keys to records, with tombstones; sized to
// the spot, never to the mesh. It holds the edges the call has changed or
// asked for; the others are read from the mesh (Refine::startRec). A key
// and its record share a slot, so a look-up reads one line.
//
// While `shared`, several threads look records up, insert and change them
// at once: a key is claimed by one compare-and-swap into an empty slot (so
// a key is never in two slots) and a record is changed under its slot's
// lock, which an empty slot holds until its claimer has filled the record.
// Nothing is erased or regrown then; a record whose count ran out reads as
// a missing one.
struct EdgeTable
{
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    static constexpr uint64_t kGone = ~uint64_t(0) - 1;
    struct Slot
    {
        uint64_t key;
        uint32_t lock;
        EdgeRec rec;
    };
    std::vector<Slot> slots;
    // The slots ever filled since the last reset, cleared by the next one.
    std::vector<uint32_t> used;
    size_t mask = 0, live = 0, filled = 0;
    bool shared = false;

    static size_t slotsFor(size_t n)
    {
        size_t cap = 1024;
        while (cap < n * 2 + 16)
            cap *= 2;
        return cap;
    }
    static void clear(Slot& x)
    {
        x.key = kEmpty;
        x.lock = 1;
    }
    void reset(size_t expect)
    {
        const size_t cap = slotsFor(expect);
        if (slots.size() != cap)
        {
            slots.resize(cap);
            for (Slot& x : slots)
                clear(x);
        }
        else
            for (uint32_t i : used)
                clear(slots[i]);
        used.clear();
        mask = cap - 1;
        live = filled = 0;
    }
    // Room for `more` inserts without regrowing.
    bool roomFor(size_t more) const { return (filled + more) * 10 <= slots.size() * 6; }
    static size_t hash(uint64_t k) { return size_t((k * 0x9E3779B97F4A7C15ull) >> 20); }
    // The fetch helpers are forced inline: a call to a function that only
    // reads and prefetches is taken as pure and dropped by the compiler.
    __attribute__((always_inline)) void prefetch(uint64_t k) const { __builtin_prefetch(&slots[hash(k) & mask]); }
    // The slot's line and the next: a probe often runs on past the first.
    __attribute__((always_inline)) void prefetchRun(uint64_t k) const
    {
        const size_t i = hash(k) & mask;
        __builtin_prefetch(&slots[i]);
        __builtin_prefetch(&slots[(i + 2) & mask]);
    }
    uint64_t keyAt(size_t i) const { return shared ? __atomic_load_n(&slots[i].key, __ATOMIC_ACQUIRE) : slots[i].key; }
    const EdgeRec* findConst(uint64_t k) const
    {
        for (size_t i = hash(k) & mask;; i = (i + 1) & mask)
        {
            const uint64_t s = keyAt(i);
            if (s == k)
                return &slots[i].rec;
            if (s == kEmpty)
                return nullptr;
        }
    }
    EdgeRec* find(uint64_t k) { return const_cast<EdgeRec*>(findConst(k)); }
    static Slot* slotOf(EdgeRec* r) { return reinterpret_cast<Slot*>(reinterpret_cast<char*>(r) - offsetof(Slot, rec)); }
    void lock(EdgeRec* r)
    {
        if (!shared)
            return;
        uint32_t* l = &slotOf(r)->lock;
        for (;;)
        {
            uint32_t free = 0;
            if (__atomic_compare_exchange_n(l, &free, 1u, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
                return;
            for (int spin = 0; __atomic_load_n(l, __ATOMIC_RELAXED) != 0;)
                backOff(spin);
        }
    }
    void unlock(EdgeRec* r)
    {
        if (shared)
            __atomic_store_n(&slotOf(r)->lock, 0u, __ATOMIC_RELEASE);
    }
    // The record's count, read under its lock while shared (it may still
    // be being filled by the thread that claimed its key).
    int count(EdgeRec* r)
    {
        if (!shared)
            return r->n;
        lock(r);
        const int n = r->n;
        unlock(r);
        return n;
    }
    // Regrows for `more` inserts beyond the records held.
    void grow(size_t more = 0)
    {
        std::vector<Slot> old;
        old.swap(slots);
        const size_t cap = slotsFor(std::max(live * 2, live + more));
        slots.resize(cap);
        for (Slot& x : slots)
            clear(x);
        mask = cap - 1;
        filled = live;
        used.clear();
        for (const Slot& x : old)
            if (x.key < kGone)
            {
                size_t i = hash(x.key) & mask;
                while (slots[i].key != kEmpty)
                    i = (i + 1) & mask;
                slots[i] = x;
                used.push_back(uint32_t(i));
            }
    }
    // The record of k, made as `init` when missing (one thread at a time).
    // Regrowing moves every record: the caller lets go of those it holds.
    EdgeRec& insert(uint64_t k, const EdgeRec& init)
    {
        size_t tomb = SIZE_MAX;
        size_t i = hash(k) & mask;
        for (;; i = (i + 1) & mask)
        {
            const uint64_t s = slots[i].key;
            if (s == k)
                return slots[i].rec;
            if (s == kEmpty)
                break;
            if (s == kGone && tomb == SIZE_MAX)
                tomb = i;
        }
        if (tomb != SIZE_MAX)
            i = tomb;
        else
        {
            ++filled;
            used.push_back(uint32_t(i));
        }
        slots[i].key = k;
        slots[i].lock = 0;
        slots[i].rec = init;
        ++live;
        return slots[i].rec;
    }
    // insert while shared; `mine` lists the slots this thread filled (the
    // counts take them in when the table is no longer shared).
    EdgeRec& insertShared(uint64_t k, const EdgeRec& init, std::vector<uint32_t>& mine)
    {
        for (size_t i = hash(k) & mask;; i = (i + 1) & mask)
        {
            uint64_t s = __atomic_load_n(&slots[i].key, __ATOMIC_ACQUIRE);
            if (s == kEmpty)
            {
                if (__atomic_compare_exchange_n(&slots[i].key, &s, k, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                {
                    slots[i].rec = init;
                    __atomic_store_n(&slots[i].lock, 0u, __ATOMIC_RELEASE);
                    mine.push_back(uint32_t(i));
                    return slots[i].rec;
                }
            }
            if (s == k)
                return slots[i].rec;
        }
    }
    void erase(EdgeRec* r)
    {
        slotOf(r)->key = kGone;
        --live;
    }
};

// A record's count ran out.
void ranOut(EdgeTable& t, Hold& h, EdgeRec* r);

// Ends a change: run-out records leave the table (not while it is shared:
// they stay, reading as missing ones).
void drop(EdgeTable& t, Hold& h)
{
    for (int i = 0; i < h.nRunOut; ++i)
        if (h.runOut[i]->n <= 0)
        {
            t.erase(h.runOut[i]);
            h.runOut[i]->n = 1;  // listed twice: erased once
        }
    h.nRunOut = 0;
    ++h.gen;
}

void ranOut(EdgeTable& t, Hold& h, EdgeRec* r)
{
    if (t.shared)
        return;
    if (h.nRunOut == Hold::kRunOut)
        drop(t, h);
    h.runOut[h.nRunOut++] = r;
}

// A flip found at the start of a pass: the edge's faces and its ends, the
// corner opposite in f0 and the one in f1, and (for the flips on a team)
// whether the new diagonal c-d was a side then. f0 < 0: none.
struct FlipTry
{
    int f0 = -1, f1 = -1, u = -1, v = -1, cc = -1, d = -1;
    bool diagThen = false;
};
struct KeyedFlip
{
    uint64_t key;
    FlipTry t;
};

// What the call notes of one face, in one line: the stamps of the sets it
// is in (a face is in a set when its entry equals the set's stamp) and, for
// a face near the spot with a side within reach, its place in the near list
// (Refine::initial); -1 for other faces and once the call changed it or
// registered it itself.
struct Marks
{
    uint32_t reg = 0, touch = 0, pass = 0, test = 0;
    int rank = -1;
};

// Per-thread result lists for a region of `teams` threads, all emptied: the
// region may run on fewer threads than asked for (nested in another), and
// lists a wider region left must not be joined again.
template <class T>
void freshLists(std::vector<std::vector<T>>& lists, int teams)
{
    lists.resize(size_t(std::max(teams, 1)));
    for (std::vector<T>& x : lists)
        x.clear();
}

// What one change made on a team adds to the call's ordered lists: the
// faces it touched first and the old faces it rewrote first, with their
// corners and words.
struct ChangeOut
{
    int touched[6];
    int replaced[2];
    Face corners[2];
    int words[2];
    uint8_t nTouched, nReplaced;
};

// One thread's state while changing faces: its records in hand, the faces
// it noted for the candidate test and, for a change made on a team, where
// its lists go and the numbers of its new faces and point.
struct Ctx
{
    Hold hold;
    std::vector<int> tested;
    std::vector<uint32_t> used;
    ChangeOut* out = nullptr;
    int nextFace = -1, point = -1;
    uint32_t time = 0;
};

// A chunk's candidate as the splits found it at the chunk's start: the
// faces of its edge (in record order) and, per face, whether it is a quad
// and which of its sides the edge is.
struct Look
{
    enum Kind : uint8_t
    {
        kRepeat,  // the edge of the candidate before
        kSkip,    // gone or shared by three faces or more
        kOne,
        kTwo,
        kOdd,  // one the splits on a team cannot foresee
    };
    int f[2];
    Kind kind;
    uint8_t quad[2], side[2];
};

// A split decided ahead: its candidate, its time, the numbers of its first
// new face and its point, and the earlier split whose cut quad it splits
// (-1 none).
struct SplitJob
{
    Split s;
    uint32_t time;
    int firstFace, point, after;
    int f[2];  // its faces at the chunk's start, for fetching ahead
};

// The walk's notes per face for the pass: in the pass set; a quad cut in
// the pass that stays out of it (the edge went to its other half).
constexpr uint8_t kInPass = 1, kCutRest = 2;

// Per-thread working state, kept between calls for its capacity.
struct Work
{
    EdgeTable table;
    std::vector<Marks> marks;
    std::vector<std::vector<Split>> found;
    uint32_t stamp = 0;
    std::vector<int> touched;
    std::vector<Split> cand, cur;
    std::vector<int> near, list, next;
    std::vector<meshnear::Top> tops, pointTops;
    std::vector<std::vector<int>> parts;
    std::vector<std::vector<KeyedFlip>> flipFound;
    std::vector<KeyedFlip> flipTry;
    std::vector<Ctx> ctx;
    // The splits and flips on a team.
    std::vector<Look> looks;
    std::vector<SplitJob> jobs;
    std::vector<ChangeOut> outs;
    std::vector<uint8_t> flags, busy, done;
    // Per face cut in the pass and left out of its set: the time of the
    // split that cut it.
    std::vector<uint32_t> cutBy;
    std::vector<int> flagged;
    std::vector<int> flips;
    std::vector<uint64_t> diagKeys;
    std::vector<std::pair<uint64_t, long>> diagSlots;

    uint32_t newStamp()
    {
        if (stamp >= 0xFFFFFF00u)
        {
            for (Marks& x : marks)
                x.reg = x.touch = x.pass = x.test = 0;
            stamp = 0;
        }
        return ++stamp;
    }
    void fit(size_t F)
    {
        if (marks.size() < F)
            marks.resize(std::max(F, marks.size() + marks.size() / 2));
        if (flags.size() < F)
        {
            flags.resize(marks.size(), 0);
            cutBy.resize(marks.size(), 0);
        }
    }
    Ctx& ctxOf(int t)
    {
        if (ctx.size() <= size_t(t))
            ctx.resize(size_t(t) + 1);
        return ctx[size_t(t)];
    }
    // each(i, list) for i in [0, count), on a team once count passes
    // minParallel; the per-thread lists are then appended to cand in thread
    // order.
    template <class Each>
    void gather(long count, long minParallel, Each each)
    {
        const int teams = count > minParallel ? omp_get_max_threads() : 1;
        clearFound(teams);
#pragma omp parallel num_threads(teams) if (teams > 1)
        {
            std::vector<Split>& mine = found[size_t(omp_get_thread_num())];
#pragma omp for schedule(static)
            for (long i = 0; i < count; ++i)
                each(i, mine);
        }
        joinFound();
    }
    // The per-thread lists, then appended to cand in thread order.
    void clearFound(int teams) { freshLists(found, teams); }
    void joinFound()
    {
        for (const std::vector<Split>& x : found)
            cand.insert(cand.end(), x.begin(), x.end());
    }
    // Fills near with m.facesNear(c, r) and runs gather's each over it,
    // unless more than `most` points lie within pointR of c (pointR < 0:
    // no limit); false then, with no face tested. When the query opens
    // into many subtrees, one team counts and walks them, joins the face
    // lists in order and then runs each.
    template <class Each>
    bool gatherNear(const Mesh& m, vec3 c, float r, float pointR, double most, Each each)
    {
        const bool counted = pointR >= 0;
        if (!meshnear::tops(m, c, r, kNearTops, tops) ||
            (counted && !meshnear::tops(m, c, pointR, kNearTops, pointTops)))
        {
            if (counted)
            {
                m.verticesInSphere(c, pointR, near);
                if (double(near.size()) > most)
                    return false;
            }
            m.facesNear(c, r, near);
            gather(long(near.size()), kParallelNear, each);
            return true;
        }
        if (!counted)
            pointTops.clear();
        const long T = long(tops.size()), P = long(pointTops.size());
        const int teams = T >= long(kNearTops) ? omp_get_max_threads() : 1;
        clearFound(teams);
        if (parts.size() < size_t(T))
            parts.resize(size_t(T));
        near.clear();
        size_t points = 0;
        bool over = false;
#pragma omp parallel num_threads(teams) if (teams > 1)
        {
#pragma omp for schedule(dynamic, 4) reduction(+ : points) nowait
            for (long t = 0; t < P; ++t)
                points += meshnear::pointsBelow(m, pointTops[size_t(t)], c, pointR);
#pragma omp for schedule(dynamic, 4)
            for (long t = 0; t < T; ++t)
            {
                parts[size_t(t)].clear();
                meshnear::below(m, tops[size_t(t)], c, r, parts[size_t(t)]);
            }
#pragma omp single
            {
                over = counted && double(points) > most;
                for (long t = 0; t < T; ++t)
                    near.insert(near.end(), parts[size_t(t)].begin(), parts[size_t(t)].end());
            }
            std::vector<Split>& mine = found[size_t(omp_get_thread_num())];
            const long N = over ? 0 : long(near.size());
#pragma omp for schedule(static)
            for (long i = 0; i < N; ++i)
                each(i, mine);
        }
        if (over)
            return false;
        joinFound();
        return true;
    }
};

// One call of the refinement.
struct Refine
{
    Mesh& m;
    Work& w;
    LiveLog* log;
    vec3 c;
    float r2 = 0, d2 = 0;
    int V0 = 0, F0 = 0;
    bool extNormals = false, extLight = false;
    uint32_t regStamp = 0, touchStamp = 0, passStamp = 0;
    float reach2 = 0;
    bool flipping = false;
    // Every side of the faces registered at the start has at most two
    // faces and no face holds a point twice: only then do splits and flips
    // run on a team.
    bool plain = false;
    // The time of the last change.
    uint32_t clock = kFirstChange;

    Refine(Mesh& mesh, Work& work, LiveLog* lg) : m(mesh), w(work), log(lg) {}

    static int sides(const Face& f) { return f[3] < 0 ? 3 : 4; }
    // The corner after k of a face with n sides.
    static int after(int k, int n) { return k + 1 < n ? k + 1 : 0; }

    static void addTo(EdgeRec& e, int f, uint32_t at)
    {
        if (e.n == 0)
        {
            e.f0 = f;
            e.s0 = at;
        }
        else if (e.n == 1)
        {
            if (at < e.s0)
            {
                e.f1 = e.f0;
                e.s1 = e.s0;
                e.f0 = f;
                e.s0 = at;
            }
            else
            {
                e.f1 = f;
                e.s1 = at;
            }
        }
        ++e.n;
    }
    // How many of face q's sides join lo and hi.
    static int sidesOn(const Face& q, int lo, int hi)
    {
        const int c = sides(q);
        int t = 0;
        for (int j = 0; j < c; ++j)
        {
            const int x = q[size_t(j)], y = q[size_t(after(j, c))];
            t += (x == lo && y == hi) || (x == hi && y == lo);
        }
        return t;
    }
    int rankOf(int f) const { return loadRelaxed(w.marks[size_t(f)].rank); }
    // The record of edge k while no change has reached it: the faces
    // registered at the start that have it as a side (as often as they
    // have it), in registration order. Faces registered later, changed and
    // new ones record their sides in the table as they come.
    EdgeRec startRec(uint64_t k) const
    {
        EdgeRec e;
        const int lo = int(k >> 32), hi = int(k & 0xffffffffu);
        // Faces registered at the start have old corners only.
        if (hi >= V0)
            return e;
        int rk[8], fc[8], times[8], n = 0;
        const IdxSpan fs = m.facesOf(lo);
        for (const int* p = fs.begin; p != fs.end; ++p)
        {
            // Whether the face has the side first: most around lo have not.
            const int f = *p;
            const int t = sidesOn(m.faces[size_t(f)], lo, hi);
            if (t == 0 || !initial(f))
                continue;
            if (n == 8)
                return slowStartRec(lo, hi);
            // Insertion by rank: a handful at most.
            int i = n++;
            const int at = placeOf(rankOf(f));
            for (; i > 0 && rk[i - 1] > at; --i)
            {
                rk[i] = rk[i - 1];
                fc[i] = fc[i - 1];
                times[i] = times[i - 1];
            }
            rk[i] = at;
            fc[i] = f;
            times[i] = t;
        }
        for (int i = 0; i < n; ++i)
            for (int t = 0; t < times[i]; ++t)
                addTo(e, fc[i], uint32_t(rk[i]));
        return e;
    }
    // startRec for an edge of more than eight faces.
    EdgeRec slowStartRec(int lo, int hi) const
    {
        std::vector<std::pair<int, int>> found;
        const IdxSpan fs = m.facesOf(lo);
        for (const int* p = fs.begin; p != fs.end; ++p)
        {
            const int f = *p;
            const int t = sidesOn(m.faces[size_t(f)], lo, hi);
            if (t == 0 || !initial(f))
                continue;
            for (int i = t; i > 0; --i)
                found.push_back({placeOf(rankOf(f)), f});
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const std::pair<int, int>& x, const std::pair<int, int>& y) { return x.first < y.first; });
        EdgeRec e;
        for (const auto& x : found)
            addTo(e, x.second, uint32_t(x.first));
        return e;
    }
    // The table's record of k with startRec as its first value.
    EdgeRec* take(Ctx& x, uint64_t k, const EdgeRec& first)
    {
        if (w.table.shared)
            return &w.table.insertShared(k, first, x.used);
        if (!w.table.roomFor(1))
        {
            drop(w.table, x.hold);
            w.table.grow();
        }
        return &w.table.insert(k, first);
    }
    // The record of edge k, taken into the table; null when no registered
    // face has the side.
    EdgeRec* rec(Ctx& x, uint64_t k)
    {
        if (EdgeRec* e = w.table.find(k))
            return w.table.count(e) > 0 ? e : nullptr;
        const EdgeRec s = startRec(k);
        if (s.n == 0)
            return nullptr;
        return take(x, k, s);
    }
    // rec, read-only; false when no registered face has the side.
    bool peek(uint64_t k, EdgeRec& out) const
    {
        if (const EdgeRec* e = w.table.findConst(k))
        {
            out = *e;
            return out.n > 0;
        }
        out = startRec(k);
        return out.n > 0;
    }
    // Takes face f off the record e.
    void leave(Ctx& x, EdgeRec* e, int f)
    {
        w.table.lock(e);
        if (e->f0 == f)
        {
            e->f0 = e->f1;
            e->s0 = e->s1;
            e->f1 = -1;
        }
        else if (e->f1 == f)
            e->f1 = -1;
        const bool out = --e->n <= 0;
        w.table.unlock(e);
        if (out)
            ranOut(w.table, x.hold, e);
    }
    // The record of k for a face leaving the side, held; null when no
    // registered face has it (also when its count ran out in this change).
    EdgeRec* toLeave(Ctx& x, uint64_t k)
    {
        EdgeRec* e = x.hold.held(k);
        if (!e)
        {
            e = rec(x, k);
            if (!e)
                return nullptr;
            x.hold.hold(k, e);
        }
        return w.table.count(e) > 0 ? e : nullptr;
    }
    // Puts face f on the side k (its record held), after the faces that
    // took the side earlier.
    void toTake(Ctx& x, uint64_t k, int f)
    {
        EdgeRec* e = x.hold.held(k);
        if (!e)
        {
            e = w.table.find(k);
            if (!e)
                e = take(x, k, startRec(k));
            x.hold.hold(k, e);
        }
        w.table.lock(e);
        if (e->n <= 0)
            *e = EdgeRec();
        addTo(*e, f, x.time);
        w.table.unlock(e);
    }
    void addSides(Ctx& x, int f)
    {
        const Face& q = m.faces[size_t(f)];
        const int n = sides(q);
        for (int k = 0; k < n; ++k)
            toTake(x, edgeKey(q[size_t(k)], q[size_t(after(k, n))]), f);
    }
    // Whether a side of face f lies within reach of the centre.
    bool inReach(const Face& q) const
    {
        const int n = sides(q);
        for (int k = 0; k < n; ++k)
            if (segDist2Inline(c, m.positions[size_t(q[size_t(k)])], m.positions[size_t(q[size_t(after(k, n))])]) <=
                reach2)
                return true;
        return false;
    }
    // The rank of a near face whose reach is not known yet (its place p is
    // kept as -2 - p); a known one holds its place when within reach and -1
    // when not.
    static int unknownReach(int place) { return -2 - place; }
    static int placeOf(int rank) { return rank >= 0 ? rank : -2 - rank; }
    // Registered at the start: a face near the spot with a side within
    // reach, unchanged so far. Its sides are read from the mesh until the
    // call changes them. Positions do not move during the call, so a reach
    // once found is noted (not while the flip tests run on several threads).
    bool initial(int f) const
    {
        if (size_t(f) >= size_t(F0))
            return false;
        int& rank = w.marks[size_t(f)].rank;
        const int now = loadRelaxed(rank);
        if (now >= -1)
            return now >= 0;
        const bool reached = inReach(m.faces[size_t(f)]);
        if (!flipping)
            storeRelaxed(rank, reached ? placeOf(now) : -1);
        return reached;
    }
    bool registerFace(Ctx& x, int f)
    {
        if (w.marks[size_t(f)].reg == regStamp)
            return false;
        const bool start = initial(f);
        w.marks[size_t(f)].reg = regStamp;
        if (start)
            return false;
        storeRelaxed(w.marks[size_t(f)].rank, -1);
        addSides(x, f);
        return true;
    }
    bool candidate(int a, int b, float& len2) const
    {
        const vec3 pa = m.positions[size_t(a)], pb = m.positions[size_t(b)];
        len2 = length2(pb - pa);
        if (!(len2 > d2))
            return false;
        if (!(segDist2Inline(c, pa, pb) <= r2))
            return false;
        return m.mask[size_t(a)] < 0.999f || m.mask[size_t(b)] < 0.999f;
    }
    // Notes f for the candidate test of its sides at the end of the pass,
    // for the next one (not while flipping: no pass follows). A side a
    // face had earlier in the pass is still a side of it or of the face
    // appended beside it, in the same orientation, unless it was split.
    void testSides(Ctx& x, int f)
    {
        if (flipping || w.marks[size_t(f)].test == passStamp)
            return;
        w.marks[size_t(f)].test = passStamp;
        x.tested.push_back(f);
    }
    // The candidates among the sides of the faces noted in the pass, added
    // to the next pass's (in any order: the pass sorts them, and repeats of
    // an edge sort together, the one from its smaller end first).
    void testNoted()
    {
        std::vector<int>& tested = w.ctx[0].tested;
        for (size_t t = 1; t < w.ctx.size(); ++t)
        {
            tested.insert(tested.end(), w.ctx[t].tested.begin(), w.ctx[t].tested.end());
            w.ctx[t].tested.clear();
        }
        w.gather(long(tested.size()), kParallelTests, [&](long i, std::vector<Split>& mine) {
            const Face q = m.faces[size_t(tested[size_t(i)])];
            const int n = sides(q);
            for (int k = 0; k < n; ++k)
            {
                const int a = q[size_t(k)], b = q[size_t(after(k, n))];
                float l2;
                if (candidate(a, b, l2))
                    mine.push_back(Split::make(l2, a, b));
            }
        });
    }
    void touchFace(Ctx& x, int f)
    {
        if (w.marks[size_t(f)].touch != touchStamp)
        {
            w.marks[size_t(f)].touch = touchStamp;
            if (x.out)
                x.out->touched[x.out->nTouched++] = f;
            else
                w.touched.push_back(f);
        }
    }
    // Takes face f off the records of its sides (logged, registered first).
    void releaseFace(Ctx& x, int f)
    {
        if (log && f < log->oldFaceCount)
        {
            if (log->recorded.size() != size_t(log->oldFaceCount))
                log->recorded.resize(size_t(log->oldFaceCount), 0);
            if (!log->recorded[size_t(f)])
            {
                log->recorded[size_t(f)] = 1;
                if (x.out)
                {
                    ChangeOut& o = *x.out;
                    o.replaced[o.nReplaced] = f;
                    o.corners[o.nReplaced] = m.faces[size_t(f)];
                    o.words[o.nReplaced] = m.groups[size_t(f)];
                    ++o.nReplaced;
                }
                else
                {
                    log->replaced.push_back(f);
                    log->replacedCorners.push_back(m.faces[size_t(f)]);
                    log->replacedGroups.push_back(m.groups[size_t(f)]);
                }
            }
        }
        registerFace(x, f);
        const Face old = m.faces[size_t(f)];
        const int n = sides(old);
        for (int k = 0; k < n; ++k)
            if (EdgeRec* e = toLeave(x, edgeKey(old[size_t(k)], old[size_t(after(k, n))])))
                leave(x, e, f);
        // Its sides are all in the table from now on.
        storeRelaxed(w.marks[size_t(f)].rank, -1);
    }
    // Gives a released face its new corners and puts it on their sides.
    void claimFace(Ctx& x, int f, const Face& q)
    {
        m.faces[size_t(f)] = q;
        addSides(x, f);
        testSides(x, f);
        touchFace(x, f);
    }
    void setFace(Ctx& x, int f, const Face& q)
    {
        releaseFace(x, f);
        claimFace(x, f, q);
    }
    // Appends a face with the given word; registered, tested, touched and in
    // the pass set. A change on a team writes the number it was given.
    int appendFace(Ctx& x, const Face& q, int word)
    {
        int f;
        if (x.out)
        {
            f = x.nextFace++;
            m.faces[size_t(f)] = q;
            m.groups[size_t(f)] = word;
        }
        else
        {
            f = int(m.faces.size());
            m.faces.push_back(q);
            m.groups.push_back(word);
            w.fit(m.faces.size());
        }
        registerFace(x, f);
        testSides(x, f);
        touchFace(x, f);
        w.marks[size_t(f)].pass = passStamp;
        return f;
    }
    int place(Ctx& x, int a, int b, float len2)
    {
        const vec3 pa = m.positions[size_t(a)], pb = m.positions[size_t(b)];
        vec3 p = (pa + pb) * 0.5f;
        vec3 na, nb;
        if (extNormals)
        {
            na = m.normals[size_t(a)];
            nb = m.normals[size_t(b)];
            if (dot(na, nb) > 0.8f)
            {
                const vec3 e = pb - pa;
                vec3 o = (nb * dot(nb, e) - na * dot(na, e)) / 8.0f;
                const float ol = length(o), lim = 0.08f * std::sqrt(len2);
                if (ol > lim)
                    o = o * (lim / ol);
                p = p + o;
            }
        }
        const vec3 col = (m.colors[size_t(a)] + m.colors[size_t(b)]) * 0.5f;
        const float mk = (m.mask[size_t(a)] + m.mask[size_t(b)]) * 0.5f;
        vec3 nrm;
        if (extNormals)
        {
            const vec3 s = na + nb;
            const float l = length(s);
            nrm = l > 1e-20f ? s / l : vec3(0, 0, 1);
        }
        const float lt = extLight ? (m.light[size_t(a)] + m.light[size_t(b)]) * 0.5f : 0.0f;
        if (x.out)
        {
            // The arrays are sized for the chunk; its points take their places.
            const int v = x.point;
            m.positions[size_t(v)] = p;
            m.colors[size_t(v)] = col;
            m.mask[size_t(v)] = mk;
            if (extNormals)
                m.normals[size_t(v)] = nrm;
            if (extLight)
                m.light[size_t(v)] = lt;
            if (log)
                log->parents[log->parents.size() - (m.positions.size() - size_t(v))] = {a, b};
            return v;
        }
        const int v = int(m.positions.size());
        m.positions.push_back(p);
        m.colors.push_back(col);
        m.mask.push_back(mk);
        if (extNormals)
            m.normals.push_back(nrm);
        if (extLight)
            m.light.push_back(lt);
        if (log)
            log->parents.push_back({a, b});
        return v;
    }
    int added() const { return int(m.positions.size()) - V0; }

    // Each pass takes its candidates in order (Before), each edge once. The
    // order is made only as far as the budget can reach: the first chunk
    // is selected and sorted, the next one only when the chunk ran out.
    // A large chunk is split on a team when its splits can be foreseen;
    // once a chunk of a pass ran one by one, the rest of the pass does too.
    void splitPasses(int budget)
    {
        Ctx& x = w.ctxOf(0);
        for (int pass = 0; pass < 32; ++pass)
        {
            if (w.cand.empty() || added() >= budget)
                break;
            w.cur.swap(w.cand);
            w.cand.clear();
            for (Ctx& t : w.ctx)
                t.tested.clear();
            passStamp = w.newStamp();
            std::vector<Split>& cur = w.cur;
            size_t done = 0;
            bool any = false, onTeam = plain;
            Split last{};
            while (done < cur.size() && added() < budget)
            {
                const size_t want = std::max<size_t>(kChunkMin, 2 * size_t(budget - added()));
                const size_t end = cur.size() - done > want + want / 2 ? done + want : cur.size();
                if (end < cur.size())
                    std::nth_element(cur.begin() + long(done), cur.begin() + long(end), cur.end(), Before());
                sortRange(cur.begin() + long(done), cur.begin() + long(end));
                onTeam = onTeam && end - done > kParallelSplits && splitOnTeam(done, end, budget, any, last);
                if (!onTeam)
                    for (size_t i = done; i < end && added() < budget; ++i)
                    {
                        if (i + 2 * kAhead < end)
                            w.table.prefetch(cur[i + 2 * kAhead].key());
                        if (i + kAhead < end)
                            prefetchSplit(cur[i + kAhead]);
                        if (i + kAhead / 2 < end)
                            prefetchSides(cur[i + kAhead / 2]);
                        if (any && sameEdge(cur[i], last))
                            continue;
                        last = cur[i];
                        any = true;
                        x.time = ++clock;
                        splitEdge(x, cur[i]);
                        drop(w.table, x.hold);
                    }
                done = end;
            }
            for (int f : w.flagged)
                w.flags[size_t(f)] = 0;
            w.flagged.clear();
            if (added() < budget && pass + 1 < 32)
                testNoted();
        }
    }

    // Fetches what splitting s will read first: its faces and their pass
    // marks when its record is in the table, its ends' face lists if not.
    __attribute__((always_inline)) void prefetchSplit(const Split& s) const
    {
        if (const EdgeRec* e = w.table.findConst(s.key()))
        {
            for (int f : {e->f0, e->f1})
                if (f >= 0)
                {
                    __builtin_prefetch(&m.faces[size_t(f)]);
                    __builtin_prefetch(&w.marks[size_t(f)]);
                }
            return;
        }
        const IdxSpan fs = m.facesOf(s.lo());
        for (const int* p = fs.begin; p != fs.end; ++p)
        {
            __builtin_prefetch(&m.faces[size_t(*p)]);
            __builtin_prefetch(&w.marks[size_t(*p)]);
        }
    }

    // Fetches what splitting s will read next, once its faces are at hand:
    // the slots of their sides and their corners' positions and masks.
    __attribute__((always_inline)) void prefetchSides(const Split& s) const
    {
        int fs[2], n = 0;
        if (const EdgeRec* e = w.table.findConst(s.key()))
        {
            for (int f : {e->f0, e->f1})
                if (f >= 0)
                    fs[n++] = f;
        }
        else
        {
            const IdxSpan around = m.facesOf(s.lo());
            for (const int* p = around.begin; p != around.end && n < 2; ++p)
            {
                const Face& q = m.faces[size_t(*p)];
                const int c = sides(q), hi = s.hi();
                for (int j = 0; j < c; ++j)
                    if (q[size_t(j)] == hi)
                    {
                        fs[n++] = *p;
                        break;
                    }
            }
        }
        for (int t = 0; t < n; ++t)
        {
            const Face& q = m.faces[size_t(fs[t])];
            const int c = sides(q);
            for (int k = 0; k < c; ++k)
            {
                const int x = q[size_t(k)];
                w.table.prefetch(edgeKey(x, q[size_t(after(k, c))]));
                __builtin_prefetch(&m.positions[size_t(x)]);
                __builtin_prefetch(&m.mask[size_t(x)]);
            }
        }
    }

    static void sortRange(std::vector<Split>::iterator first, std::vector<Split>::iterator last)
    {
        parallelSort(first, last, Before(), kParallelSplitSort);
    }

    // The first face around a, other than f0, that holds both a and b
    // (-1 none).
    int otherFace(int a, int b, int f0) const
    {
        const IdxSpan around = m.facesOf(a);
        for (size_t k = 0; k < around.size(); ++k)
        {
            const int f = around[k];
            if (f == f0 || size_t(f) >= m.faces.size())
                continue;
            const Face& q = m.faces[size_t(f)];
            const int n = sides(q);
            bool ha = false, hb = false;
            for (int j = 0; j < n; ++j)
            {
                ha |= q[size_t(j)] == a;
                hb |= q[size_t(j)] == b;
            }
            if (ha && hb)
                return f;
        }
        return -1;
    }
    void splitEdge(Ctx& x, const Split& s)
    {
        const int a = s.a(), b = s.b();
        const uint64_t key = s.key();
        EdgeRec* e = rec(x, key);
        if (!e)
            return;
        if (e->n == 1)
        {
            // The face on the other side may not be registered yet.
            const int f = otherFace(a, b, e->f0);
            if (f >= 0)
            {
                registerFace(x, f);
                testSides(x, f);
            }
            e = rec(x, key);
            if (!e)
                return;
        }
        if (e->n > 2)
            return;
        const int fa = e->f0, fb = e->n == 2 ? e->f1 : -1;
        if (w.marks[size_t(fa)].pass == passStamp || (fb >= 0 && w.marks[size_t(fb)].pass == passStamp))
        {
            w.cand.push_back(s);
            return;
        }
        splitFaces(x, s, fa, fb);
    }
    // Splits the edge of s between its faces fa and fb (-1 none): quads cut
    // first, then each triangle in two beside a new point.
    void splitFaces(Ctx& x, const Split& s, int fa, int fb)
    {
        const int a = s.a(), b = s.b();
        const uint64_t key = s.key();
        for (int f : {fa, fb})
        {
            if (f < 0)
                continue;
            const Face q = m.faces[size_t(f)];
            if (q[3] < 0)
                continue;
            const int word = m.groups[size_t(f)];
            setFace(x, f, {q[0], q[1], q[2], -1});
            appendFace(x, {q[0], q[2], q[3], -1}, word);
        }
        drop(w.table, x.hold);
        EdgeRec* e = rec(x, key);
        if (!e || e->n > 2)
            return;
        const int g0 = e->f0, g1 = e->n == 2 ? e->f1 : -1;
        const int p = place(x, a, b, s.len2());
        for (int f : {g0, g1})
        {
            if (f < 0)
                continue;
            const Face q = m.faces[size_t(f)];
            if (q[3] >= 0)
                continue;
            for (int k = 0; k < 3; ++k)
            {
                const int u = q[size_t(k)], v = q[size_t((k + 1) % 3)];
                if (!((u == a && v == b) || (u == b && v == a)))
                    continue;
                const int z = q[size_t((k + 2) % 3)];
                const int word = m.groups[size_t(f)];
                setFace(x, f, {u, p, z, -1});
                w.marks[size_t(f)].pass = passStamp;
                appendFace(x, {p, v, z, -1}, word);
                break;
            }
        }
    }

    // Where the edge a-b is a side of quad q: the side's index.
    static uint8_t sideIn(const Face& q, int a, int b)
    {
        for (int k = 0; k < 4; ++k)
        {
            const int u = q[size_t(k)], v = q[size_t((k + 1) & 3)];
            if ((u == a && v == b) || (u == b && v == a))
                return uint8_t(k);
        }
        return 4;
    }
    // What the chunk's candidate s finds at the chunk's start (read-only).
    Look lookAt(const Split& s) const
    {
        Look l;
        l.kind = Look::kSkip;
        EdgeRec e;
        if (!peek(s.key(), e) || e.n > 2)
            return l;
        const int a = s.a(), b = s.b();
        if (e.n == 1)
        {
            // A face on the other side waiting to be registered: the walk
            // cannot foresee what registering it changes.
            if (otherFace(a, b, e.f0) >= 0)
            {
                l.kind = Look::kOdd;
                return l;
            }
        }
        l.kind = e.n == 1 ? Look::kOne : Look::kTwo;
        for (int k = 0; k < e.n; ++k)
        {
            const int f = k == 0 ? e.f0 : e.f1;
            l.f[k] = f;
            const Face q = m.faces[size_t(f)];
            l.quad[k] = q[3] >= 0;
            l.side[k] = 0;
            if (!l.quad[k])
                continue;
            l.side[k] = sideIn(q, a, b);
            if (l.side[k] > 3)
            {
                l.kind = Look::kOdd;
                return l;
            }
        }
        return l;
    }
    // Splits cur[done, end) on a team, as one by one in order. A look at
    // every candidate as the chunk starts, then one walk in order decides
    // each: skipped, deferred (a face of its edge changed earlier in the
    // pass) or split, with the numbers of its point and new faces; the
    // splits then run on the team, each after the earlier one whose cut
    // quad it splits. A split touches only its own faces and the records of
    // their sides, which others share only through the times in them.
    // False, with nothing changed, when a candidate is one the walk cannot
    // foresee.
    bool splitOnTeam(size_t done, size_t end, int budget, bool& any, Split& last)
    {
        const std::vector<Split>& cur = w.cur;
        const long N = long(end - done);
        w.looks.resize(size_t(N));
        bool odd = false;
#pragma omp parallel for schedule(dynamic, 256) reduction(|| : odd)
        for (long i = 0; i < N; ++i)
        {
            const size_t at = done + size_t(i);
            if (at + 2 * kAhead < end)
                w.table.prefetch(cur[at + 2 * kAhead].key());
            if (at + kAhead < end)
                prefetchSplit(cur[at + kAhead]);
            Look& l = w.looks[size_t(i)];
            if ((at > done || any) && sameEdge(cur[at], at > done ? cur[at - 1] : last))
                l.kind = Look::kRepeat;
            else
                l = lookAt(cur[at]);
            odd = odd || l.kind == Look::kOdd;
        }
        if (odd)
            return false;

        // The walk.
        w.jobs.clear();
        int F = int(m.faces.size()), V = int(m.positions.size());
        const int logOld = log ? log->oldFaceCount : -1;
        bool old = false;
        size_t inserts = 0;
        for (long i = 0; i < N && V - V0 < budget; ++i)
        {
            const Look& l = w.looks[size_t(i)];
            const size_t at = done + size_t(i);
            if (l.kind == Look::kRepeat)
                continue;
            last = cur[at];
            any = true;
            if (l.kind == Look::kSkip)
                continue;
            const int n = l.kind == Look::kTwo ? 2 : 1;
            bool defer = false;
            for (int k = 0; k < n; ++k)
            {
                const uint8_t fl = w.flags[size_t(l.f[k])];
                defer |= (fl & kInPass) || ((fl & kCutRest) && l.side[k] >= 2);
            }
            if (defer)
            {
                w.cand.push_back(cur[at]);
                continue;
            }
            SplitJob job{cur[at], uint32_t(clock + 1 + w.jobs.size()), F, V, -1, {l.f[0], n == 2 ? l.f[1] : -1}};
            int cuts = 0;
            for (int k = 0; k < n; ++k)
                cuts += l.quad[k] && !(w.flags[size_t(l.f[k])] & kCutRest);
            w.fit(size_t(F + cuts + n));
            int nf = F;
            for (int k = 0; k < n; ++k)
            {
                const int f = l.f[k];
                uint8_t& fl = w.flags[size_t(f)];
                old |= f < logOld;
                if (fl & kCutRest)
                {
                    // Cut by a split of this chunk: this one runs after it.
                    const uint32_t by = w.cutBy[size_t(f)];
                    if (by > clock)
                        job.after = std::max(job.after, int(by - clock - 1));
                }
                else if (l.quad[k])
                {
                    const int h = nf++;
                    w.flags[size_t(h)] = kInPass;
                    w.flagged.push_back(h);
                    if (l.side[k] >= 2)
                    {
                        // The edge went to the other half: the cut face
                        // stays out of the pass set.
                        fl = kCutRest;
                        w.cutBy[size_t(f)] = job.time;
                        w.flagged.push_back(f);
                        continue;
                    }
                }
                fl = kInPass;
                w.flagged.push_back(f);
            }
            for (int k = 0; k < n; ++k)
            {
                w.flags[size_t(nf)] = kInPass;
                w.flagged.push_back(nf++);
            }
            F = nf;
            ++V;
            // New records at most: the sides of its faces (a quad's with its
            // diagonal) and the sides at its point.
            for (int k = 0; k < n; ++k)
                inserts += l.quad[k] ? 7 : 4;
            w.jobs.push_back(job);
        }
        const long J = long(w.jobs.size());
        if (J == 0)
            return true;

        // Room for the chunk's points, faces and records.
        const size_t V1 = size_t(V), F1 = size_t(F), grown = V1 - m.positions.size();
        m.positions.resize(V1);
        m.colors.resize(V1);
        m.mask.resize(V1);
        if (extNormals)
            m.normals.resize(V1);
        if (extLight)
            m.light.resize(V1);
        m.faces.resize(F1);
        m.groups.resize(F1);
        w.fit(F1);
        if (log)
        {
            log->parents.resize(log->parents.size() + grown);
            if (old && log->recorded.size() != size_t(log->oldFaceCount))
                log->recorded.resize(size_t(log->oldFaceCount), 0);
        }
        if (!w.table.roomFor(inserts + 2))
        {
            drop(w.table, w.ctx[0].hold);
            w.table.grow(inserts + 2);
        }
        w.outs.resize(size_t(J));
        const auto cutter = [&](long j) { return long(w.jobs[size_t(j)].after); };
        const auto fetch = [&](long j) {
            // Not the faces of one waiting for its cutter: they may be changing.
            const SplitJob& job = w.jobs[size_t(j)];
            w.table.prefetch(job.s.key());
            if (job.after < 0)
                for (int f : job.f)
                    if (f >= 0)
                        prefetchSideSlots(f);
        };
        const auto split = [&](Ctx& x, long j) {
            const SplitJob& job = w.jobs[size_t(j)];
            ChangeOut& o = w.outs[size_t(j)];
            o.nTouched = o.nReplaced = 0;
            x.out = &o;
            x.nextFace = job.firstFace;
            x.point = job.point;
            x.time = job.time;
            EdgeRec* e = rec(x, job.s.key());
            splitFaces(x, job.s, e->f0, e->n == 2 ? e->f1 : -1);
            drop(w.table, x.hold);
        };
        runJobs(J, cutter, fetch, split);
        clock += uint32_t(J);
        joinOuts(J);
        return true;
    }

    // Runs job(ctx, j) for j in [0, J) on the team, in order as far as it
    // goes: a job waits for the earlier one it names in `after` (-1 none).
    // fetch(j) fetches ahead what job j reads first (a job of the same run:
    // the faces of a job another thread runs may be changing).
    // Threads take the jobs in runs in increasing order, so the earliest
    // job not done never waits.
    template <class After, class Fetch, class Job>
    void runJobs(long J, After after, Fetch fetch, Job job)
    {
        const int teams = omp_get_max_threads();
        for (int t = 0; t < teams; ++t)
            w.ctxOf(t).used.clear();
        w.done.assign(size_t(J), 0);
        uint8_t* done = w.done.data();
        long next = 0;
        w.table.shared = true;
#pragma omp parallel num_threads(teams)
        {
            Ctx& x = w.ctx[size_t(omp_get_thread_num())];
            for (;;)
            {
                const long first = __atomic_fetch_add(&next, kJobRun, __ATOMIC_RELAXED);
                if (first >= J)
                    break;
                const long last = std::min(J, first + kJobRun);
                for (long j = first; j < last; ++j)
                {
                    if (j + long(kAhead) < last)
                        fetch(j + long(kAhead));
                    const long a = after(j);
                    if (a >= 0)
                        for (int spin = 0; !__atomic_load_n(&done[a], __ATOMIC_ACQUIRE);)
                            backOff(spin);
                    job(x, j);
                    __atomic_store_n(&done[j], uint8_t(1), __ATOMIC_RELEASE);
                }
            }
            x.out = nullptr;
        }
        w.table.shared = false;
        for (int t = 0; t < teams; ++t)
        {
            std::vector<uint32_t>& u = w.ctx[size_t(t)].used;
            w.table.used.insert(w.table.used.end(), u.begin(), u.end());
            w.table.filled += u.size();
            w.table.live += u.size();
            u.clear();
        }
    }

    // The jobs' touched and rewritten faces, joined in job order.
    void joinOuts(long J)
    {
        for (long j = 0; j < J; ++j)
        {
            const ChangeOut& o = w.outs[size_t(j)];
            w.touched.insert(w.touched.end(), o.touched, o.touched + o.nTouched);
            for (int k = 0; log && k < o.nReplaced; ++k)
            {
                log->replaced.push_back(o.replaced[k]);
                log->replacedCorners.push_back(o.corners[k]);
                log->replacedGroups.push_back(o.words[k]);
            }
        }
    }

    // The tests of a flip that only a flip of f0 or f1, or one making the
    // new diagonal, can change within a pass; read-only.
    FlipTry flipTest(uint64_t key, const EdgeRec& e) const
    {
        FlipTry t;
        const int f0 = e.f0, f1 = e.f1;
        const Face q0 = m.faces[size_t(f0)], q1 = m.faces[size_t(f1)];
        if (q0[3] >= 0 || q1[3] >= 0)
            return t;
        const int ka = int(key >> 32), kb = int(key & 0xffffffffu);
        int u = -1, v = -1, cc = -1;
        for (int k = 0; k < 3; ++k)
        {
            const int x = q0[size_t(k)], y = q0[size_t((k + 1) % 3)];
            if ((x == ka && y == kb) || (x == kb && y == ka))
            {
                u = x;
                v = y;
                cc = q0[size_t((k + 2) % 3)];
                break;
            }
        }
        if (u < 0)
            return t;
        int d = -1;
        for (int k = 0; k < 3; ++k)
            if (q1[size_t(k)] != u && q1[size_t(k)] != v)
            {
                d = q1[size_t(k)];
                break;
            }
        if (d < 0 || d == cc)
            return t;
        const vec3 pu = m.positions[size_t(u)], pv = m.positions[size_t(v)];
        const vec3 pc = m.positions[size_t(cc)], pd = m.positions[size_t(d)];
        // The tests are pure, so the cheapest go first. Two cotangents whose
        // numerators are both >= 0 cannot sum below zero (their denominators
        // are positive): the common case, decided without roots.
        const vec3 ac = pu - pc, bc = pv - pc, ad = pu - pd, bd = pv - pd;
        const float nc = dot(ac, bc), nd = dot(ad, bd);
        if (nc >= 0 && nd >= 0)
            return t;
        const vec3 w1 = cross(pv - pu, pc - pu), w2 = cross(pu - pv, pd - pv);
        const float w12 = dot(w1, w2);
        // A negative dot fails the normal test whatever the lengths.
        if (w12 < 0)
            return t;
        const float l1 = length(w1), l2 = length(w2);
        if (!(l1 >= 1e-20f) || !(l2 >= 1e-20f) || !(w12 >= 0.985f * l1 * l2))
            return t;
        const float cot = nc / std::max(1e-20f, length(cross(ac, bc))) + nd / std::max(1e-20f, length(cross(ad, bd)));
        if (!(cot < -0.0001f))
            return t;
        if (m.mask[size_t(u)] >= 0.999f && m.mask[size_t(v)] >= 0.999f)
            return t;
        if (!(dot(cross(pd - pu, pc - pu), w1) > 0) || !(dot(cross(pv - pd, pc - pd), w1) > 0))
            return t;
        // The adjacency last: most sides fail the tests of shape first.
        if (cc < V0)
        {
            IdxSpan nb = m.neighbours(cc);
            for (size_t k = 0; k < nb.size(); ++k)
                if (nb[k] == d)
                    return t;
        }
        return {f0, f1, u, v, cc, d};
    }

    // Fetches the table slots of face f's sides.
    __attribute__((always_inline)) void prefetchSideSlots(int f) const
    {
        const Face& q = m.faces[size_t(f)];
        const int n = sides(q);
        for (int k = 0; k < n; ++k)
            w.table.prefetchRun(edgeKey(q[size_t(k)], q[size_t(after(k, n))]));
    }
    // Fetches the faces across face f's sides whose records are in the
    // table, and their marks.
    __attribute__((always_inline)) void prefetchAcross(int f) const
    {
        const Face& q = m.faces[size_t(f)];
        const int n = sides(q);
        for (int k = 0; k < n; ++k)
            if (const EdgeRec* e = w.table.findConst(edgeKey(q[size_t(k)], q[size_t(after(k, n))])))
            {
                const int o = e->f0 == f ? e->f1 : e->f0;
                if (o >= 0)
                {
                    __builtin_prefetch(&m.faces[size_t(o)]);
                    __builtin_prefetch(&w.marks[size_t(o)]);
                }
            }
    }

    // Fetches what applying t will read: its faces, their words and marks,
    // and the slots of its diagonals and sides.
    __attribute__((always_inline)) void prefetchFlip(const FlipTry& t) const
    {
        for (int f : {t.f0, t.f1})
        {
            __builtin_prefetch(&w.marks[size_t(f)]);
            __builtin_prefetch(&m.faces[size_t(f)]);
            __builtin_prefetch(&m.groups[size_t(f)]);
        }
        w.table.prefetch(edgeKey(t.cc, t.d));
        w.table.prefetch(edgeKey(t.u, t.v));
        w.table.prefetch(edgeKey(t.u, t.cc));
        w.table.prefetch(edgeKey(t.v, t.cc));
        w.table.prefetch(edgeKey(t.u, t.d));
        w.table.prefetch(edgeKey(t.v, t.d));
    }

    // Flips a tested edge unless its faces flipped earlier in the pass or
    // its new diagonal exists by now. A face not yet flipped in the pass
    // kept its corners and the records of its sides, so the test stands.
    bool applyFlip(Ctx& x, const FlipTry& t)
    {
        if (w.marks[size_t(t.f0)].pass == passStamp || w.marks[size_t(t.f1)].pass == passStamp)
            return false;
        EdgeRec e;
        if (peek(edgeKey(t.cc, t.d), e))
            return false;
        x.time = ++clock;
        flipFaces(x, t);
        w.next.push_back(t.f0);
        w.next.push_back(t.f1);
        return true;
    }
    void flipFaces(Ctx& x, const FlipTry& t)
    {
        // Both faces leave their sides before either takes new ones: each
        // new face takes a side the other still holds (u-d, v-cc), and a
        // record cannot name a third face.
        releaseFace(x, t.f0);
        releaseFace(x, t.f1);
        claimFace(x, t.f0, {t.u, t.d, t.cc, -1});
        claimFace(x, t.f1, {t.d, t.v, t.cc, -1});
        drop(w.table, x.hold);
        w.marks[size_t(t.f0)].pass = passStamp;
        w.marks[size_t(t.f1)].pass = passStamp;
    }

    // The found flips applied on a team, as one by one in key order: one
    // walk in order keeps those whose faces no earlier kept flip took and
    // whose new diagonal is not a side by then. That diagonal was a side
    // at the pass's start, or an earlier kept flip made it or turned it
    // away; only flips whose diagonal is another found flip's edge or
    // diagonal need the walk's record of those. The kept flips share no
    // face, so they all run at once.
    int flipsOnTeam()
    {
        const long found = long(w.flipTry.size());
        w.busy.assign(size_t(found), 0);
        w.diagKeys.resize(size_t(found));
        // Each diagonal's first flip, by a table filled on the team.
        size_t cap = 1024;
        while (cap < size_t(found) * 2)
            cap *= 2;
        w.diagSlots.assign(cap, {EdgeTable::kEmpty, -1});
        const size_t dmask = cap - 1;
        const auto mark = [&](long i) { __atomic_store_n(&w.busy[size_t(i)], uint8_t(1), __ATOMIC_RELAXED); };
#pragma omp parallel for schedule(static)
        for (long i = 0; i < found; ++i)
        {
            // The table is as the tests found it until the walk below.
            FlipTry& t = w.flipTry[size_t(i)].t;
            const uint64_t dk = edgeKey(t.cc, t.d);
            EdgeRec diag;
            t.diagThen = peek(dk, diag);
            w.diagKeys[size_t(i)] = dk;
            // Another flip's edge.
            const auto at = std::lower_bound(w.flipTry.begin(), w.flipTry.end(), dk,
                                             [](const KeyedFlip& f, uint64_t k) { return f.key < k; });
            if (at != w.flipTry.end() && at->key == dk)
            {
                mark(i);
                mark(long(at - w.flipTry.begin()));
            }
            // Another flip's diagonal.
            for (size_t h = EdgeTable::hash(dk) & dmask;; h = (h + 1) & dmask)
            {
                std::pair<uint64_t, long>& slot = w.diagSlots[h];
                uint64_t k = __atomic_load_n(&slot.first, __ATOMIC_ACQUIRE);
                if (k == EdgeTable::kEmpty &&
                    __atomic_compare_exchange_n(&slot.first, &k, dk, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                {
                    __atomic_store_n(&slot.second, i, __ATOMIC_RELEASE);
                    break;
                }
                if (k == dk)
                {
                    long first;
                    for (int spin = 0; (first = __atomic_load_n(&slot.second, __ATOMIC_ACQUIRE)) < 0;)
                        backOff(spin);
                    mark(i);
                    mark(first);
                    break;
                }
            }
        }
        // Sides the kept busy flips made (1) or turned away (0).
        std::unordered_map<uint64_t, bool> seen;
        seen.reserve(1024);
        auto state = [&](uint64_t k, bool then) {
            const auto it = seen.find(k);
            return it == seen.end() ? then : it->second;
        };
        w.flips.clear();
        w.next.clear();
        for (long i = 0; i < found; ++i)
        {
            const FlipTry& t = w.flipTry[size_t(i)].t;
            if ((w.flags[size_t(t.f0)] | w.flags[size_t(t.f1)]) & kInPass)
                continue;
            const bool busy = w.busy[size_t(i)] != 0;
            if (busy ? state(w.diagKeys[size_t(i)], t.diagThen) : t.diagThen)
                continue;
            w.flags[size_t(t.f0)] = w.flags[size_t(t.f1)] = kInPass;
            w.flagged.push_back(t.f0);
            w.flagged.push_back(t.f1);
            if (busy)
            {
                seen[w.flipTry[size_t(i)].key] = false;
                seen[w.diagKeys[size_t(i)]] = true;
            }
            w.flips.push_back(int(i));
            w.next.push_back(t.f0);
            w.next.push_back(t.f1);
        }
        for (int f : w.flagged)
            w.flags[size_t(f)] = 0;
        w.flagged.clear();
        const long J = long(w.flips.size());
        if (J == 0)
            return 0;
        // A flip's faces hold their sides' records already: it adds its
        // new diagonal.
        if (!w.table.roomFor(size_t(J) * 2))
        {
            drop(w.table, w.ctx[0].hold);
            w.table.grow(size_t(J) * 2);
        }
        w.outs.resize(size_t(J));
        const auto none = [](long) { return -1L; };
        const auto fetch = [&](long j) { prefetchFlip(w.flipTry[size_t(w.flips[size_t(j)])].t); };
        const auto flip = [&](Ctx& x, long j) {
            ChangeOut& o = w.outs[size_t(j)];
            o.nTouched = o.nReplaced = 0;
            x.out = &o;
            x.time = clock + 1 + uint32_t(j);
            flipFaces(x, w.flipTry[size_t(w.flips[size_t(j)])].t);
        };
        runJobs(J, none, fetch, flip);
        clock += uint32_t(J);
        joinOuts(J);
        return int(J);
    }

    void flipPasses()
    {
        Ctx& x = w.ctxOf(0);
        flipping = true;
        w.list.assign(w.touched.begin(), w.touched.end());
        for (int pass = 0; pass < 4; ++pass)
        {
            // Each side of a listed triangle with two faces is tested once:
            // from its face alone when the other is not listed, else from
            // the smaller face (a face holding it twice, from its first).
            const long L = long(w.list.size());
            const uint32_t listed = pass == 0 ? touchStamp : passStamp;
            const bool byTouch = pass == 0;
            const int teams = L > kParallelFlipFaces ? omp_get_max_threads() : 1;
            freshLists(w.flipFound, teams);
#pragma omp parallel num_threads(teams) if (teams > 1)
            {
                std::vector<KeyedFlip>& mine = w.flipFound[size_t(omp_get_thread_num())];
                // A share of the list each, fetched ahead: the faces, then
                // their sides' slots, then the faces on the other sides.
                const long nt = omp_get_num_threads(), t = omp_get_thread_num();
                const long lo = L * t / nt, hi = L * (t + 1) / nt;
                for (long i = lo; i < hi; ++i)
                {
                    if (i + 3 * long(kAhead) < hi)
                        __builtin_prefetch(&m.faces[size_t(w.list[size_t(i + 3 * long(kAhead))])]);
                    if (i + 2 * long(kAhead) < hi)
                        prefetchSideSlots(w.list[size_t(i + 2 * long(kAhead))]);
                    if (i + long(kAhead) < hi)
                        prefetchAcross(w.list[size_t(i + long(kAhead))]);
                    const int f = w.list[size_t(i)];
                    const Face q = m.faces[size_t(f)];
                    if (q[3] >= 0)
                        continue;
                    uint64_t keys[3];
                    for (int k = 0; k < 3; ++k)
                    {
                        keys[k] = edgeKey(q[size_t(k)], q[size_t((k + 1) % 3)]);
                        EdgeRec e;
                        if (!peek(keys[k], e) || e.n != 2)
                            continue;
                        const int other = e.f0 == f ? e.f1 : e.f0;
                        if (other == f)
                        {
                            if ((k > 0 && keys[0] == keys[k]) || (k > 1 && keys[1] == keys[k]))
                                continue;
                        }
                        else if (other >= 0 && other < f &&
                                 (byTouch ? w.marks[size_t(other)].touch : w.marks[size_t(other)].pass) == listed)
                            continue;
                        const FlipTry t = flipTest(keys[k], e);
                        if (t.f0 >= 0)
                            mine.push_back({keys[k], t});
                    }
                }
            }
            w.flipTry.clear();
            for (const std::vector<KeyedFlip>& x : w.flipFound)
                w.flipTry.insert(w.flipTry.end(), x.begin(), x.end());
            const auto byKey = [](const KeyedFlip& x, const KeyedFlip& y) { return x.key < y.key; };
            parallelSort(w.flipTry.begin(), w.flipTry.end(), byKey, kParallelFlipSort);
            passStamp = w.newStamp();
            const size_t found = w.flipTry.size();
            int flips = 0;
            if (plain && long(found) > kParallelFlips)
                flips = flipsOnTeam();
            else
            {
                w.next.clear();
                for (size_t i = 0; i < found; ++i)
                {
                    if (i + kAhead < found)
                        prefetchFlip(w.flipTry[i + kAhead].t);
                    flips += applyFlip(x, w.flipTry[i].t) ? 1 : 0;
                }
            }
            if (flips == 0 || w.next.empty())
                break;
            w.list.swap(w.next);
        }
    }
};

// The near faces' places, cleared for the next call (one store each: not
// worth a team).
void forgetNear(Work& w)
{
    for (int f : w.near)
        w.marks[size_t(f)].rank = -1;
}

bool finite3(vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Face f holds no point twice, none of its sides has more than two faces,
// and when it is a quad no other face holds both ends of its first
// diagonal: refining it on a team then gives what one by one does.
bool plainFace(const Mesh& m, int f)
{
    const Face& q = m.faces[size_t(f)];
    const int n = Refine::sides(q);
    for (int k = 0; k < n; ++k)
        for (int j = k + 1; j < n; ++j)
            if (q[size_t(k)] == q[size_t(j)])
                return false;
    for (int k = 0; k < n; ++k)
    {
        const int a = q[size_t(k)], b = q[size_t(Refine::after(k, n))];
        const IdxSpan around = m.facesOf(a);
        int on = 0;
        for (const int* p = around.begin; p != around.end; ++p)
            on += Refine::sidesOn(m.faces[size_t(*p)], a, b);
        if (on > 2)
            return false;
    }
    if (n == 4)
    {
        const IdxSpan around = m.facesOf(q[0]);
        for (const int* p = around.begin; p != around.end; ++p)
        {
            if (*p == f)
                continue;
            const Face& o = m.faces[size_t(*p)];
            const int c = Refine::sides(o);
            for (int j = 0; j < c; ++j)
                if (o[size_t(j)] == q[2])
                    return false;
        }
    }
    return true;
}

}  // namespace

int liveRefine(Mesh& m, vec3 centre, float radius, float detail, LiveLog* log, int budget, bool afterDab)
{
    if (!finite3(centre) || !std::isfinite(radius) || !std::isfinite(detail))
        return 0;
    if (m.faces.empty() || !(detail > 0) || radius < 0 || budget <= 0)
        return 0;
    if (afterDab)
        detail *= 2;
    m.ensureAttributes();
    if (!m.hasBVH() || m.positions.empty() || !m.adjacencyCurrent())
        m.topologyChanged();

    thread_local Work work;
    Work& w = work;
    w.ctxOf(std::max(omp_get_max_threads(), 1) - 1);
    Refine rf(m, w, log);
    rf.c = centre;
    rf.V0 = int(m.positions.size());
    rf.F0 = int(m.faces.size());
    rf.extNormals = m.normals.size() == size_t(rf.V0);
    rf.extLight = m.light.size() == size_t(rf.V0);
    rf.r2 = radius * radius;
    rf.d2 = detail * detail;

    // The neighbourhood: faces with a side within radius + detail, each
    // noted with its place (it is listed once: it lies in one leaf), and the
    // candidates among their sides, tested from the lower end.
    const float reach = radius + detail;
    rf.reach2 = reach * reach;
    w.fit(m.faces.size());
    rf.regStamp = w.newStamp();
    rf.touchStamp = w.newStamp();
    rf.passStamp = w.newStamp();
    w.cand.clear();
    // Without afterDab a spot already dense enough is left alone.
    const double ratio = double(radius) / double(detail);
    const float countR = afterDab ? -1.0f : radius;
    bool bent = false;
    const bool open = w.gatherNear(m, centre, reach, countR, 16 * ratio * ratio + 200, [&](long i, std::vector<Split>& mine) {
        const int f = w.near[size_t(i)];
        int& rank = w.marks[size_t(f)].rank;
        const Face& q = m.faces[size_t(f)];
        const int n = Refine::sides(q);
        if (!bent && !plainFace(m, f))
            __atomic_store_n(&bent, true, __ATOMIC_RELAXED);
        // Only a side longer than the detail can be a candidate.
        bool longer = false;
        for (int k = 0; k < n && !longer; ++k)
            longer = length2(m.positions[size_t(q[size_t(Refine::after(k, n))])] - m.positions[size_t(q[size_t(k)])]) > rf.d2;
        if (!longer)
        {
            rank = Refine::unknownReach(int(i));
            return;
        }
        const bool reached = rf.inReach(q);
        rank = reached ? int(i) : -1;
        if (!reached)
            return;
        for (int k = 0; k < n; ++k)
        {
            const int x = q[size_t(k)], y = q[size_t(Refine::after(k, n))];
            const int a = std::min(x, y), b = std::max(x, y);
            float l2;
            if (rf.candidate(a, b, l2))
                mine.push_back(Split::make(l2, a, b));
        }
    });
    if (!open)
        return 0;
    if (w.cand.empty())
    {
        forgetNear(w);
        return 0;
    }

    rf.plain = !bent;

    // Room up front: growing the big arrays one by one inside the passes
    // would copy them on one thread.
    const size_t expect = std::min(size_t(budget), 4 * w.cand.size());
    m.reserveGrowth(expect, 3 * expect);
    w.touched.clear();
    // About six records per new point, more than half of them new sides.
    w.table.reset(size_t(std::min(budget, 60000)) * 6);

    rf.splitPasses(budget);
    w.cand.clear();
    if (!w.touched.empty())
        rf.flipPasses();
    forgetNear(w);

    if (!w.touched.empty())
    {
        m.patchTopology(w.touched);
        if (log)
            log->touched.insert(log->touched.end(), w.touched.begin(), w.touched.end());
    }
    return rf.added();
}

}  // namespace ops
