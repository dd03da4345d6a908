// The scene side of the transform gizmo: weights from the mask, previews by
// matrix or point function, cancel, and the commit as one undo step.
#include <algorithm>

#include "scene/scene.h"

namespace {

// A drag moved a point when it lies farther than this (squared) from its start.
constexpr float kMovedSquared = 1e-16f;

// Puts the saved points back when their count still matches the level; with another count the
// points stay. Normals and an existing BVH are brought in line either way.
void restoreSaved(SubTool& t, const std::vector<vec3>& saved)
{
    Mesh& m = t.mesh();
    if (saved.size() == m.positions.size())
        m.positions = saved;
    m.computeNormals();
    if (m.hasBVH())
        m.refitBVH();
    t.pointsMoved = 1;
}

void transformAll(std::vector<vec3>& points, const mat4& m)
{
    const long n = long(points.size());
#pragma omp parallel for schedule(static) if (n >= 4096)
    for (long i = 0; i < n; ++i)
        points[size_t(i)] = m.transformPoint(points[size_t(i)]);
}

}  // namespace

// Fills one weight per point, 0 for a point that stays and 1 for one that follows the drag fully.
// Returns false without a level, or when the masked part is asked for and no point is masked.
bool Scene::gizmoWeights(GizmoTarget target, std::vector<float>& weights, bool& whole)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return false;
    const Mesh& m = t->mesh();
    const bool anyMasked = std::any_of(m.mask.begin(), m.mask.end(), [](float k) { return k > 0; });
    if (target == kGizmoWhole)
        whole = true;
    else if (target == kGizmoUnmasked)
        whole = !anyMasked;
    else
    {
        whole = false;
        if (!anyMasked)
            return false;
    }
    const size_t P = m.positions.size();
    weights.resize(P, 0.0f);
    if (P == 0)
        return true;
    for (size_t i = 0; i < P; ++i)
    {
        // Points beyond the end of a short mask count as unmasked.
        float k = i < m.mask.size() ? m.mask[i] : 0.0f;
        // A mask value of 0.25 gives 0.25 for the masked target, 0.75 for the unmasked one and 1
        // when the whole subtool moves.
        weights[i] = whole ? 1.0f : target == kGizmoMasked ? k : 1.0f - k;
    }
    return true;
}

// The centre of the box around the points that weigh more than a half, or of the whole mesh when
// there are none.
vec3 Scene::gizmoPivot(GizmoTarget target)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return vec3();
    const Mesh& m = t->mesh();
    std::vector<float> weights;
    bool whole = false;
    vec3 lo, hi;
    if (gizmoWeights(target, weights, whole) && !m.positions.empty())
    {
        // During a drag the box is measured on the saved points, so the pivot holds still while
        // the preview moves the mesh.
        const bool dragging = gizmoActive && gizmoTool == t && gizmoSaved.size() == m.positions.size();
        const std::vector<vec3>& pos = dragging ? gizmoSaved : m.positions;
        lo = vec3(1e30f, 1e30f, 1e30f);
        hi = vec3(-1e30f, -1e30f, -1e30f);
        bool any = false;
        for (size_t i = 0; i < pos.size(); ++i)
        {
            if (!(weights[i] > 0.5f))
                continue;
            lo = vmin(lo, pos[i]);
            hi = vmax(hi, pos[i]);
            any = true;
        }
        // Reached when weights exist but stay at a half or below, such as a mask of 0.3 everywhere
        // with the masked target.
        if (!any)
            m.bounds(lo, hi);
    }
    else
        m.bounds(lo, hi);
    return (lo + hi) * 0.5f;
}

// Starts a drag. One still running on the same subtool is rolled back first, so its preview does
// not become the new starting point.
bool Scene::gizmoBegin(GizmoTarget target)
{
    SubTool* t = activeTool();
    if (gizmoActive && gizmoTool && gizmoTool == t && t->hasLevel())
        restoreSaved(*t, gizmoSaved);
    // The old state is cleared before the remaining checks, so a refused start leaves no drag
    // open.
    gizmoActive = 0;
    gizmoTool = nullptr;
    std::vector<vec3>().swap(gizmoSaved);
    std::vector<vec3>().swap(gizmoSavedNormals);
    std::vector<float>().swap(gizmoPointWeights);
    if (!t || !t->hasLevel())
        return false;
    bool whole = false;
    if (!gizmoWeights(target, gizmoPointWeights, whole))
        return false;
    gizmoWhole = whole ? 1 : 0;
    gizmoMapUsed = 0;
    // Each preview is worked out from these points and not from the last preview, so matrices
    // replace one another and do not add up.
    gizmoSaved = t->mesh().positions;
    // A whole-subtool drag moves rigidly or scales: its normals follow the
    // matrix instead of being measured again from the faces.
    if (whole && t->mesh().normals.size() == gizmoSaved.size())
        gizmoSavedNormals = t->mesh().normals;
    gizmoMatrix = mat4();
    gizmoActive = 1;
    gizmoTool = t;
    return true;
}

// Shows the saved points under m and keeps m for gizmoEnd. A whole-subtool drag carries its saved
// normals along; a weighted one blends the points and measures the normals from the faces.
void Scene::gizmoPreview(const mat4& m)
{
    SubTool* t = activeTool();
    if (!gizmoActive || !t || t != gizmoTool || !t->hasLevel())
        return;
    Mesh& mesh = t->mesh();
    // Saved points and weights are matched to the mesh by index, so a changed point count makes
    // the preview do nothing.
    if (gizmoSaved.size() != mesh.positions.size() || gizmoPointWeights.size() != mesh.positions.size())
        return;
    const mat4 before = gizmoMatrix;
    gizmoMatrix = m;
    const long P = long(mesh.positions.size());
    if (gizmoWhole && gizmoSavedNormals.size() == size_t(P) && mesh.normals.size() == size_t(P))
    {
        // Normals by the inverse transpose of the matrix's 3 x 3 part; as
        // they are while that part stays (a move).
        bool sameLinear = true;
        // The matrix is stored by columns, so these nine entries leave out the translation. The
        // comparison is with the previous preview, whose normals the mesh still carries; before
        // the first preview that is the identity.
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                sameLinear = sameLinear && before.m[col * 4 + row] == m.m[col * 4 + row];
        if (sameLinear)
        {
#pragma omp parallel for schedule(static) if (P >= 4096)
            for (long i = 0; i < P; ++i)
                mesh.positions[size_t(i)] = m.transformPoint(gizmoSaved[size_t(i)]);
            t->pointsMoved = 1;
            return;
        }
        // Reading the inverse with rows and columns swapped gives its transpose. Stretching x by 2
        // turns a normal along (1, 1, 0) into (0.5, 1, 0) before it is normalised, which keeps it
        // square to the stretched surface.
        const mat4 inv = m.inverse();
        float nm[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                nm[r * 3 + c] = inv.m[r * 4 + c];
#pragma omp parallel for schedule(static) if (P >= 4096)
        for (long i = 0; i < P; ++i)
        {
            mesh.positions[size_t(i)] = m.transformPoint(gizmoSaved[size_t(i)]);
            const vec3 n = gizmoSavedNormals[size_t(i)];
            const vec3 q(nm[0] * n.x + nm[1] * n.y + nm[2] * n.z, nm[3] * n.x + nm[4] * n.y + nm[5] * n.z,
                         nm[6] * n.x + nm[7] * n.y + nm[8] * n.z);
            mesh.normals[size_t(i)] = normalizeOr(q, n);
        }
        t->pointsMoved = 1;
        return;
    }
#pragma omp parallel for schedule(static) if (P >= 4096)
    for (long i = 0; i < P; ++i)
    {
        const vec3 s = gizmoSaved[size_t(i)];
        // A partly weighted point covers that share of its way: with weight 0.25 and a move of 4
        // units it goes 1 unit.
        const float w = gizmoPointWeights[size_t(i)];
        vec3& p = mesh.positions[size_t(i)];
        if (w >= 1.0f)
            p = m.transformPoint(s);
        else if (w <= 0.0f)
            p = s;
        else
            p = s + (m.transformPoint(s) - s) * w;
    }
    mesh.computeNormals();
    t->pointsMoved = 1;
}

// Like gizmoPreview, with a function of point index and saved position in place of the matrix. The
// function is called from several threads at once, and not at all for points of weight 0.
void Scene::gizmoPreviewMap(const std::function<vec3(uint64_t, vec3)>& f)
{
    SubTool* t = activeTool();
    if (!gizmoActive || !t || t != gizmoTool || !t->hasLevel() || !f)
        return;
    Mesh& mesh = t->mesh();
    if (gizmoSaved.size() != mesh.positions.size() || gizmoPointWeights.size() != mesh.positions.size())
        return;
    // Stays set until the next gizmoBegin, so gizmoEnd commits the points themselves, as no matrix
    // describes them.
    gizmoMapUsed = 1;
    const long P = long(mesh.positions.size());
#pragma omp parallel for schedule(static)
    for (long i = 0; i < P; ++i)
    {
        const vec3 s = gizmoSaved[size_t(i)];
        const float w = gizmoPointWeights[size_t(i)];
        mesh.positions[size_t(i)] = w > 0 ? s + (f(uint64_t(i), s) - s) * std::min(w, 1.0f) : s;
    }
    mesh.computeNormals();
    t->pointsMoved = 1;
}

void Scene::gizmoCancel()
{
    // The previewed subtool, even when another one is active by now.
    SubTool* t = gizmoTool;
    // The pointer is looked up in the subtool list before it is followed, since the subtool may
    // have been removed during the drag.
    if (gizmoActive && t && indexOfTool(t) >= 0 && t->hasLevel())
        restoreSaved(*t, gizmoSaved);
    gizmoActive = 0;
    gizmoMatrix = mat4();
    gizmoTool = nullptr;
    std::vector<vec3>().swap(gizmoSaved);
    std::vector<vec3>().swap(gizmoSavedNormals);
    std::vector<float>().swap(gizmoPointWeights);
}

// Commits the drag as one undo step and returns how many weighted points moved. A drag that no
// longer fits the active subtool is cancelled and gives 0.
int Scene::gizmoEnd(const char* label)
{
    SubTool* t = activeTool();
    if (!gizmoActive || !t || t != gizmoTool || !t->hasLevel() ||
        gizmoSaved.size() != t->mesh().positions.size() ||
        gizmoPointWeights.size() != t->mesh().positions.size())
    {
        gizmoCancel();
        return 0;
    }
    Mesh& m = t->mesh();
    int n = 0;
    // Counted while the mesh still shows the preview; after the points are put back every distance
    // would be zero.
    for (size_t i = 0; i < m.positions.size(); ++i)
        if (gizmoPointWeights[i] > 0 && length2(m.positions[i] - gizmoSaved[i]) > kMovedSquared)
            ++n;

    if (gizmoWhole && !gizmoMapUsed)
    {
        // The preview is taken off first because transform applies the matrix again, to every
        // level and with its own undo step. Left in place, the drag would count twice on this
        // level.
        m.positions = gizmoSaved;
        gizmoActive = 0;
        if (n > 0)
            transform(gizmoMatrix, label);
        else
        {
            m.computeNormals();
            t->pointsMoved = 1;
        }
    }
    else
    {
        // The dragged points are set aside and the saved ones put back, so the undo step is taken
        // from the state before the drag. The dragged points return after it is pushed.
        std::vector<vec3> moved = m.positions;
        m.positions = gizmoSaved;
        gizmoActive = 0;
        if (n > 0)
        {
            pushSparse(sparseAll(label));
            m.positions = std::move(moved);
        }
        m.computeNormals();
        m.buildBVH();
        t->pointsMoved = 1;
    }
    gizmoTool = nullptr;
    std::vector<vec3>().swap(gizmoSaved);
    std::vector<vec3>().swap(gizmoSavedNormals);
    std::vector<float>().swap(gizmoPointWeights);
    return n;
}

// Moves every level by the same matrix under one snapshot, so the levels keep fitting each other.
void Scene::transform(const mat4& m, const char* label)
{
    SubTool* t = activeTool();
    if (!t)
        return;
    snapshotTool(label);
    for (Mesh& level : t->levels)
    {
        transformAll(level.positions, m);
        level.computeNormals();
        if (level.hasBVH())
            level.refitBVH();
    }
    // The points kept for level syncing take the matrix too, so they stay in the same space as the
    // levels.
    for (SubTool::LevelSync& sync : t->levelSync)
        transformAll(sync.positions, m);
    t->markAllChanged();
}
