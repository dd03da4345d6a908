// Polygroups of the active level: the queries, new groups from what shows,
// the mask, connectivity, normals, the view, coverage, paint and mask, the
// merges, and masking a group.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/parallel_sort.h"
#include "scene/mask_common.h"
#include "scene/masks.h"
#include "scene/scene.h"
#include "scene/visibility.h"

using namespace masks;

namespace {

// One above the largest id on the level (hidden faces included); 1 without
// faces. 64-bit so that a level already at the limit cannot wrap.
int64_t newIdOf(const Mesh& m)
{
    if (m.groups.empty())
        return 1;
    int best = idOf(m.groups[0]);
    for (int w : m.groups)
        best = std::max(best, idOf(w));
    return int64_t(best) + 1;
}

// True when ids first .. first + count - 1 all fit below the hidden flag.
bool idsFit(int64_t first, int64_t count)
{
    // Three ids from 5 on end at 7, so it is 7 that has to fit.
    return first >= 0 && first + count - 1 <= int64_t(kGroupMask);
}

// Takes the id from one word and the hidden flag from the other, so regrouping a face does not
// show or hide it.
int withId(int word, int id)
{
    return (word & kHiddenBit) | (id & ~kHiddenBit);
}

// Cosine threshold of an angle in degrees: 1 degree below 1, else the angle
// up to 179.
float cosineOf(float angle)
{
    if (angle < 1)
        return 0.9998477f;
    // An angle of 60 gives 0.5, and a larger angle gives a lower threshold that more faces pass.
    return std::cos(std::min(angle, 179.0f) * kPi / 180.0f);
}

// Ranks of labels 0..n-1 by (-size, label): rank[label] = new id - 1.
std::vector<int> rankBySize(const std::vector<int64_t>& sizes)
{
    // The negated size sorts large pieces first, and equal sizes fall back to the lower label.
    // Sizes 3, 7, 7 order the labels as 1, 2, 0, so the ranks by label are 2, 0, 1.
    std::vector<std::pair<int64_t, int>> order(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        order[i] = {-sizes[i], int(i)};
    std::sort(order.begin(), order.end());
    std::vector<int> rank(sizes.size());
    for (size_t i = 0; i < order.size(); ++i)
        rank[size_t(order[i].second)] = int(i);
    return rank;
}

// Writes ids 1 + rank[label[f]] into every face (hidden flags kept) as the
// always-recorded step `label`.
void writeRanked(Scene& s, SubTool& t, const char* label, const std::vector<int>& faceLabel,
                 const std::vector<int>& rank)
{
    // Taken before the first write, because the step holds the old face words.
    UndoPtr step = s.faceStep(label);
    Mesh& m = t.mesh();
    const int64_t F = int64_t(m.faceCount());
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        m.groups[size_t(f)] = withId(m.groups[size_t(f)], 1 + rank[size_t(faceLabel[size_t(f)])]);
    commitFaces(s, t, std::move(step));
}

}  // namespace

// Runs edit on the active level and turns its result into one undo step. Returns the number of
// faces whose word changed, and 0 with no step recorded when none did, so an edit can back out by
// leaving the groups as they are.
int groupEdit(Scene& scene, const char* label, const std::function<void(Mesh&)>& edit)
{
    SubTool* t = levelTool(scene, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    UndoPtr step = scene.faceStep(label);
    // A reference into the step, good until the step is moved into commitFaces below.
    const std::vector<int>& old = step->faceWords;
    edit(m);
    // An edit that changed the number of words cannot be compared face by face, so the old words
    // go back.
    if (m.groups.size() != old.size())
    {
        m.groups = old;
        return 0;
    }
    const int64_t F = int64_t(old.size());
    int64_t changed = 0;
#pragma omp parallel for schedule(static) reduction(+ : changed) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        int& w = m.groups[size_t(f)];
        // The hidden flag comes from the old word whatever the edit wrote, so edits may store bare
        // ids without showing hidden faces.
        w = (w & ~kHiddenBit) | (old[size_t(f)] & kHiddenBit);
        changed += w != old[size_t(f)];
    }
    if (changed == 0)
        return 0;
    commitFaces(scene, *t, std::move(step));
    return int(changed);
}

int Scene::groupCount() const
{
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const std::vector<int>& g = t->mesh().groups;
    // Runs of equal ids collapse first: neighbouring faces mostly share one.
    std::vector<int> ids;
    // Ids 3, 3, 5, 5, 3 shrink to 3, 5, 3 here. Sorting then brings the two 3s together for
    // unique, which leaves 2.
    for (size_t f = 0; f < g.size(); ++f)
        if (f == 0 || idOf(g[f]) != idOf(g[f - 1]))
            ids.push_back(idOf(g[f]));
    parallelSort(ids.begin(), ids.end());
    return int(std::unique(ids.begin(), ids.end()) - ids.begin());
}

int Scene::groupAt(int face) const
{
    const SubTool* t = activeTool();
    if (!t || !t->hasLevel() || face < 0)
        return -1;
    const Mesh& m = t->mesh();
    if (size_t(face) >= m.faceCount() || size_t(face) >= m.groups.size())
        return -1;
    return idOf(m.groups[size_t(face)]);
}

// Gives all visible faces one new id and returns how many there are. Nothing is recorded when no
// face shows or no id is left.
int Scene::groupVisible()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    const int64_t id = newIdOf(m);
    if (!idsFit(id, 1))
        return 0;
    size_t shown = 0;
    for (int w : m.groups)
        shown += !(w & kHiddenBit);
    if (shown == 0)
        return 0;
    UndoPtr step = faceStep("Group Visible");
    // A visible word has no flag to keep, so the bare id can be stored.
    for (int& w : m.groups)
        if (!(w & kHiddenBit))
            w = int(id);
    commitFaces(*this, *t, std::move(step));
    return int(shown);
}

// Gives the faces that pass cornersMasked one new id and returns their number. Hidden faces take
// part as well and stay hidden.
int Scene::groupMasked()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    const int64_t F = int64_t(m.faceCount());
    // The faces are picked out first, so the step is opened only once there is something to group.
    std::vector<uint8_t> take(static_cast<size_t>(F), 0);
    int64_t count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const bool all = cornersMasked(m.mask, m.faces[size_t(f)], true);
        take[size_t(f)] = all;
        count += all;
    }
    if (count == 0)
        return 0;
    const int64_t id = newIdOf(m);
    if (!idsFit(id, 1))
        return 0;
    UndoPtr step = faceStep("Group Masked");
    for (int64_t f = 0; f < F; ++f)
        if (take[size_t(f)])
            m.groups[size_t(f)] = withId(m.groups[size_t(f)], int(id));
    commitFaces(*this, *t, std::move(step));
    return int(count);
}

// Masks the points of the group, or with others every point outside it. Returns the number of
// points set to 1, including those that were masked already.
int Scene::maskGroup(int id, bool others)
{
    if (id < 0)
        return 0;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    // Marked per point, so a point on the border belongs to the group even though faces of other
    // groups use it too.
    std::vector<uint8_t> marked(m.vertexCount(), 0);
    bool found = false;
    for (size_t f = 0; f < m.faceCount(); ++f)
    {
        if (idOf(m.groups[f]) != id)
            continue;
        found = true;
        const Face& c = m.faces[f];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            marked[size_t(c[size_t(k)])] = 1;
    }
    if (!found)
        return 0;
    // Opened after the group is known to exist and before the first mask value is written.
    openStep(*this, others ? "Mask All but Group" : "Mask Group");
    const int64_t V = int64_t(marked.size());
    int64_t count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count) if (V > kParallelMin)
    for (int64_t i = 0; i < V; ++i)
    {
        float& mk = m.mask[size_t(i)];
        // With others the whole mask is rewritten, and the group's points become 0. Without it,
        // points outside the group keep the mask they had.
        if (others)
        {
            mk = marked[size_t(i)] ? 0.0f : 1.0f;
            count += !marked[size_t(i)];
        }
        else if (marked[size_t(i)])
        {
            mk = 1;
            ++count;
        }
    }
    noteMaskChanged(*t);
    return int(count);
}

// One group per connected piece, the largest getting id 1. Points are joined in a union-find
// forest through the faces, so faces that touch at a single shared point fall into one piece.
int Scene::groupsAuto()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    const Mesh& m = t->mesh();
    const size_t V = m.vertexCount(), F = m.faceCount();
    std::vector<int> parent(V);
    for (size_t i = 0; i < V; ++i)
        parent[i] = int(i);
    auto find = [&](int x) {
        while (parent[size_t(x)] != x)
        {
            // Each step points x at its grandparent, which shortens the chains for later lookups.
            parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
            x = parent[size_t(x)];
        }
        return x;
    };
    for (size_t f = 0; f < F; ++f)
    {
        const Face& c = m.faces[f];
        for (int k = 1; k < Mesh::cornerCount(c); ++k)
        {
            int a = find(c[0]), b = find(c[size_t(k)]);
            if (a == b)
                continue;
            // The smaller index becomes the root: joining 4 and 9 sets the parent of 9 to 4. The
            // root is therefore the lowest point index of its piece, whatever order the faces come
            // in.
            if (a < b)
                parent[size_t(b)] = a;
            else
                parent[size_t(a)] = b;
        }
    }
    // Pieces numbered by their root in ascending order, so the label order
    // is the root order the ranking breaks ties by.
    std::vector<int> pieceOf(V, -1);
    std::vector<int> faceLabel(F);
    std::vector<int64_t> sizes;
    std::vector<int> roots(F);
    // One corner is enough, as all corners of a face were joined above.
    for (size_t f = 0; f < F; ++f)
        roots[f] = find(m.faces[f][0]);
    // Only roots reached from a face are marked, so loose points stay at -1 and do not count as
    // pieces.
    for (size_t f = 0; f < F; ++f)
        pieceOf[size_t(roots[f])] = 0;
    int pieces = 0;
    // Going up through the points numbers the roots in ascending order: roots 0 and 12 become
    // pieces 1 and 2, and labels 0 and 1 after the subtraction below.
    for (size_t v = 0; v < V; ++v)
        if (pieceOf[v] == 0)
            pieceOf[v] = ++pieces;
    sizes.assign(size_t(pieces), 0);
    for (size_t f = 0; f < F; ++f)
    {
        faceLabel[f] = pieceOf[size_t(roots[f])] - 1;
        ++sizes[size_t(faceLabel[f])];
    }
    writeRanked(*this, *t, "Auto Groups", faceLabel, rankBySize(sizes));
    return pieces;
}

// Grows regions across shared edges while neighbouring faces stay within the angle, then numbers
// them by size. The angle is compared between neighbours and not with the seed: ten faces turning
// 10 degrees each form one region at an angle of 15, though the ends are 90 degrees apart.
int Scene::groupsByNormals(float angle)
{
    if (!std::isfinite(angle))
        return 0;
    SubTool* t = levelTool(*this, true);
    if (!t)
        return 0;
    const Mesh& m = t->mesh();
    const float th = cosineOf(angle);
    const int64_t F = int64_t(m.faceCount());
    std::vector<vec3> normals(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        normals[size_t(f)] = m.faceNormal(int(f));
    // The faces each face would take in (around corner i, naming corner
    // i + 1, facing within the angle), in the order the region growing
    // meets them; listed in parallel, grown on one thread.
    auto joins = [&](int c, auto&& take) {
        // Walks the edges of face c from corner i to the next one. A face around corner i that
        // also names the next corner shares both points and counts as a neighbour.
        const Face& fc = m.faces[size_t(c)];
        const int n = Mesh::cornerCount(fc);
        const vec3 nc = normals[size_t(c)];
        for (int i = 0; i < n; ++i)
        {
            const int b = fc[size_t((i + 1) % n)];
            IdxSpan around = m.facesOf(fc[size_t(i)]);
            for (size_t k = 0; k < around.size(); ++k)
            {
                const int e = around[k];
                if (e == c)
                    continue;
                const Face& fe = m.faces[size_t(e)];
                // The fourth corner is negative on a triangle, so it is compared only when it is
                // there.
                const bool shares = fe[0] == b || fe[1] == b || fe[2] == b || (fe[3] >= 0 && fe[3] == b);
                if (shares && dot(nc, normals[size_t(e)]) >= th)
                    take(e);
            }
        }
    };
    // Face f owns the links from start[f] up to start[f + 1]. Counts are stored one place up and
    // then summed: 2, 0, 3 become 0, 2, 2, 5, so the third face owns links 2 to 4.
    std::vector<int> start(static_cast<size_t>(F) + 1, 0);
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        int count = 0;
        joins(int(f), [&](int) { ++count; });
        start[size_t(f) + 1] = count;
    }
    for (int64_t f = 0; f < F; ++f)
        start[size_t(f) + 1] += start[size_t(f)];
    std::vector<int> links(static_cast<size_t>(start[size_t(F)]));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    // Runs the same walk as the counting pass, so each face fills exactly its own stretch and the
    // threads need no lock.
    for (int64_t f = 0; f < F; ++f)
    {
        int at = start[size_t(f)];
        joins(int(f), [&](int e) { links[size_t(at++)] = e; });
    }

    std::vector<int> label(static_cast<size_t>(F), -1);
    std::vector<int64_t> sizes;
    std::vector<int> stack;
    for (int64_t seed = 0; seed < F; ++seed)
    {
        if (label[size_t(seed)] >= 0)
            continue;
        const int region = int(sizes.size());
        int64_t size = 1;
        // Faces are labelled when pushed, not when popped, so none lands on the stack twice or is
        // counted twice.
        label[size_t(seed)] = region;
        stack.push_back(int(seed));
        while (!stack.empty())
        {
            const int c = stack.back();
            stack.pop_back();
            for (int k = start[size_t(c)]; k < start[size_t(c) + 1]; ++k)
            {
                const int e = links[size_t(k)];
                if (label[size_t(e)] >= 0)
                    continue;
                label[size_t(e)] = region;
                ++size;
                stack.push_back(e);
            }
        }
        sizes.push_back(size);
    }
    writeRanked(*this, *t, "Groups by Normals", label, rankBySize(sizes));
    return int(sizes.size());
}

// Merges groups that have the same number of faces into the smallest id among them. With ids 2, 5
// and 9 holding 10, 4 and 10 faces, 9 becomes 2 and 5 stays. Hidden faces count too.
int Scene::groupsMergeSimilar()
{
    return groupEdit(*this, "Merge Similar Groups", [](Mesh& m) {
        std::map<int, int64_t> counts;
        for (int w : m.groups)
            ++counts[idOf(w)];
        std::map<int64_t, int> repOfCount;  // smallest id with that count
        // The ids come in ascending order and emplace keeps the first entry for a count, so the
        // smallest id stays.
        for (const auto& kv : counts)
            repOfCount.emplace(kv.second, kv.first);
        std::map<int, int> target;
        for (const auto& kv : counts)
            target[kv.first] = repOfCount[kv.second];
        int lastId = 0, lastTarget = 0;
        bool cached = false;
        for (int& w : m.groups)
        {
            const int id = idOf(w);
            // The last lookup is reused along a run of equal ids. The cached flag forces a lookup
            // for the first face, whose id may equal the starting value of lastId.
            if (!cached || id != lastId)
            {
                lastId = id;
                lastTarget = target[id];
                cached = true;
            }
            w = withId(w, lastTarget);
        }
    });
}

// Gives small groups to the neighbouring group they touch most, in up to four passes. Each merge
// is written at once, so groups handled later in the same pass already see it.
int Scene::groupsMergeStray(float sizeFactor)
{
    if (!std::isfinite(sizeFactor))
        return 0;
    return groupEdit(*this, "Merge Stray Groups", [sizeFactor](Mesh& m) {
        std::map<int, std::vector<int>> facesOfId;
        for (size_t f = 0; f < m.faceCount(); ++f)
            facesOfId[idOf(m.groups[f])].push_back(int(f));
        if (facesOfId.size() < 2)
            return;
        // The largest size that still counts as stray, fixed before the merging starts. 1000 faces
        // in 10 groups with a factor of 0.5 give 50; a factor of 0 leaves the floor of 3 faces.
        const double h = std::max(3.0, double(m.faceCount()) / double(facesOfId.size()) *
                                           double(std::min(std::max(sizeFactor, 0.0f), 1.0f)));
        std::map<int, int64_t> tally;
        for (int pass = 0; pass < 4; ++pass)
        {
            bool merged = false;
            for (auto& kv : facesOfId)
            {
                const int id = kv.first;
                std::vector<int>& own = kv.second;
                // Groups merged away stay in the map with an empty list and are passed over here.
                if (own.empty() || double(own.size()) > h)
                    continue;
                tally.clear();
                // Contact is counted per corner, so a face across a shared edge is met from both
                // ends and weighs twice as much as one touching at a point.
                for (int f : own)
                {
                    const Face& c = m.faces[size_t(f)];
                    for (int k = 0; k < Mesh::cornerCount(c); ++k)
                    {
                        IdxSpan around = m.facesOf(c[size_t(k)]);
                        for (size_t j = 0; j < around.size(); ++j)
                        {
                            const int other = idOf(m.groups[size_t(around[j])]);
                            if (other != id)
                                ++tally[other];
                        }
                    }
                }
                // Nothing else touches this group, so it stays however small it is.
                if (tally.empty())
                    continue;
                int best = tally.begin()->first;
                int64_t bestCount = tally.begin()->second;
                // The strict comparison over ascending ids lets the smallest id win a tie.
                for (const auto& tv : tally)
                    if (tv.second > bestCount)
                    {
                        best = tv.first;
                        bestCount = tv.second;
                    }
                for (int f : own)
                    m.groups[size_t(f)] = withId(m.groups[size_t(f)], best);
                // The receiving group takes over the face list, so its size is up to date when its
                // own turn comes. It is never the list being emptied, because the tally leaves out
                // the group's own id.
                std::vector<int>& into = facesOfId[best];
                into.insert(into.end(), own.begin(), own.end());
                std::vector<int>().swap(own);
                merged = true;
            }
            if (!merged)
                break;
        }
    });
}

// Splits the visible faces among up to 64 new groups. Every face goes to the group with the lowest
// score, a blend of its distance to the group's seed and a scrambled number, with cluster setting
// the balance.
int Scene::groupVisibleCover(float coverage, float cluster)
{
    if (!std::isfinite(coverage) || !std::isfinite(cluster))
        return 0;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    const int64_t first = newIdOf(t->mesh());
    // The number of groups is about one over coverage: 0.25 gives 4 and 0.3 gives 3. Below 0.015
    // the fixed value is cut to 64, which also keeps zero and negative coverage out of the
    // division.
    const double kf = coverage < 0.015f ? 66.66667 : 1.0 / double(std::min(coverage, 1.0f));
    const int k = int(std::min(std::max(std::round(kf), 1.0), 64.0));
    // Room is checked for all k ids, though some of them may end up without a face.
    if (!idsFit(first, k))
        return 0;
    return groupEdit(*this, "Group Visible", [&](Mesh& m) {
        std::vector<int> shown;
        for (size_t f = 0; f < m.faceCount(); ++f)
            if (!(m.groups[f] & kHiddenBit))
                shown.push_back(int(f));
        if (shown.empty())
            return;
        std::vector<vec3> seeds(static_cast<size_t>(k));
        // Seeds are spread evenly through the list of visible faces: 100 faces and 4 groups take
        // entries 12, 37, 62 and 87. The half offset keeps the last index inside the list.
        for (int j = 0; j < k; ++j)
            seeds[size_t(j)] = m.faceCenter(shown[size_t(std::floor((j + 0.5) * double(shown.size()) / k))]);
        vec3 lo, hi;
        m.bounds(lo, hi);
        // The floor keeps the division by the box diagonal sound for a mesh shrunk to a point.
        const float d = std::max(1e-6f, length(hi - lo));
        const float l = clamp01(cluster);
        const int64_t S = int64_t(shown.size());
#pragma omp parallel for schedule(static) if (S > 4096)
        for (int64_t s = 0; s < S; ++s)
        {
            const int f = shown[size_t(s)];
            const uint32_t mi = uint32_t(f);
            const vec3 c = m.faceCenter(f);
            int best = 0;
            float bestScore = 0;
            for (int j = 0; j < k; ++j)
            {
                // The number depends on the face and group indices alone, so the same mesh gives
                // the same groups however the threads divide the work. The unsigned arithmetic
                // wraps by definition.
                const uint32_t sv = mi * 0x9E3779B1u;
                uint32_t e = sv ^ (uint32_t(j) + (mi << 6) + (mi >> 2) + 0x9E3779B9u);
                e ^= e >> 15;
                e *= 0x85EBCA77u;
                e ^= e >> 13;
                const float r = float(e & 0xFFFFu) / 65535.0f;
                // With cluster 1 the nearest seed decides and the patches are compact; with 0 the
                // scrambled number decides and the groups are scattered.
                const float score = length(c - seeds[size_t(j)]) / d * l + r * (1 - l);
                if (j == 0 || score < bestScore)
                {
                    best = j;
                    bestScore = score;
                }
            }
            m.groups[size_t(f)] = withId(m.groups[size_t(f)], int(first) + best);
        }
    });
}

// Groups the visible faces that look towards the viewer within the angle. With additive set,
// repeated calls on one subtool keep adding to the same group. Returns the number of faces that
// changed.
int Scene::groupFront(vec3 dir, float angle, bool additive)
{
    if (!isFinite(dir) || !std::isfinite(angle) || !(length(dir) > 1e-20f))
        return 0;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    // dir runs away from the viewer, so it is turned round to give facing surfaces a positive dot
    // product.
    const vec3 toEye = -(dir / length(dir));
    const float th = cosineOf(angle);
    // The last front group is continued only on the subtool it was made on; otherwise a new id is
    // taken.
    int64_t id = additive && frontGroup > 0 && frontTool == t ? int64_t(frontGroup) : newIdOf(t->mesh());
    if (!idsFit(id, 1))
        return 0;
    const int changed = groupEdit(*this, "Group Front", [&](Mesh& m) {
        const int64_t F = int64_t(m.faceCount());
#pragma omp parallel for schedule(static) if (F > kParallelMin)
        for (int64_t f = 0; f < F; ++f)
            if (!(m.groups[size_t(f)] & kHiddenBit) && dot(m.faceNormal(int(f)), toEye) > th)
                m.groups[size_t(f)] = int(id);
    });
    // Remembered after a real change only, so a call that finds nothing leaves the earlier group
    // ready to be continued.
    if (changed)
    {
        frontGroup = int32_t(id);
        frontTool = t;
    }
    return changed;
}

// Gives every distinct colour, after rounding each channel to L steps, its own new group. A face
// takes the mean colour of its corners, and hidden faces are grouped as well.
int Scene::groupsFromPaint(float detail)
{
    if (!std::isfinite(detail))
        return 0;
    // L runs from 2 to 8: detail 0 gives 2, 0.5 gives 5 and 1 gives 8. A negative detail gives 2.
    const int L = detail < 0 ? 2 : int(std::floor(std::min(detail, 1.0f) * 6 + 0.5f)) + 2;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    const int64_t first = newIdOf(t->mesh());
    return groupEdit(*this, "Groups From MorvPaint", [&](Mesh& m) {
        const int64_t F = int64_t(m.faceCount());
        std::vector<int> keys(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
        for (int64_t f = 0; f < F; ++f)
        {
            const Face& c = m.faces[size_t(f)];
            const int n = Mesh::cornerCount(c);
            vec3 sum;
            for (int k = 0; k < n; ++k)
                sum += m.colors[size_t(c[size_t(k)])];
            sum = sum / float(n);
            int q[3];
            for (int a = 0; a < 3; ++a)
                q[a] = int(std::fmin(std::fmax(std::floor(sum[a] * float(L - 1) + 0.5f), 0.0f), float(L - 1)));
            // Each channel has two decimal digits to itself, enough for steps up to 7: steps 4, 0,
            // 2 make 40002. The largest key, 70707 at L = 8, stays inside the table of 80000
            // below.
            keys[size_t(f)] = q[0] * 10000 + q[1] * 100 + q[2];
        }
        // Ids in order of each key's first appearance.
        std::vector<int> idOfKey(size_t(10000 * L), -1);
        int distinct = 0;
        for (int key : keys)
            if (idOfKey[size_t(key)] < 0)
                idOfKey[size_t(key)] = distinct++;
        // The number of ids is known only after the colours are counted, so the check sits inside
        // the edit. Returning with the groups untouched makes groupEdit record nothing and give 0.
        if (!idsFit(first, distinct))
            return;
#pragma omp parallel for schedule(static) if (F > kParallelMin)
        for (int64_t f = 0; f < F; ++f)
            m.groups[size_t(f)] = withId(m.groups[size_t(f)], int(first) + idOfKey[size_t(keys[size_t(f)])]);
    });
}

// Sorts the faces into L bands by their mean mask value, each band with its own new id. An
// unmasked face gets the first of them.
int Scene::groupsFromMask(float detail)
{
    if (!std::isfinite(detail))
        return 0;
    // L runs from 2 to 10: detail 0.5 gives 6 and 1 gives 10. A negative detail gives 2.
    const int L = detail < 0 ? 2 : int(std::floor(std::min(detail, 1.0f) * 8 + 0.5f)) + 2;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    const int64_t first = newIdOf(t->mesh());
    if (!idsFit(first, L))
        return 0;
    return groupEdit(*this, "Groups From Masking", [&](Mesh& m) {
        const int64_t F = int64_t(m.faceCount());
#pragma omp parallel for schedule(static) if (F > kParallelMin)
        for (int64_t f = 0; f < F; ++f)
        {
            const Face& c = m.faces[size_t(f)];
            const int n = Mesh::cornerCount(c);
            float sum = 0;
            for (int k = 0; k < n; ++k)
                sum += m.mask[size_t(c[size_t(k)])];
            // Rounded to the nearest band: with L = 6 a mean of 0.25 gives 1.75, so band 1.
            const float q = std::floor(sum / float(n) * float(L - 1) + 0.5f);
            // A NaN mean counts as unmasked.
            const int step = q >= 0 ? int(std::fmin(q, float(L - 1))) : 0;
            // The band is added straight to the first id, so bands without faces leave gaps in the
            // numbering.
            m.groups[size_t(f)] = withId(m.groups[size_t(f)], int(first) + step);
        }
    });
}

// Works as a toggle. When every visible id is in morvSubIds already, those ids are taken off the
// list; otherwise the visible faces become one new group that is put on it. Returns the faces
// grouped, the negated number of ids taken off, or 0 when nothing was done.
int Scene::groupAsMorvSub()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    // The ids that show, counted once each (faces of a group mostly come in runs).
    std::vector<int> ids;
    size_t shown = 0;
    for (int w : m.groups)
    {
        if (w & kHiddenBit)
            continue;
        ++shown;
        // Hidden faces were skipped above, so the word has no flag and equals the id. Repeats
        // farther apart are removed by the sort and unique below.
        if (ids.empty() || ids.back() != w)
            ids.push_back(w);
    }
    if (shown == 0)
        return 0;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<int32_t>& list = t->morvSubIds;
    const bool marked = std::all_of(ids.begin(), ids.end(), [&](int id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    });
    if (!marked)
    {
        const int64_t id = newIdOf(m);
        if (!idsFit(id, 1))
            return 0;
        // Taken before the words and the list change, so both belong to the same step.
        snapshotTool("Group as MorvMesh Sub");
        for (int& w : m.groups)
            if (!(w & kHiddenBit))
                w = int(id);
        list.push_back(int32_t(id));
        t->facesChanged();
        return int(shown);
    }
    snapshotTool("Group as MorvMesh Sub");
    // The groups on the faces stay as they are and only the ids leave the list. The binary search
    // relies on ids having been sorted above.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](int32_t id) { return std::binary_search(ids.begin(), ids.end(), int(id)); }),
               list.end());
    return -int(ids.size());
}
