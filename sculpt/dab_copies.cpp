// One dab becomes one dab per symmetry copy. Pinch and Magnify under mirror
// symmetry keep a history of laid copies; copies that come near each other
// are laid together: their moves are collected, copies running against
// each other are weakened, folds the combined move would make are damped,
// and only then are the moves applied.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "sculpt/stroke.h"

namespace {

// Up to this many points or faces, the loops of dampFolds stay on one thread.
constexpr size_t kSerialFold = 2000;

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
// Expects x in 0..1; callers clamp first.
inline float smoothstep(float x) { return x * x * (3 - 2 * x); }

// Sums over the edges to a normal whose length is twice the polygon's area. It also suits quads
// whose corners are not in one plane, and a collapsed face gives a zero vector.
vec3 newell(const vec3* c, int n)
{
    vec3 s;
    for (int i = 0; i < n; ++i)
    {
        const vec3 a = c[i], b = c[(i + 1) % n];
        s += vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    return s;
}

}  // namespace

// Carries p through each symmetry, then takes one of two routes. Copies that keep apart go
// straight to dabOne. Overlapping ones first get a direction and a weight from the history in
// `laid`, then go through dabOne with copiesOverlap set, dampFolds, and the loop that applies the
// moves. Both routes append to the history when keepLaid holds, because later dabs test against
// it.
void Stroke::dabCopies(vec3 p, vec3 dir, float pen)
{
    // The floor keeps the divisions by r below valid.
    const float r = std::max(dabRadius > 0 ? dabRadius : brush.radius, 1e-6f);
    const float L = length(dir);
    const std::vector<SymXf> X = symmetries();
    const size_t n = X.size();
    copyCount = int(n);
    copyCentres.resize(n);
    for (size_t i = 0; i < n; ++i)
        copyCentres[i] = X[i].pt(p);
    // When this is false, overlap stays false as well, and the history is neither read nor
    // extended.
    keepLaid = copyCount >= 2 && copyCount <= 8 && brush.mirror && !brush.radial &&
               (brush.kind == kBrushPinch || brush.kind == kBrushMagnify) && !live && !trackRunning;
    copiesOverlap = 0;
    // Step length recorded for a dab without direction; the floor keeps distance limits based on
    // it above zero.
    const float still = std::max(1e-5f, r * brush.spacing);

    // Overlap test.
    float m = 1e30f;
    bool overlap = false;
    if (keepLaid)
    {
        float minPair = 1e30f, minLaid = 1e15f;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                minPair = std::min(minPair, length(copyCentres[i] - copyCentres[j]));
        // The history grows in blocks of n, one entry per copy in order, so k % n names the copy:
        // with n = 4, entry 9 is copy 1 of the third dab. A copy's own trail is skipped, since it
        // is naturally close. The scheme needs n to stay the same as long as the history lasts.
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < laid.size(); ++k)
                if (k % n != i)
                    minLaid = std::min(minLaid, length(copyCentres[i] - laid[k].pos));
        m = std::min(minPair, minLaid);
        // With r = 1 and L = 0.2, reach is 1.2 and the second test holds for m below about 2.33.
        // It catches a copy crossing another's old trail even when the present centres are more
        // than 8 radii apart.
        const float reach = std::max(1.1f * L + 0.6f * r, 1.2f * r);
        overlap = minPair < 8 * r || m * m < 4 * r * r + reach * reach;
    }

    if (!overlap)
    {
        for (size_t i = 0; i < n; ++i)
            dabOne(X[i].pt(p), X[i].dir(dir), pen, X[i]);
        smoothShared();
        if (keepLaid)
            for (size_t i = 0; i < n; ++i)
            {
                Laid l;
                l.pos = copyCentres[i];
                if (L > 1e-7f)
                {
                    l.dir = X[i].dir(dir) / L;
                    l.len = L;
                }
                else
                    l.len = still;
                laid.push_back(l);
            }
        return;
    }

    copiesOverlap = 1;
    const float reach = std::max(1.1f * L + 0.6f * r, 1.2f * r);
    // Per copy: direction u, weight w, and a row of `pair` holding its factors against the others.
    // A dab without direction leaves the weights and factors at 1, so nothing is weakened.
    std::vector<vec3> u(n);
    std::vector<float> w(n, 1);
    std::vector<float> pair(n * n, 1);
    if (L > 1e-7f)
    {
        const size_t full = laid.size() / n;  // earlier dabs in the history
        // Copy directions, from the copy's own recent path where it holds.
        for (size_t i = 0; i < n; ++i)
        {
            u[i] = X[i].dir(dir) / L;
            if (full == 0)
                continue;
            // Starts at the copy's latest entry and steps back at most two more, stopping at a gap
            // of three step lengths or more (9 is 3 squared). The direction becomes the line from
            // the oldest entry reached to the present centre, which evens out jitter between
            // single steps.
            size_t d = full - 1;
            const Laid* P = &laid[d * n + i];
            if (!(length2(P->pos - copyCentres[i]) < 9 * P->len * P->len))
                continue;
            const Laid* oldest = P;
            for (int back = 0; back < 2 && d > 0; ++back)
            {
                const Laid* Q = &laid[(d - 1) * n + i];
                if (!(length2(Q->pos - oldest->pos) < 9 * Q->len * Q->len))
                    break;
                oldest = Q;
                --d;
            }
            const vec3 e = copyCentres[i] - oldest->pos;
            if (length2(e) > 1e-14f)
                u[i] = normalize(e);
        }
        // Copy weights against the other copies' laid paths.
        if (!laid.empty())
        {
            // Entries to retire are only marked during the loop and cleared after it, so the
            // weights of this dab do not depend on the order of the copies.
            std::vector<uint8_t> usedUp(laid.size(), 0);
            // Two entries count as joined when they are at most three step lengths apart; a larger
            // gap breaks the trail.
            auto within = [&](size_t from, size_t to) {
                return length(laid[to].pos - laid[from].pos) <= 3 * laid[to].len;
            };
            for (size_t i = 0; i < n; ++i)
            {
                vec3 ni = X[i].dir(normal);
                ni = length(ni) > 1e-20f ? normalize(ni) : vec3(0, 0, 1);
                float S = 0;
                for (size_t k = 0; k < laid.size(); ++k)
                {
                    const Laid& e = laid[k];
                    if (k % n == i || !(e.weight > 0))
                        continue;
                    // Splits the offset into height along the surface normal and distance across
                    // it. Entries on a distant sheet, such as the far side of a thick part, are
                    // left out by the height limit.
                    const vec3 rel = copyCentres[i] - e.pos;
                    const float a = dot(ni, rel);
                    const vec3 perp = rel - ni * a;
                    if (!(length(perp) < reach) || std::fabs(a) > 2 * r)
                        continue;
                    // Steps of n stay on the same copy's trail. A and B reach at most two dabs
                    // either way, and the line between them gives the trail's local direction. The
                    // test A >= n comes first so that A - n cannot wrap around.
                    size_t A = k, B = k;
                    for (int s = 0; s < 2 && A >= n && within(A, A - n); ++s)
                        A -= n;
                    for (int s = 0; s < 2 && B + n < laid.size() && within(B, B + n); ++s)
                        B += n;
                    const vec3 span = laid[B].pos - laid[A].pos;
                    const vec3 sd = length2(span) > 1e-14f ? normalize(span) : e.dir;
                    // Only opposed directions count: g is 0 down to a dot product of -0.3 and 1
                    // from -0.6, so -0.45 gives 0.5.
                    const float g = clamp01((-dot(u[i], sd) - 0.3f) / 0.3f);
                    if (g == 0)
                        continue;
                    const float t = dot(perp, sd);
                    const float lateral = length(perp - sd * t);
                    // Nearness to the trail's line: f is 1 within 0.3 r of it and 0 from 0.6 r, so
                    // a lateral distance of 0.45 r gives 0.5.
                    const float h = (lateral / r - 0.3f) / 0.3f;
                    if (h >= 1)
                        continue;
                    const float f = h < 0 ? 1 : 1 - h * h * (3 - 2 * h);
                    // Distance to the next entry on the side where the centre lies, or a
                    // substitute where the trail ends or breaks.
                    float ell = 0;
                    if (t > 0 && k + n < laid.size() && within(k, k + n))
                        ell = length(laid[k + n].pos - e.pos);
                    else if (!(t > 0) && k >= n && within(k, k - n))
                        ell = length(laid[k - n].pos - e.pos);
                    if (!(ell >= 1e-9f))
                        ell = t > 0 ? e.len : std::max(0.5f * r, e.len);
                    // The copy runs against the trail, so t falls as it advances. Once it is more
                    // than one gap past the entry, that entry is spent and must not weaken later
                    // dabs.
                    if (t < -ell)
                    {
                        usedUp[k] = 1;
                        continue;
                    }
                    // A tent that is 1 at the entry and 0 at its neighbour, so a centre between
                    // two entries blends them: a quarter of the way along, they count 0.75 and
                    // 0.25.
                    S += std::max(0.0f, 1 - std::fabs(t) / ell) * e.weight * g * f;
                }
                // The cap keeps the weight in 0..1. Running exactly back along a full-weight trail
                // gives S = 1 and weight 0.
                w[i] = 1 - std::min(1.0f, S);
            }
            for (size_t k = 0; k < laid.size(); ++k)
                if (usedUp[k])
                    laid[k].weight = 0;
        }
        // Pair matrix.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
            {
                if (i == j)
                {
                    pair[i * n + j] = w[i];
                    continue;
                }
                // The other copy counts least when it lies along this one's direction. At a
                // distance of L or more, straight ahead gives 0 and straight beside gives w[j];
                // straight ahead at L / 2, k is 0.5 and the factor is 0.5 w[j].
                const vec3 e = copyCentres[j] - copyCentres[i];
                const float D = length(e);
                const float c = D > 1e-9f ? dot(e, u[i]) / D : 0;
                const float k = std::max(0.0f, 1 - D / L);
                pair[i * n + j] = (1 - c * c * (1 - k)) * w[j];
            }
    }
    else
        for (size_t i = 0; i < n; ++i)
            u[i] = vec3();

    // Laying: the moves are collected in overlapMove.
    sharedPlaneSet = 0;
    // finishList may already hold points of earlier dabs; entries from this index on are taken as
    // this dab's.
    const size_t firstListed = finishList.size();
    for (size_t i = 0; i < n; ++i)
    {
        // An almost cancelled copy is not laid at all, but it still gets a history entry below,
        // with weight 0.
        if (!(w[i] >= 0.001f))
            continue;
        // These members describe the copy about to be laid, so they have to be set before its
        // dabOne call; they go back to neutral at the end.
        copyWeight = w[i];
        copyPairs.assign(pair.begin() + long(i * n), pair.begin() + long((i + 1) * n));
        dabOne(copyCentres[i], X[i].dir(dir), pen, X[i]);
    }
    // Pinch is checked for folds each time, other kinds only when the nearest centre found is
    // within 3.5 radii.
    if (brush.kind == kBrushPinch || m < 3.5f * r)
        dampFolds(r, firstListed);
    for (size_t k = firstListed; k < finishList.size(); ++k)
    {
        const int v = finishList[k];
        const int s = slotOf[size_t(v)];
        if (s < 0 || size_t(s) >= overlapMove.size())
            continue;
        // A point can be listed more than once. Zeroing its move right after adding it makes a
        // repeat harmless and leaves the slot empty for the next dab.
        mesh->positions[size_t(v)] += overlapMove[size_t(s)];
        overlapMove[size_t(s)] = vec3();
    }
    // Each copy gets an entry, laid or not, because the k % n indexing relies on complete blocks.
    for (size_t i = 0; i < n; ++i)
    {
        Laid l;
        l.pos = copyCentres[i];
        l.dir = L > 1e-7f ? u[i] : vec3();
        l.len = L > 1e-7f ? L : still;
        l.weight = w[i] >= 0.001f ? w[i] : 0;
        laid.push_back(l);
    }
    copiesOverlap = 0;
    copyWeight = 1;
    copyPairs.clear();
}

// Lowers the collected moves where applying them would fold the surface. It starts from faces
// around suspicious points, compares their normals before and after the move, and scales down
// moves near the folds found, then repeats on the faces this touched. Only overlapMove is changed,
// and it must run before the moves are applied, since the mesh positions serve as the "before"
// state.
void Stroke::dampFolds(float r, size_t firstListed)
{
    Mesh& m = *mesh;
    std::vector<int32_t> pts(finishList.begin() + long(firstListed), finishList.end());
    // Sorted and made unique, so kink and factor can share one index per point.
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.empty())
        return;
    // Points without a slot count as unmoved, which lets faces reaching past the dab's edge be
    // tested too.
    auto moveOf = [&](int v) {
        const int s = slotOf[size_t(v)];
        return s >= 0 && size_t(s) < overlapMove.size() ? overlapMove[size_t(s)] : vec3();
    };
    const vec3* pos = m.positions.data();
    const vec3* nrm = m.normals.data();

    // Kinks: bent normals or sheared edges around a moved point.
    const long np = long(pts.size());
    std::vector<uint8_t> kink(pts.size(), 0);
#pragma omp parallel for schedule(static) if (pts.size() > kSerialFold)
    for (long i = 0; i < np; ++i)
    {
        const int v = pts[size_t(i)];
        const vec3 mv = moveOf(v);
        IdxSpan nb = m.neighbours(v);
        if (!(length2(mv) > 0) || nb.empty())
            continue;
        float D = 1e30f, E = 0;
        for (size_t k = 0; k < nb.size(); ++k)
        {
            const int q = nb[k];
            D = std::min(D, dot(nrm[v], nrm[q]));
            const float e2 = length2(pos[q] - pos[v]);
            // Squared difference of the two moves relative to the squared edge length; the limit
            // 0.09 means they differ by more than 0.3 of the edge. A collapsed edge counts as 1,
            // so its point is always examined. The normal limit 0.95 is about 18 degrees.
            E = std::max(E, e2 > 1e-30f ? length2(moveOf(q) - mv) / e2 : 1.0f);
        }
        kink[size_t(i)] = D < 0.95f || E > 0.09f;
    }

    // A face is marked when its stamp equals the current epoch, so raising the epoch unmarks all
    // faces without clearing the array.
    if (faceStamp.size() != m.faceCount())
    {
        faceStamp.assign(m.faceCount(), 0);
        faceEpoch = 0;
    }
    auto nextEpoch = [&] {
        // After a wrap-around, old stamps could match again, so they are wiped. Epoch 0 is skipped
        // because it is the value of an unmarked face.
        if (++faceEpoch == 0)
        {
            std::fill(faceStamp.begin(), faceStamp.end(), 0u);
            faceEpoch = 1;
        }
    };
    nextEpoch();
    std::vector<int32_t> faces;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        if (!kink[i])
            continue;
        IdxSpan fs = m.facesOf(pts[i]);
        for (size_t k = 0; k < fs.size(); ++k)
            if (faceStamp[size_t(fs[k])] != faceEpoch)
            {
                faceStamp[size_t(fs[k])] = faceEpoch;
                faces.push_back(fs[k]);
            }
    }

    auto normals = [&](int f, vec3& before, vec3& after) {
        const Face& c = m.faces[size_t(f)];
        const int k = Mesh::cornerCount(c);
        vec3 a[4], b[4];
        for (int i = 0; i < k; ++i)
        {
            a[i] = pos[c[size_t(i)]];
            b[i] = a[i] + moveOf(c[size_t(i)]);
        }
        before = newell(a, k);
        after = newell(b, k);
    };
    // Fold centres are merged on a grid of r / 8, and moves are damped within r / 2 of them.
    const float cell = r / 8;
    const float e = r / 2;
    if (overlapDone.size() < overlapMove.size())
        overlapDone.resize(overlapMove.size(), 0);
    std::vector<uint8_t> foldFlag;
    std::vector<float> factor(pts.size(), 1);
    for (int pass = 1; pass <= 8 && !faces.empty(); ++pass)
    {
        // Folded faces.
        const long nf = long(faces.size());
        foldFlag.assign(faces.size(), 0);
#pragma omp parallel for schedule(dynamic, 256) if (faces.size() > kSerialFold)
        for (long i = 0; i < nf; ++i)
        {
            const int f = faces[size_t(i)];
            vec3 No, Nn;
            normals(f, No, Nn);
            // The face itself would turn over, so its neighbours need no test.
            if (dot(No, Nn) < 0)
            {
                foldFlag[size_t(i)] = 1;
                continue;
            }
            const Face& c = m.faces[size_t(f)];
            const int k = Mesh::cornerCount(c);
            bool folded = false;
            for (int s = 0; s < k && !folded; ++s)
            {
                // Looks for the other faces on the edge a-b: those around a that also have b as a
                // corner.
                const int a = c[size_t(s)], b = c[size_t((s + 1) % k)];
                IdxSpan fs = m.facesOf(a);
                for (size_t t = 0; t < fs.size() && !folded; ++t)
                {
                    const int g = fs[t];
                    if (g == f)
                        continue;
                    const Face& gc = m.faces[size_t(g)];
                    if (gc[0] != b && gc[1] != b && gc[2] != b && gc[3] != b)
                        continue;
                    vec3 Go, Gn;
                    normals(g, Go, Gn);
                    // An edge counts as folded only if the moved normals are more than 90 degrees
                    // apart and the bend is sharper than before. A crease that is already there
                    // and gets no worse is therefore left alone; the 1e-4 absorbs rounding.
                    float W = dot(Nn, Gn);
                    if (!(W < 0))
                        continue;
                    const float ln = length(Nn) * length(Gn);
                    W = ln > 1e-30f ? W / ln : 1;
                    const float lo = length(Go) * length(No);
                    const float C = lo > 1e-30f ? dot(Go, No) / lo - 1e-4f : 0.9999f;
                    folded = W < C;
                }
            }
            foldFlag[size_t(i)] = folded;
        }

        // Cells of the folded faces' centres.
        std::unordered_set<int64_t> seen;
        std::vector<vec3> cells;
        for (size_t i = 0; i < faces.size(); ++i)
        {
            if (!foldFlag[i])
                continue;
            const vec3 c = m.faceCenter(faces[i]);
            // With r = 0.4 the cell is 0.05, so a centre at x = 0.12 rounds to index 2 and is
            // stored as 0.1. Neighbouring folds thus share one site and the search below stays
            // short.
            const int64_t a = int64_t(std::lround(c.x / cell)), b = int64_t(std::lround(c.y / cell)),
                          d = int64_t(std::lround(c.z / cell));
            const int64_t key = (a * 73856093) ^ (b * 19349663) ^ (d * 83492791);
            if (seen.insert(key).second)
                cells.push_back(vec3(float(a), float(b), float(d)) * cell);
        }
        if (cells.empty())
            break;
        // The binary search by x below depends on this order.
        std::sort(cells.begin(), cells.end(), [](const vec3& a, const vec3& b) { return a.x < b.x; });
        vec3 lo = cells[0], hi = cells[0];
        for (const vec3& c : cells)
        {
            lo = vec3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
            hi = vec3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
        }
        // Grown by the damping radius, the box lets points too far from any site keep factor 1
        // without a search.
        lo -= vec3(e, e, e);
        hi += vec3(e, e, e);

        // Damping factors near the fold sites.
#pragma omp parallel for schedule(static) if (pts.size() > kSerialFold)
        for (long i = 0; i < np; ++i)
        {
            const vec3 x = pos[pts[size_t(i)]];
            float f = 1;
            if (x.x >= lo.x && x.y >= lo.y && x.z >= lo.z && x.x <= hi.x && x.y <= hi.y && x.z <= hi.z)
            {
                // Only sites within e in x can be near enough, so the scan starts at x - e and
                // stops past x + e.
                auto it = std::lower_bound(cells.begin(), cells.end(), x.x - e,
                                           [](const vec3& c, float v) { return c.x < v; });
                float best = 1e30f;
                for (; it != cells.end() && it->x <= x.x + e; ++it)
                    best = std::min(best, length2(*it - x));
                const float d = std::sqrt(best);
                // The factor is 0 up to a quarter of e and rises smoothly to 1 at e; at 0.625 e it
                // is 0.5. The eighth and last pass drops moves within e altogether. Factors
                // multiply from pass to pass, so 0.5 twice leaves a quarter of the move.
                if (d < e)
                    f = pass < 8 ? smoothstep(clamp01((d / e - 0.25f) / 0.75f)) : 0;
            }
            factor[size_t(i)] = f;
        }

        // Scale the moves; the faces of the damped points are tested next.
        nextEpoch();
        std::vector<int32_t> next;
        std::vector<int32_t> done;
        for (size_t i = 0; i < pts.size(); ++i)
        {
            if (!(factor[i] < 1))
                continue;
            const int v = pts[i];
            const int s = slotOf[size_t(v)];
            // Points whose move is already zero are passed over, so their faces are not queued
            // again and the passes can run out early.
            if (s < 0 || size_t(s) >= overlapMove.size() || !(length2(overlapMove[size_t(s)]) > 0) ||
                overlapDone[size_t(s)])
                continue;
            overlapMove[size_t(s)] *= factor[i];
            overlapDone[size_t(s)] = 1;
            done.push_back(s);
            IdxSpan fs = m.facesOf(v);
            for (size_t k = 0; k < fs.size(); ++k)
                if (faceStamp[size_t(fs[k])] != faceEpoch)
                {
                    faceStamp[size_t(fs[k])] = faceEpoch;
                    next.push_back(fs[k]);
                }
        }
        // Clears just the flags set in this pass, not the whole array.
        for (int32_t s : done)
            overlapDone[size_t(s)] = 0;
        // Only faces whose corners changed their move need another look; an empty list ends the
        // loop.
        faces.swap(next);
    }
}
