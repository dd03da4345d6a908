// Step finishing: after every step of a stroke the raw moves are made
// consistent (posable partners, axis lock, mirror seam), normals are
// recomputed around the change, folds are mended, and the subtool and the
// BVH learn what changed.
#include <algorithm>

#include "core/normals_refit.h"
#include "sculpt/stroke.h"

namespace {

bool dragKind(int k) { return k == kStrokeDragOut || k == kStrokeRing || k == kStrokeGrid; }

inline vec3 unitOr(vec3 v) { return length2(v) < 1e-40f ? vec3(0, 0, 1) : normalize(v); }

// The ring's adjacency reads: listed points per block, and the list length
// above which the blocks run on several threads (about 30 ns a point, so a
// few thousand points outweigh waking the team).
constexpr long kRingBlock = 1024;
constexpr long kSerialRing = 4096;
// Listed points above which the mirror seam pass runs on several threads.
constexpr long kSerialSeam = 8192;

// Per ring block, the unlisted points it met; kept between steps.
thread_local std::vector<std::vector<int32_t>> ringParts;
// The points fold mending moved after the step's refit.
thread_local std::vector<int32_t> mendedRefit;
// The one-team finishing's fold flags: the listed points', the rest of
// the ring's.
thread_local std::vector<uint8_t> listedFolds, ringFolds;

// The one-team finishing, as the refit's work alongside: in stage 0 the
// repeats (found on the team, dropped on one thread if there are any), the
// seam and the ring's reads; in stage 1 the ring merged on one thread while
// the others start on the listed points' normals; in stage 2 the rest of
// the ring's normals, next to the leaves' boxes.
template <class Drop, class Seam, class Block, class Merge>
struct FinishTeam
{
    Mesh& m;
    std::vector<int32_t>& list;
    uint32_t* stamp;
    const uint32_t& epoch;
    Drop& drop;
    Seam* seam;
    Block& block;
    Merge& merge;
    std::vector<int32_t>& ring;
    long blocks;
    uint8_t* listedFlags;
    std::vector<uint8_t>& ringFlags;
    uint8_t repeated = 0;

    static void stage(void* ctx, int k) { static_cast<FinishTeam*>(ctx)->run(k); }

    void run(int k)
    {
        if (k == 0)
        {
            // A point listed twice finds its own stamp.
            const long given = long(list.size());
            const uint32_t e = epoch;
#pragma omp for schedule(static) nowait
            for (long i = 0; i < given; ++i)
                if (__atomic_exchange_n(stamp + list[size_t(i)], e, __ATOMIC_RELAXED) == e)
                    __atomic_store_n(&repeated, uint8_t(1), __ATOMIC_RELAXED);
#pragma omp barrier
            if (__atomic_load_n(&repeated, __ATOMIC_RELAXED))
            {
#pragma omp single
                drop();
            }
            const long listed = long(list.size());
            if (seam)
            {
#pragma omp for schedule(static) nowait
                for (long i = 0; i < listed; ++i)
                    (*seam)(i);
            }
#pragma omp for schedule(dynamic, 1) nowait
            for (long b = 0; b < blocks; ++b)
                block(b, listed);
            return;
        }
        const long listed = long(list.size());
        if (k == 1)
        {
#pragma omp single nowait
            {
                merge();
                ringFlags.resize(ring.size() - size_t(listed));
            }
            meshrefit::normalsShare(m, list.data(), listed, listedFlags);
            return;
        }
        meshrefit::normalsShare(m, ring.data() + listed, long(ring.size()) - listed, ringFlags.data());
    }
};

template <class Drop, class Seam, class Block, class Merge>
FinishTeam<Drop, Seam, Block, Merge> finishTeam(Mesh& m, std::vector<int32_t>& list, uint32_t* stamp,
                                                const uint32_t& epoch, Drop& drop, Seam* seam, Block& block,
                                                Merge& merge, std::vector<int32_t>& ring, long blocks)
{
    listedFolds.resize(list.size());
    return {m, list, stamp, epoch, drop, seam, block, merge, ring, blocks, listedFolds.data(), ringFolds};
}

}  // namespace

void Stroke::finishStep()
{
    // 1. Empty list.
    if (finishList.empty() || !mesh)
        return;
    Mesh& m = *mesh;
    auto trace = [&](const char* pass) {
        if (finishTrace)
            finishTrace->push_back(pass);
    };
    const int kind = brush.kind;
    const bool hasStep = step != nullptr;

    // 2. Repeats out; the first occurrence keeps its place.
    // Points added or dropped since the last step: the kept stamps all hold
    // past epochs, so only new entries need a value (no refill per step).
    if (finishStamp.size() != m.vertexCount())
        finishStamp.resize(m.vertexCount(), 0);
    // A fresh epoch; wrapping to 0 refills the stamps.
    auto nextEpoch = [this] {
        if (++finishEpoch == 0)
        {
            std::fill(finishStamp.begin(), finishStamp.end(), 0u);
            finishEpoch = 1;
        }
    };
    auto dropRepeats = [this, nextEpoch] {
        nextEpoch();
        size_t kept = 0;
        for (size_t i = 0; i < finishList.size(); ++i)
        {
            const int p = finishList[i];
            if (finishStamp[size_t(p)] == finishEpoch)
                continue;
            finishStamp[size_t(p)] = finishEpoch;
            finishList[kept++] = p;
        }
        finishList.resize(kept);
    };
    const bool anySym = brush.symX || brush.symY || brush.symZ;
    const bool posable = scene && scene->posableOn;
    const bool grab = kind == kBrushMove || kind == kBrushSnakeHook || kind == kBrushNudge;
    const bool refitNow = !dragKind(brush.strokeKind) || kind == kBrushNudge;
    // A long list whose step ends in the normals with folds and the refit,
    // with no pass between that goes point by point on one thread: the
    // repeats, the seam, the ring, the normals and the refit share one
    // team (steps 2, 5, 7 and 10 below).
    const long given = long(finishList.size());
    const bool oneTeam = finishListOnly && hasStep && !posable && brush.axesAll && !live && refitNow && !grab &&
                         kind != kBrushMorph && kind != kBrushPlanar && given > kSerialSeam && given > kSerialRing &&
                         meshrefit::listNormalsUsable(m);
    if (oneTeam)
        nextEpoch();  // the team's epoch
    else
        dropRepeats();
    trace("repeats");

    // 3. Posable symmetry: the step's moves are carried to the partners.
    if (posable && finishListOnly && hasStep && tool && tool->posablePairs.size() == m.vertexCount() && anySym)
    {
        trace("posable");
        const std::vector<int32_t>& partner = tool->posablePairs;
        std::vector<int32_t> collected;
        const size_t listed = finishList.size();
        for (size_t i = 0; i < listed; ++i)
        {
            const int a = finishList[i];
            const int b = partner[size_t(a)];
            const int sa = slotOf[size_t(a)];
            if (b < 0 || b == a || finishStamp[size_t(b)] == finishEpoch || sa < 0)
                continue;
            const vec3 d = m.positions[size_t(a)] - step->positions[size_t(sa)];
            int nbr = -1;
            IdxSpan nb = m.neighbours(a);
            for (size_t k = 0; k < nb.size(); ++k)
                if (partner[size_t(nb[k])] >= 0)
                {
                    nbr = nb[k];
                    break;
                }
            vec3 moved = d;
            if (nbr >= 0)
            {
                const vec3 Na = size_t(sa) < slotNormals.size() ? slotNormals[size_t(sa)] : m.normals[size_t(a)];
                const vec3 e = m.positions[size_t(nbr)] - m.positions[size_t(a)];
                const vec3 Ta = unitOr(e - Na * dot(Na, e));
                const vec3 Nb = m.normals[size_t(b)];
                const vec3 e2 = m.positions[size_t(partner[size_t(nbr)])] - m.positions[size_t(b)];
                const vec3 Tb = unitOr(e2 - Nb * dot(Nb, e2));
                const vec3 Ba = cross(Na, Ta), Bb = cross(Nb, Tb);
                moved = Tb * dot(d, Ta) - Bb * dot(d, Ba) + Nb * dot(d, Na);
            }
            else
            {
                const int axis = std::min(std::max(tool->posableAxis, 0), 2);
                moved[axis] = -moved[axis];
            }
            const int sb = touch(b);
            m.positions[size_t(b)] = step->positions[size_t(sb)] + moved;
            collected.push_back(b);
        }
        for (int b : collected)
            if (finishStamp[size_t(b)] != finishEpoch)
            {
                finishStamp[size_t(b)] = finishEpoch;
                finishList.push_back(b);
            }
    }

    // 4. Axis lock.
    if (!brush.axesAll && finishListOnly && hasStep)
    {
        trace("axisLock");
        const uint8_t on[3] = {brush.axisX, brush.axisY, brush.axisZ};
        for (int p : finishList)
        {
            const int s = slotOf[size_t(p)];
            if (s < 0)
                continue;
            for (int k = 0; k < 3; ++k)
                if (!on[k])
                    m.positions[size_t(p)][k] = step->positions[size_t(s)][k];
        }
    }

    // The ring's adjacency reads (step 7) run per block of listed points,
    // each block keeping the unlisted points it meets in list order; the
    // blocks are then merged in order, so the ring is the one-thread ring.
    // In one team the repeats go on the team: until then the list may
    // still shrink, and `given` bounds it.
    long listed = long(finishList.size());
    long blocks = ((oneTeam ? given : listed) + kRingBlock - 1) / kRingBlock;
    // The owner's scratch: inside a region the name would be each thread's
    // own.
    std::vector<std::vector<int32_t>>& parts = ringParts;
    auto ringBlock = [&, stamp = finishStamp.data()](long b, long listed) {
        std::vector<int32_t>& out = parts[size_t(b)];
        out.clear();
        const uint32_t epoch = finishEpoch;
        auto note = [&](int q) {
            if (stamp[size_t(q)] != epoch)
                out.push_back(q);
        };
        const long i0 = b * kRingBlock, e = std::min(listed, (b + 1) * kRingBlock);
        // The block's scattered reads asked for level by level (table
        // entries, lists, then stamps and faces) before they are used.
        thread_local IdxSpan spans[2 * kRingBlock];
        const int32_t* pts = finishList.data();
        if (m.vertNbrStart.size() == m.overflowSlot.size() + 1)
            for (long i = i0; i < e; ++i)
            {
                __builtin_prefetch(m.overflowSlot.data() + pts[i]);
                __builtin_prefetch(m.vertNbrStart.data() + pts[i]);
                __builtin_prefetch(m.vertFaceStart.data() + pts[i]);
            }
        for (long i = i0; i < e; ++i)
        {
            IdxSpan& nb = spans[2 * (i - i0)];
            IdxSpan& fs = spans[2 * (i - i0) + 1];
            nb = m.neighbours(pts[i]);
            fs = m.facesOf(pts[i]);
            if (nb.begin != nb.end)
                __builtin_prefetch(nb.begin);
            if (fs.begin != fs.end)
                __builtin_prefetch(fs.begin);
        }
        for (long i = i0; i < e; ++i)
        {
            const IdxSpan nb = spans[2 * (i - i0)], fs = spans[2 * (i - i0) + 1];
            for (const int* q = nb.begin; q != nb.end; ++q)
                __builtin_prefetch(stamp + *q);
            for (const int* f = fs.begin; f != fs.end; ++f)
                __builtin_prefetch(m.faces.data() + *f);
        }
        for (long i = i0; i < e; ++i)
        {
            const int p = pts[i];
            const IdxSpan nb = spans[2 * (i - i0)];
            for (size_t k = 0; k < nb.size(); ++k)
                note(nb[k]);
            const IdxSpan fs = spans[2 * (i - i0) + 1];
            for (size_t k = 0; k < fs.size(); ++k)
            {
                const int q = diagonalPartner(m.faces[size_t(fs[k])], p);
                if (q >= 0)
                    note(q);
            }
        }
    };
    bool ringRead = false;

    // 5. Mirror seam: points that started on a mirror plane stay on it.
    const bool seamOn = brush.mirror && !brush.radial && !posable && finishListOnly && hasStep && anySym &&
                        kind != kBrushPinch && kind != kBrushMagnify && kind != kBrushMorph;
    const vec3 c = seamOn ? symmetryCentre() : vec3();
    const float h = std::max(1e-6f, brush.radius / 2);
    const bool onPlane = kind == kBrushSmooth && copyCount >= 2 && copyCount <= 64;
    const uint8_t on[3] = {brush.symX, brush.symY, brush.symZ};
    // The listed points are distinct by now: each writes only its own.
    auto seamPoint = [&](long i) __attribute__((always_inline)) {
        const int p = finishList[size_t(i)];
        const int s = slotOf[size_t(p)];
        if (s < 0)
            return;
        vec3& x = m.positions[size_t(p)];
        const vec3 x0 = step->positions[size_t(s)];
        const bool inStep = size_t(s) < stepStamp.size() && stepStamp[size_t(s)] == stepEpoch;
        for (int k = 0; k < 3; ++k)
        {
            if (!on[k])
                continue;
            const float s0 = x0[k];
            const float t = std::fabs(s0 - c[k]) / h;
            if (!onPlane && t < 1)
            {
                const float base = t > 1e-4f && inStep ? stepStart[size_t(s)][k] : s0;
                x[k] = base + t * (x[k] - base);
            }
            else if (onPlane && t <= 1e-4f)
                x[k] = s0 + t * (x[k] - s0);
        }
    };
    if (seamOn)
    {
        trace("seam");
        if (oneTeam)
        {
            // On the team, step 10.
        }
        else if (listed > kSerialSeam && listed > kSerialRing)
        {
            // The ring reads only the adjacency, so its blocks share the
            // seam's team.
            parts.resize(size_t(blocks));
#pragma omp parallel
            {
#pragma omp for schedule(static) nowait
                for (long i = 0; i < listed; ++i)
                    seamPoint(i);
#pragma omp for schedule(dynamic, 1)
                for (long b = 0; b < blocks; ++b)
                    ringBlock(b, listed);
            }
            ringRead = true;
        }
        else
            for (long i = 0; i < listed; ++i)
                seamPoint(i);
    }

    if (!finishListOnly)
    {
        // 6. Nothing moved: only mask or colour changed.
        if (paintOnly && tool)
        {
            trace("noteChanged");
            tool->noteChanged(finishList, {});
        }
    }
    else
    {
        // 7. Ring: the listed points, then their unlisted neighbours, and
        // the far corner of each quad split through a listed point: corners
        // 0 and 2 of a quad sum both of its triangles, so each one's normal
        // follows the other's position.
        trace("ring");
        std::vector<int32_t> ring;
        auto mergeRing = [&] {
            ring.assign(finishList.begin(), finishList.end());
            for (long b = 0; b < blocks; ++b)
                for (int q : parts[size_t(b)])
                    if (finishStamp[size_t(q)] != finishEpoch)
                    {
                        finishStamp[size_t(q)] = finishEpoch;
                        ring.push_back(q);
                    }
        };
        if (oneTeam)
            parts.resize(size_t(blocks));  // read and merged on the team, step 10
        else
        {
            if (!ringRead)
            {
                parts.resize(size_t(blocks));
#pragma omp parallel for schedule(dynamic, 1) if (listed > kSerialRing)
                for (long b = 0; b < blocks; ++b)
                    ringBlock(b, listed);
            }
            mergeRing();
        }

        // 8. Planar rims.
        if (planarCut && kind == kBrushPlanar && hasStep)
        {
            trace("evenRims");
            evenRims(ring);
        }

        // 9. Quad diagonals.
        std::vector<int32_t> recut;
        if ((kind == kBrushPlanar || kind == kBrushMorph) && !live && tool &&
            tool->level == int(tool->levels.size()) - 1 && hasStep)
        {
            trace("recutQuads");
            recutQuads(recut);
            // A turned quad's far corner is no neighbour of the changed
            // point, but its normal follows the new split too.
            for (int f : recut)
            {
                const Face& fc = m.faces[size_t(f)];
                for (int k = 0; k < 4; ++k)
                    if (finishStamp[size_t(fc[size_t(k)])] != finishEpoch)
                    {
                        finishStamp[size_t(fc[size_t(k)])] = finishEpoch;
                        ring.push_back(fc[size_t(k)]);
                    }
            }
        }

        // 10. Normals and mending.
        mendedRefit.clear();
        bool refitted = false;
        // Relaxed points, and mended ones before any refit, may lie in the
        // ring outside the list: then the refit takes the whole ring.
        bool refitRing = false;
        if (!hasStep || kind == kBrushMorph || (grab && !live) || (kind == kBrushPlanar && planarCut))
        {
            trace("normals");
            m.computeNormals(ring);
        }
        else if (grab)
        {
            trace("normalsFolds");
            mended.clear();
            m.computeNormals(ring, folded);
            trace("relaxStretched");
            relaxStretched();
            regionUpdate(ring);
            refitRing = true;
        }
        else
        {
            trace("normalsFolds");
            mended.clear();
            // Without LiveMorv the refit shares the normals' team; mended
            // points are refitted again below.
            if (oneTeam)
            {
                auto team = finishTeam(m, finishList, finishStamp.data(), finishEpoch, dropRepeats,
                                       seamOn ? &seamPoint : nullptr, ringBlock, mergeRing, ring, blocks);
                meshrefit::refitAroundWith(m, finishList, team.stage, &team);
                // The flags in ring order, as the list form gives them.
                folded.clear();
                const size_t n = finishList.size();
                for (size_t i = 0; i < n; ++i)
                    if (listedFolds[i])
                        folded.push_back(ring[i]);
                for (size_t i = n; i < ring.size(); ++i)
                    if (ringFolds[i - n])
                        folded.push_back(ring[i]);
                refitted = true;
            }
            else if (refitNow && !live)
            {
                meshrefit::normalsAndRefit(m, ring, folded, finishList);
                refitted = true;
            }
            else
                m.computeNormals(ring, folded);
            if (!folded.empty())
            {
                trace("mendFolds");
                mendFolds();
                // The list's boxes are current: only the mended points have
                // moved since.
                if (refitted)
                    mendedRefit.assign(mended.begin(), mended.end());
                else
                    refitRing = true;
                regionUpdate(ring);
            }
            if (live)
            {
                trace("relaxStretched");
                relaxStretched();
                regionUpdate(ring);
                refitRing = true;
            }
        }

        // 11. Renderer notice.
        if (tool)
        {
            trace("noteChanged");
            tool->noteChanged(ring, recut);
        }

        // 12. BVH.
        if (!refitNow)
            bvhStale = 1;
        else
        {
            trace("refit");
            if (!refitted)
                m.refitAround(refitRing ? ring : finishList);
            else if (!mendedRefit.empty())
                m.refitAround(mendedRefit);
        }
    }

    // 13. Clear and advance the step number.
    finishList.clear();
    if (++stepEpoch == 0)
    {
        std::fill(stepStamp.begin(), stepStamp.end(), 0u);
        stepEpoch = 1;
    }
}
