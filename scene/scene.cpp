/*
 * Keeps the subtool list and the scene state that points into it in step. Construction and
 * replacing the document both go through reset, which ends the pointing states before it destroys
 * the subtools. Code that destroys subtools in other ways calls dropLostTools afterwards, and both
 * routes share forgetTools. The raw pointers held by the rig and the groom stroke are followed
 * here only once indexOfTool has found them in the list.
 */
#include "scene/scene.h"

#include <utility>

#include "core/prim.h"
#include "scene/project.h"

Scene::Hook Scene::rigApplyHook = nullptr;

Scene::Scene()
{
    reset(prim::sphere(1.0f, 48));
}

Scene::~Scene() = default;

void Scene::reset(Mesh m)
{
    // Every subtool goes: end the states that point at them first, so no
    // member can name a later subtool that reuses an address.
    forgetTools(true);

    tools.clear();
    // undoSerial runs on, so a serial remembered from the old document cannot equal that of a
    // later step.
    undoStack.clear();
    redoStack.clear();
    curves.clear();
    lastStroke.reset();
    lastStrokeUndo = 0;

    auto t = std::make_unique<SubTool>();
    // The name is copied before the next line moves the mesh away.
    t->name = m.name;
    t->setMesh(std::move(m));
    tools.push_back(std::move(t));
    active = 0;
    projectPath.clear();
    modified = 0;
}

int64_t Scene::totalFaces() const
{
    int64_t n = 0;
    for (const auto& t : tools)
        if (t && t->hasLevel())
            n += int64_t(t->mesh().faceCount());
    return n;
}

std::string Scene::refusalOf(const std::function<bool()>& op, const std::string& refusal)
{
    std::string before = std::move(status);
    // A moved-from string has an unspecified value, so it is emptied before op can write to it.
    status.clear();
    const bool done = op();
    std::string failure = std::move(status);
    status = std::move(before);
    if (done)
        return std::string();
    return failure.empty() ? refusal : failure;
}

// Each value is xored in and the hash multiplied, so order counts as well as content. Differing
// stamps prove a change, while equal ones only make it very unlikely.
uint64_t Scene::changeStamp() const
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(tools.size());
    mix(uint64_t(uint32_t(active)));
    mix(undoSerial);
    mix(undoStack.size());
    mix(redoStack.size());
    mix(modified);
    for (const auto& t : tools) {
        // The address goes in ahead of the null test, so an empty slot counts too, and swapping
        // two subtools with equal counters still alters the stamp.
        mix(uint64_t(reinterpret_cast<uintptr_t>(t.get())));
        if (!t) continue;
        mix(uint64_t(uint32_t(t->changeCount)));
        mix(t->visible);
    }
    return h;
}

SubTool* Scene::activeTool()
{
    if (active < 0 || size_t(active) >= tools.size())
        return nullptr;
    return tools[size_t(active)].get();
}

const SubTool* Scene::activeTool() const
{
    if (active < 0 || size_t(active) >= tools.size())
        return nullptr;
    return tools[size_t(active)].get();
}

// Compares addresses without following t, so a pointer to a subtool already destroyed may be
// looked up.
int Scene::indexOfTool(const SubTool* t) const
{
    if (!t)
        return -1;
    for (size_t i = 0; i < tools.size(); ++i)
        if (tools[i].get() == t)
            return int(i);
    return -1;
}

// Swapping with empty vectors gives their memory back, which clear() need not do. The posed mesh
// keeps its present shape.
void Scene::endRig()
{
    rigBound = 0;
    rigFigure = nullptr;
    rigMesh = nullptr;
    std::vector<vec3>().swap(rigRest);
    std::vector<MorvBall>().swap(rigBalls);
    std::vector<int32_t>().swap(rigLinks);
    std::vector<float>().swap(rigWeights);
    std::vector<vec3>().swap(rigPosed);
    std::vector<MorvBall>().swap(rigPosedBalls);
}

void Scene::dropLostTools()
{
    forgetTools(false);
}

void Scene::forgetTools(bool all)
{
    // A null pointer is not lost, so states that are not in use are skipped.
    auto lost = [&](const SubTool* t) { return t && (all || indexOfTool(t) < 0); };

    if (lost(gizmoTool))
    {
        gizmoActive = 0;
        gizmoWhole = 0;
        gizmoMapUsed = 0;
        std::vector<vec3>().swap(gizmoSaved);
        std::vector<vec3>().swap(gizmoSavedNormals);
        std::vector<float>().swap(gizmoPointWeights);
        gizmoMatrix = mat4();
        gizmoTool = nullptr;
    }
    if (lost(maskAdjustTool))
    {
        maskAdjustTool = nullptr;
        maskAdjustLevel = -1;
        std::vector<float>().swap(maskAdjustBase);
        std::vector<float>().swap(maskAdjustLast);
    }
    if (lost(frontTool))
    {
        frontTool = nullptr;
        frontGroup = 0;
    }
    if (lost(rigFigure) || lost(rigMesh))
        endRig();
    if (lost(groomTool))
    {
        groomTool = nullptr;
        std::vector<uint8_t>().swap(groomLit);
        std::vector<vec3>().swap(groomSaved);
    }
    if (lost(groomReach.tool))
        groomReach = {};
    if (lost(uvMorphTool))
    {
        uvMorphTool = nullptr;
        uvMorphSaved.reset();
    }
    // A lost simulated subtool makes the next step start afresh (a running
    // frame loop stops and says so); a lost other one is skipped.
    if (lost(dynToolRef))
    {
        dynReady = 0;
        dynToolRef = nullptr;
    }
    // Entries are nulled, not erased, so the others keep their positions.
    for (const SubTool*& other : dynOtherRefs)
        if (lost(other))
            other = nullptr;
}

void Scene::groomUnlight()
{
    SubTool* t = groomTool;
    if (t && indexOfTool(t) >= 0 && !t->levels.empty() && t->hasLevel())
    {
        const GroomSub& g = t->groom;
        Mesh& m = t->mesh();
        const bool fits = project::groomFits(g.rings, g.sides, g.tip, g.strands, m.vertexCount());
        // Points per strand, stored strand after strand: 5 rings of 6 sides and a tip of 1 make
        // 31, so strand 2 owns points 62 to 92.
        const size_t q = fits ? size_t(g.rings) * size_t(g.sides) + size_t(g.tip) : 0;
        if (fits && m.colors.size() == m.vertexCount() && groomSaved.size() == m.colors.size() &&
            groomLit.size() == g.strands)
        {
            bool any = false;
            for (size_t s = 0; s < groomLit.size(); ++s)
            {
                if (!groomLit[s])
                    continue;
                for (size_t k = s * q; k < (s + 1) * q; ++k)
                    m.colors[k] = groomSaved[k];
                any = true;
            }
            if (any)
            {
                // Colours only: kept strand boxes stay as current as they were.
                const bool kept = groomReach.tool == t && groomReach.changeCount == t->changeCount;
                // kept must be worked out before this call, because the recorded count may no
                // longer match after it.
                t->markAllChanged();
                if (kept)
                    groomReach.changeCount = t->changeCount;
            }
        }
    }
    // Runs even when no colour could be put back, so stale colours are never applied to a changed
    // layout later.
    std::vector<uint8_t>().swap(groomLit);
    std::vector<vec3>().swap(groomSaved);
    groomTool = nullptr;
}

void Scene::morvRigApply()
{
    if (!rigBound)
        return;
    // The list lookups come first, as the later terms follow both pointers. Equal ball counts also
    // keep the parent loop below in range.
    bool match = indexOfTool(rigFigure) >= 0 && indexOfTool(rigMesh) >= 0 && rigFigure->ballFigure.isFigure &&
                 rigFigure->ballFigure.balls.size() == rigBalls.size() && rigMesh->hasLevel() &&
                 rigMesh->mesh().vertexCount() == rigRest.size();
    if (!match)
    {
        endRig();
        status = "The mesh is unbound: the figure or the mesh is not what was bound any more";
        return;
    }
    for (size_t i = 0; i < rigBalls.size(); ++i)
        if (rigFigure->ballFigure.balls[i].parent != rigBalls[i].parent)
        {
            endRig();
            status = "The mesh is unbound: the figure's links changed";
            return;
        }
    if (rigApplyHook)
        rigApplyHook(*this);
}
