// Touched points, restore, the usable test, the brush frame and the small
// surface services the stroke shares between its steps.
#include <algorithm>

#include "sculpt/stroke.h"
#include "sculpt/touch_pass.h"

namespace {

// Keeps the record of what a stroke has touched, and offers the surface queries its steps share. A
// point's first touch gives it a slot, found through slotOf, that holds its position, colour and
// mask from before the stroke; a stamp per slot marks whether its position at the start of the
// current step is saved too. Points must therefore be touched before they are moved. touchAll does
// the same for a list in blocks, and restore writes the slots back to the mesh.
constexpr size_t kSerialRestore = 20000;
// touchAll: list lengths above which the touched points are sorted out on
// several threads, and the points per block.
constexpr size_t kSerialTouch = 4096;
constexpr long kTouchBlock = 1024;

// Per touchAll block, its points without a slot and the first slot they
// take; kept between calls.
thread_local std::vector<std::vector<int>> touchParts;
// Being thread_local, these belong to the owner's thread; the team has to reach them through the
// pointers in Run, since the bare name would give each worker its own empty list.
thread_local std::vector<size_t> touchFirsts;

// Sum of the Newell normals of the faces around v, with every touched
// corner at its stroke-start position.
vec3 startFaceNormal(const Stroke& s, int v)
{
    const Mesh& m = *s.mesh;
    vec3 sum;
    IdxSpan fs = m.facesOf(v);
    for (size_t k = 0; k < fs.size(); ++k)
    {
        const Face& f = m.faces[size_t(fs[k])];
        int nc = Mesh::cornerCount(f);
        vec3 c[4];
        for (int i = 0; i < nc; ++i)
        {
            int q = f[size_t(i)];
            int slot = s.slotOf[size_t(q)];
            // A point without a slot has not been touched, so its mesh position is still the one
            // from the stroke's start.
            c[i] = slot >= 0 ? s.step->positions[size_t(slot)] : m.positions[size_t(q)];
        }
        for (int i = 0; i < nc; ++i)
        {
            vec3 a = c[i], b = c[(i + 1) % nc];
            // Left unnormalized, so larger faces weigh more: a unit square in the XY plane,
            // counter-clockwise, adds (0, 0, 2), twice its area.
            sum += vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
        }
    }
    return sum;
}

// The normal a point's slot takes at its first touch: the face normals at
// stroke start for Layer, the mean of its own and its neighbours' normals
// where the dab normal is per point, else the dab normal.
vec3 firstTouchNormal(const Stroke& s, int point)
{
    vec3 sum;
    if (s.brush.kind == kBrushLayer)
        sum = startFaceNormal(s, point);
    else if (s.dabNormalOn)
    {
        const Mesh& m = *s.mesh;
        sum = m.normals[size_t(point)];
        IdxSpan nb = m.neighbours(point);
        for (size_t k = 0; k < nb.size(); ++k)
            sum += m.normals[size_t(nb[k])];
    }
    else
        return s.dabNormal;
    // Normals that cancel out, or a point without faces, leave a sum too short to normalize.
    return length2(sum) > 1e-12f ? normalize(sum) : s.dabNormal;
}

}  // namespace

int Stroke::touch(int point)
{
    const size_t pi = size_t(point);
    int s = slotOf[pi];
    if (s >= 0)
    {
        // Slots can be added to the step without their stamps, so the two arrays are brought up to
        // length here.
        if (size_t(s) >= stepStamp.size())
        {
            stepStamp.resize(step->points.size(), 0);
            stepStart.resize(step->points.size());
        }
        // Only the first touch in a step saves the position; a later one would overwrite it with a
        // point already moved.
        if (stepStamp[size_t(s)] != stepEpoch)
        {
            stepStamp[size_t(s)] = stepEpoch;
            stepStart[size_t(s)] = mesh->positions[pi];
        }
        return s;
    }
    // The new slot is the length before the push, and each array below grows by one to stay in
    // line with it.
    s = int(step->points.size());
    slotOf[pi] = s;
    step->points.push_back(point);
    step->positions.push_back(mesh->positions[pi]);
    step->colors.push_back(mesh->colors[pi]);
    step->mask.push_back(mesh->mask[pi]);
    slotPeak.push_back(0);
    // Comes after the slot and its position are stored: under Layer the normal is computed through
    // slotOf and reads this point's own copy.
    slotNormals.push_back(firstTouchNormal(*this, point));

    stepStamp.resize(step->points.size(), 0);
    stepStart.resize(step->points.size());
    stepStamp[size_t(s)] = stepEpoch;
    stepStart[size_t(s)] = mesh->positions[pi];
    return s;
}

touchpass::Run touchpass::begin(Stroke& s, const std::vector<int>& points)
{
    Run run;
    run.points = &points;
    // With blocks left at 0, end touches the whole list one by one.
    if (points.size() <= kSerialTouch || !s.step)
        return run;
    // Points with a slot only take their step start, each in its own slot,
    // on several threads; the first touches then append on the owner's
    // thread in list order, so the slots are the ones the loop of touch
    // calls gives.
    const size_t slots = s.step->points.size();
    // Grown before the blocks run, because they write through raw pointers that a resize would
    // invalidate.
    if (s.stepStamp.size() < slots)
    {
        s.stepStamp.resize(slots, 0);
        s.stepStart.resize(slots);
    }
    // Rounded up: 5000 points give 5 blocks, the last with 904.
    run.blocks = (long(points.size()) + kTouchBlock - 1) / kTouchBlock;
    run.fresh = &touchParts;
    run.fresh->resize(size_t(run.blocks));
    return run;
}

void touchpass::block(Stroke& s, const Run& run, long b)
{
    const std::vector<int>& points = *run.points;
    const int32_t* slot = s.slotOf.data();
    const vec3* pos = s.mesh->positions.data();
    uint32_t* stamp = s.stepStamp.data();
    vec3* start = s.stepStart.data();
    const uint32_t epoch = s.stepEpoch;
    std::vector<int>& out = (*run.fresh)[size_t(b)];
    // The lists are kept between calls, so the points of the previous call have to go first.
    out.clear();
    const long e = std::min(long(points.size()), (b + 1) * kTouchBlock);
    for (long i = b * kTouchBlock; i < e; ++i)
    {
        const int v = points[size_t(i)];
        const int sl = slot[v];
        if (sl < 0)
        {
            // A point listed twice is noted twice; end copes, as its second touch finds the slot,
            // but place would give it two slots.
            out.push_back(v);
            continue;
        }
        if (stamp[sl] != epoch)
        {
            stamp[sl] = epoch;
            start[sl] = pos[v];
        }
    }
}

void touchpass::end(Stroke& s, const Run& run)
{
    if (run.blocks == 0)
    {
        for (int v : *run.points)
            s.touch(v);
        return;
    }
    // Going through the blocks by number restores list order, whichever thread ran which block.
    for (long b = 0; b < run.blocks; ++b)
        for (int v : (*run.fresh)[size_t(b)])
            s.touch(v);
}

void touchpass::place(Stroke& s, Run& run)
{
    UndoStep& u = *s.step;
    run.firsts = &touchFirsts;
    run.firsts->resize(size_t(run.blocks));
    size_t fresh = 0;
    for (long b = 0; b < run.blocks; ++b)
    {
        (*run.firsts)[size_t(b)] = fresh;
        // A running sum: blocks with 3, 0 and 2 fresh points start at 0, 3 and 3, and 5 slots are
        // added.
        fresh += (*run.fresh)[size_t(b)].size();
    }
    // Each array's old size is kept on its own, so that fill appends to each from its own end, as
    // push_back in touch does.
    run.slots = u.points.size();
    run.normals = s.slotNormals.size();
    run.colors = u.colors.size();
    run.masks = u.mask.size();
    run.normalsLate = s.brush.kind == kBrushLayer || s.dabNormalOn;
    const size_t n = run.slots + fresh;
    u.points.resize(n);
    u.positions.resize(n);
    u.colors.resize(run.colors + fresh);
    u.mask.resize(run.masks + fresh);
    s.slotPeak.resize(s.slotPeak.size() + fresh, 0);
    // The dab normal is final for most kinds; where normalsLate is set, fillNormals overwrites it.
    s.slotNormals.resize(run.normals + fresh, s.dabNormal);
    if (fresh > 0)
    {
        s.stepStamp.resize(n, 0);
        s.stepStart.resize(n);
    }
}

void touchpass::fill(Stroke& s, const Run& run, long b)
{
    const std::vector<int>& fresh = (*run.fresh)[size_t(b)];
    const size_t first = (*run.firsts)[size_t(b)];
    UndoStep& u = *s.step;
    const Mesh& m = *s.mesh;
    for (size_t k = 0; k < fresh.size(); ++k)
    {
        const size_t pi = size_t(fresh[k]);
        // With 100 old slots and a block that starts at 3, its second point takes slot 104. No two
        // blocks share a slot, so they can run at once.
        const size_t sl = run.slots + first + k;
        s.slotOf[pi] = int(sl);
        u.points[sl] = int32_t(pi);
        u.positions[sl] = m.positions[pi];
        u.colors[run.colors + first + k] = m.colors[pi];
        u.mask[run.masks + first + k] = m.mask[pi];
        s.stepStamp[sl] = s.stepEpoch;
        s.stepStart[sl] = m.positions[pi];
    }
}

void touchpass::fillNormals(Stroke& s, const Run& run, long b)
{
    // Has to wait for every fill: under Layer a corner of a neighbouring face may have its slot
    // filled by another block.
    if (!run.normalsLate)
        return;
    const std::vector<int>& fresh = (*run.fresh)[size_t(b)];
    const size_t first = (*run.firsts)[size_t(b)];
    // Under Layer, neighbours touched after a point in list order hold their
    // position as their step copy, so reading the copy is the same.
    for (size_t k = 0; k < fresh.size(); ++k)
        s.slotNormals[run.normals + first + k] = firstTouchNormal(s, fresh[k]);
}

void Stroke::touchAll(const std::vector<int>& points)
{
    const touchpass::Run run = touchpass::begin(*this, points);
#pragma omp parallel for schedule(static) if (run.blocks > 0)
    // For a short list blocks is 0, so this loop does nothing and end does all the touching.
    for (long b = 0; b < run.blocks; ++b)
        touchpass::block(*this, run, b);
    touchpass::end(*this, run);
}

void Stroke::growSlots()
{
    const size_t n = step ? step->points.size() : 0;
    if (slotPeak.size() < n)
        slotPeak.resize(n, 0);
    // The length of pinchSum stands for all four pinch arrays, which grow together.
    if ((brush.kind == kBrushPinch || brush.kind == kBrushMagnify) && pinchSum.size() < n)
    {
        pinchSum.resize(n, 0);
        pinchWeight.resize(n, 0);
        pinchPull.resize(n);
        pinchApplied.resize(n);
    }
}

void Stroke::restore()
{
    if (!step || step->points.empty())
        return;
    const long n = long(step->points.size());
    vec3* pos = mesh->positions.data();
    vec3* col = mesh->colors.data();
    float* msk = mesh->mask.data();
    const UndoStep& u = *step;
    // Sized before the loop, as its threads write into it.
    slotPeak.resize(size_t(n), 0);
#pragma omp parallel for schedule(static) if (size_t(n) > kSerialRestore)
    for (long s = 0; s < n; ++s)
    {
        size_t p = size_t(u.points[size_t(s)]);
        pos[p] = u.positions[size_t(s)];
        col[p] = u.colors[size_t(s)];
        msk[p] = u.mask[size_t(s)];
        slotPeak[size_t(s)] = 0;
    }
    // The slots themselves stay, so a later touch still finds the values from the stroke's start.
    // Only what the dabs have built up is cleared.
    std::fill(pinchSum.begin(), pinchSum.end(), 0.0f);
    std::fill(pinchWeight.begin(), pinchWeight.end(), 0.0f);
    std::fill(pinchPull.begin(), pinchPull.end(), vec3());
    std::fill(pinchApplied.begin(), pinchApplied.end(), vec3());
    std::fill(copyShares.begin(), copyShares.end(), 0.0f);
    // The empty value here is kPlanFar, not 0.
    std::fill(planarShares.begin(), planarShares.end(), kPlanFar);
    std::fill(planarOffset.begin(), planarOffset.end(), vec3());
    std::fill(planarRim.begin(), planarRim.end(), uint8_t(0));
    std::fill(slotWeight.begin(), slotWeight.end(), 0.0f);
    std::fill(morphShares.begin(), morphShares.end(), 0.0f);
    std::fill(shareAcc.begin(), shareAcc.end(), 0.0f);
    std::fill(shareMax.begin(), shareMax.end(), 0.0f);
    finishList.insert(finishList.end(), u.points.begin(), u.points.end());
    if (brush.kind == kBrushMask || brush.kind == kBrushPaint)
        paintOnly = 1;
    else
        finishListOnly = 1;
}

bool Stroke::usable(int point) const
{
    // Without hidden faces or a group limit even a point without faces is usable; past this line
    // such a point is not.
    if (!anyHidden && onlyGroup < 0)
        return true;
    IdxSpan fs = mesh->facesOf(point);
    for (size_t k = 0; k < fs.size(); ++k)
    {
        size_t f = size_t(fs[k]);
        int word = f < mesh->groups.size() ? mesh->groups[f] : 0;
        if (word & kHiddenBit)
            continue;
        // One visible face of the right group is enough, so points on the border of a hidden area
        // stay usable.
        if (onlyGroup < 0 || word == onlyGroup)
            return true;
    }
    return false;
}

void Stroke::frame(vec3 n, vec3& right, vec3& upOut) const
{
    // Takes n as unit length; only then does this remove all of up's part along n.
    vec3 u = up - n * dot(up, n);
    if (length2(u) < 1e-6f)
    {
        // Up is nearly parallel to n, so an axis well away from n replaces it: n = (0, 0, 1) takes
        // X, giving upOut (1, 0, 0) and right (0, -1, 0).
        vec3 a = std::fabs(n.z) < 0.9f ? vec3(0, 0, 1) : vec3(1, 0, 0);
        u = a - n * dot(a, n);
    }
    float len = length(u);
    upOut = len > 1e-20f ? u / len : vec3(0, 0, 1);
    right = cross(upOut, n);
}

void Stroke::surfaceAt(vec3 p, vec3& point, vec3& n) const
{
    n = vec3();
    int face = -1;
    point = mesh->closestPoint(p, &n, &face);
    // Without a face or matching vertex normals, n stays as closestPoint left it.
    if (face < 0 || mesh->normals.size() != mesh->positions.size())
        return;
    const Face& f = mesh->faces[size_t(face)];
    vec3 sum;
    // The corners count equally, wherever on the face the point lies.
    for (int k = 0; k < Mesh::cornerCount(f); ++k)
        sum += mesh->normals[size_t(f[size_t(k)])];
    if (length2(sum) > 1e-12f)
        n = normalize(sum);
}

bool Stroke::projectAlong(vec3 input, vec3 dir, float blend, bool guard, vec3& point, vec3& n) const
{
    const float r = std::max(1e-4f, brush.radius);
    // The rays start 0.02 radius to either side of the input and run toward each other, so a
    // surface right at the input lies ahead of both.
    MeshHit a = mesh->raycast({input - dir * (0.02f * r), dir});
    MeshHit b = mesh->raycast({input + dir * (0.02f * r), -dir});
    auto ok = [&](const MeshHit& h) { return h.hit && h.t < 6 * r && dot(h.normal, dir) > 0; };
    const MeshHit* best = nullptr;
    // The nearer usable hit wins, and a tie goes to the backward ray.
    if (ok(a))
        best = ok(b) && b.t <= a.t ? &b : &a;
    else if (ok(b))
        best = &b;
    if (!best)
        return false;
    // The hit may lie no farther from the last dab than the input has moved plus one radius: a
    // move of 0.3 at radius 1 allows 1.3.
    if (guard && length(best->point - dabAt) > length(input - inputAt) + brush.radius)
        return false;
    // point is read as well as written: blend 0 stays at the caller's point and 1 goes to the hit.
    // On the false returns point and n are unchanged.
    surfaceAt(point + (best->point - point) * blend, point, n);
    return true;
}

uint64_t Stroke::liveRoom(float reach, float edge) const
{
    if (liveAdded >= liveBudget)
        return 0;
    float e = reach / std::max(1e-9f, edge);
    // Grows with the square of reach over edge: reach 1 and edge 0.25 give 13 * 16 + 64 = 272. The
    // cap also keeps the cast to an integer in range.
    float n = std::min(13 * e * e + 64, 60000.0f);
    return std::min(uint64_t(liveBudget - liveAdded), uint64_t(n));
}

void Stroke::regionUpdate(std::vector<int32_t>& region)
{
    if (mended.empty())
        return;
    std::sort(mended.begin(), mended.end());
    mended.erase(std::unique(mended.begin(), mended.end()), mended.end());
    // The mesh may have gained points since the stamps were last sized.
    finishStamp.resize(mesh->vertexCount(), 0);
    // A moved point's normal, its neighbours' and, as in the step's ring,
    // the far corner of each quad split through it.
    std::vector<int> local;
    auto note = [&](int q) {
        // Noted even if the stamp is current: a point already in region still needs a new normal
        // after this move.
        local.push_back(q);
        if (finishStamp[size_t(q)] != finishEpoch)
        {
            finishStamp[size_t(q)] = finishEpoch;
            region.push_back(q);
        }
    };
    for (int p : mended)
    {
        if (finishStamp[size_t(p)] != finishEpoch)
        {
            finishStamp[size_t(p)] = finishEpoch;
            finishList.push_back(p);
            region.push_back(p);
        }
        local.push_back(p);
        IdxSpan nb = mesh->neighbours(p);
        for (size_t k = 0; k < nb.size(); ++k)
            note(nb[k]);
        IdxSpan fs = mesh->facesOf(p);
        for (size_t k = 0; k < fs.size(); ++k)
        {
            const int q = diagonalPartner(mesh->faces[size_t(fs[k])], p);
            if (q >= 0)
                note(q);
        }
    }
    std::sort(local.begin(), local.end());
    local.erase(std::unique(local.begin(), local.end()), local.end());
    // Neighbouring points note each other, so the list is made unique first to compute each normal
    // once.
    mesh->computeNormals(local);
    mended.clear();
}
