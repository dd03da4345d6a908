// Undo steps: the makers, the push sequence, trimming, and applying a step by
// exchanging its content with the scene's.
#include <algorithm>
#include <utility>

#include "scene/scene.h"

namespace {

// Estimates the memory of one mesh from its counts alone, so arrays that are stored empty are
// still charged. A mesh of 1000 points and 500 faces counts as 56000 + 20000 = 76000 bytes.
uint64_t meshBytes(const Mesh& m)
{
    return 56ull * m.vertexCount() + 40ull * m.faceCount();
}

// Adds up the levels, sculpt layers and recording base of one subtool. A null pointer counts as 0,
// so callers can pass an unset toolCopy or an empty list slot without checking.
uint64_t toolBytes(const SubTool* t)
{
    uint64_t n = 0;
    if (!t)
        return n;
    for (const Mesh& m : t->levels)
        n += meshBytes(m);
    // Sculpt layers and the recording base.
    for (const SculptLayer& L : t->layers)
        n += 12ull * (L.shapeDeltas.size() + L.colorDeltas.size() + L.mddFrames.size()) + 4ull * L.maskDeltas.size();
    n += 12ull * (t->recBasePositions.size() + t->recBaseColors.size()) + 4ull * t->recBaseMask.size();
    return n;
}

// True only for an index inside the list whose slot also holds a subtool, since slots may be null.
// The negative test comes first because the cast to size_t would turn -1 into a huge value.
bool toolIndexValid(const Scene& s, int32_t tool)
{
    return tool >= 0 && size_t(tool) < s.tools.size() && s.tools[size_t(tool)];
}

// Exchanges the held points' position, colour and mask with the mesh's.
// Entries beyond the point count are skipped; colour and mask arrays stored
// empty (or shorter than the point list) are not indexed past their end.
// Returns the points that were exchanged in `restored`.
void exchangePoints(Mesh& m, UndoStep& s, std::vector<int>& restored)
{
    restored.clear();
    const size_t V = m.vertexCount();
    // Only entries with both an index and a position are exchanged. Since this is a swap, running
    // the same step again restores the earlier state, provided each point is listed once: a
    // repeated point would not return to its first value.
    const size_t n = std::min(s.points.size(), s.positions.size());
    const bool meshColors = m.colors.size() == V;
    const bool meshMask = m.mask.size() == V;
    // Colours and mask take part only when the mesh holds one entry per point; otherwise the count
    // is 0 and the step's own values stay untouched.
    const size_t nc = meshColors ? std::min(n, s.colors.size()) : 0;
    const size_t nm = meshMask ? std::min(n, s.mask.size()) : 0;
    restored.reserve(n);
    for (size_t j = 0; j < n; ++j)
    {
        size_t i = size_t(s.points[j]);
        // A negative index also ends here, because the cast to size_t makes it larger than any
        // point count.
        if (i >= V)
            continue;
        std::swap(m.positions[i], s.positions[j]);
        if (j < nc)
            std::swap(m.colors[i], s.colors[j]);
        if (j < nm)
            std::swap(m.mask[i], s.mask[j]);
        restored.push_back(int(i));
    }
}

}  // namespace

// The size that trimUndo weighs against the byte budget. It is computed from what the step holds
// right now, so it changes as swapping parks content in the step or hands it back.
uint64_t UndoStep::bytes() const
{
    uint64_t n = 32ull * points.size() + 4ull * faceWords.size() + 24ull * replacedFaces.size() +
                 32ull * addedPositions.size() + 20ull * addedFaces.size() + 12ull * addedMorph.size();
    n += toolBytes(toolCopy.get());
    for (const Mesh& m : levelMeshes)
        n += meshBytes(m);
    for (const auto& t : toolList)
        n += toolBytes(t.get());
    return n;
}

// Drops the oldest steps, at the front, until both the step count and the byte total fit. The
// newest step stays even when it alone exceeds the byte budget: with three steps and a huge last
// one, drop stops at 2.
void Scene::trimUndo()
{
    if (undoStack.empty())
        return;
    uint64_t sum = 0;
    for (const auto& s : undoStack)
        sum += s->bytes();
    size_t drop = 0;
    while (undoStack.size() - drop > 1 && (undoStack.size() - drop > kUndoMaxSteps || sum > kUndoMaxBytes))
    {
        // bytes() gives the same value here as in the summing loop, since no step changes in
        // between, so the unsigned sum cannot wrap below zero.
        sum -= undoStack[drop]->bytes();
        ++drop;
    }
    // One erase for the whole run moves the surviving pointers once instead of once per dropped
    // step.
    if (drop)
        undoStack.erase(undoStack.begin(), undoStack.begin() + std::ptrdiff_t(drop));
}

// The step must not be null. It receives a fresh serial, by which undo() later recognises the clip
// step. Redo steps are dropped because they hold content to exchange with a state that the new
// edit has replaced.
void Scene::pushStep(UndoPtr step)
{
    step->serial = ++undoSerial;
    undoStack.push_back(std::move(step));
    redoStack.clear();
    modified = 1;
    trimUndo();
}

// Accepts null as "nothing to record": no step is pushed and the redo stack survives.
void Scene::pushSparse(UndoPtr step)
{
    if (step)
        pushStep(std::move(step));
}

// Records a full copy of the active subtool, so it has to run before the edit. swapStep later
// exchanges this copy with the subtool at the same index. Without an active subtool nothing is
// pushed.
void Scene::snapshotTool(const char* label)
{
    groomUnlight();  // highlight colours never reach a step
    SubTool* t = activeTool();
    if (!t)
        return;
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = label;
    step->toolCopy = std::make_unique<SubTool>(*t);
    pushStep(std::move(step));
}

// Copies every subtool along with the active index, for edits that change the list itself. Call it
// before the edit, as the copies are the state that undo brings back.
void Scene::snapshotList(const char* label)
{
    groomUnlight();  // highlight colours never reach a step
    auto step = std::make_unique<UndoStep>();
    step->tool = -1;
    step->isList = 1;
    step->label = label;
    step->listActive = active;
    step->toolList.reserve(tools.size());
    // Null slots are copied as null, so the positions in the copy still match the list and the
    // saved active index keeps its meaning.
    for (const auto& t : tools)
        step->toolList.push_back(t ? std::make_unique<SubTool>(*t) : nullptr);
    pushStep(std::move(step));
}

// Builds, without pushing, a step that holds every point of the active level. The result is never
// null; without a subtool or level it carries only its index and label.
UndoPtr Scene::sparseAll(const char* label)
{
    groomUnlight();  // highlight colours never reach a step
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = label;
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return step;
    const Mesh& m = t->mesh();
    step->level = t->level;
    step->points.resize(m.vertexCount());
    // The identity mapping: entry j stands for point j, which lets whole arrays be copied below
    // and still be read by exchangePoints as a sparse list.
    for (size_t i = 0; i < step->points.size(); ++i)
        step->points[i] = int32_t(i);
    step->positions = m.positions;
    step->colors = m.colors;
    step->mask = m.mask;
    return step;
}

void Scene::pushUndoAll(const char* label)
{
    pushSparse(sparseAll(label));
}

// Saves the group word of every face on the active level. It has to be taken before the groups are
// edited, and the caller pushes it afterwards.
UndoPtr Scene::faceStep(const char* label)
{
    groomUnlight();  // highlight colours never reach a step
    auto step = std::make_unique<UndoStep>();
    step->isFaces = 1;
    step->tool = active;
    step->label = label;
    SubTool* t = activeTool();
    if (t && t->hasLevel())
    {
        step->level = t->level;
        step->faceWords = t->mesh().groups;
    }
    return step;
}

// Opens a step for an edit that may add points and faces. The counts noted here are those before
// the edit; pushLiveCompleted and swapLive use them to tell old elements from added ones.
UndoPtr Scene::liveStep(const char* label)
{
    groomUnlight();  // highlight colours never reach a step
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = label;
    step->isLive = 1;
    SubTool* t = activeTool();
    if (t && t->hasLevel())
    {
        step->level = t->level;
        step->pointCount = t->mesh().vertexCount();
        step->faceCount = t->mesh().faceCount();
    }
    return step;
}

// Closes a step opened by liveStep once the edit is done. It takes the replaced face indices and
// their former group words, filters the point list, and pushes the step only if something changed.
void Scene::pushLiveCompleted(UndoPtr step, const std::vector<int32_t>& replaced, const std::vector<int32_t>& groups)
{
    if (!step || !toolIndexValid(*this, step->tool))
        return;
    step->replacedFaces = replaced;
    step->replacedWords = groups;

    // Keep only the entries of points that existed when the step was opened.
    UndoStep& s = *step;
    size_t kept = 0;
    for (size_t j = 0; j < s.points.size(); ++j)
    {
        // Points added by the edit have no earlier state to restore; swapLive removes them by
        // count instead. With pointCount 100, the list {3, 900, 5} shrinks to {3, 5}.
        if (s.points[j] < 0 || uint64_t(s.points[j]) >= s.pointCount)
            continue;
        // Compacting in place works because kept never runs ahead of j, so no entry is overwritten
        // before it has been read.
        s.points[kept] = s.points[j];
        if (j < s.positions.size())
            s.positions[kept] = s.positions[j];
        if (j < s.colors.size())
            s.colors[kept] = s.colors[j];
        if (j < s.mask.size())
            s.mask[kept] = s.mask[j];
        ++kept;
    }
    s.points.resize(kept);
    s.positions.resize(std::min(s.positions.size(), kept));
    s.colors.resize(std::min(s.colors.size(), kept));
    s.mask.resize(std::min(s.mask.size(), kept));

    SubTool& t = *tools[size_t(s.tool)];
    // If the level no longer exists the counts are treated as different, so the step is not
    // discarded as empty.
    bool sameCounts = t.hasLevel() && size_t(s.level) < t.levels.size() &&
                      t.levels[size_t(s.level)].vertexCount() == s.pointCount &&
                      t.levels[size_t(s.level)].faceCount() == s.faceCount;
    // Returning before the push also keeps the redo stack, which pushStep would clear.
    if (s.points.empty() && s.replacedFaces.empty() && sameCounts)
        return;
    pushSparse(std::move(step));
}

namespace {

// Returns false when the step's range is invalid and nothing changed.
bool swapLevels(SubTool& t, UndoStep& s)
{
    t.fixLevelLists();
    const int32_t count = int32_t(t.levels.size());
    if (s.levelMeshes.empty())
    {
        // firstLevel must lie strictly inside the list, so that at least one level remains
        // whichever side is removed; the t.mesh() call below needs one.
        if (s.firstLevel <= 0 || s.firstLevel >= count)
            return false;
        // With five levels and firstLevel 2, levelsBelow takes out levels 0 and 1, leaving three;
        // otherwise levels 2 to 4 go and two remain.
        int32_t lo = s.levelsBelow ? 0 : s.firstLevel;
        int32_t hi = s.levelsBelow ? s.firstLevel : count;
        for (int32_t k = lo; k < hi; ++k)
        {
            s.levelMeshes.push_back(std::move(t.levels[size_t(k)]));
            s.levelDetail.push_back(std::move(t.levelSync[size_t(k)]));
            s.levelFlags.push_back(t.levelSmooth[size_t(k)]);
        }
        t.levels.erase(t.levels.begin() + lo, t.levels.begin() + hi);
        t.levelSync.erase(t.levelSync.begin() + lo, t.levelSync.begin() + hi);
        t.levelSmooth.erase(t.levelSmooth.begin() + lo, t.levelSmooth.begin() + hi);
        // Face versions follow their levels out; entries past the list's end
        // are implicitly 0.
        if (size_t(lo) < t.faceVersions.size())
            t.faceVersions.erase(t.faceVersions.begin() + lo,
                                 t.faceVersions.begin() + std::min<ptrdiff_t>(hi, ptrdiff_t(t.faceVersions.size())));
    }
    else
    {
        const size_t n = s.levelMeshes.size();
        // Pads the side lists to one entry per mesh, with 1 as the default flag, so the three
        // lists in the subtool grow by the same amount.
        s.levelDetail.resize(n);
        s.levelFlags.resize(n, 1);
        auto mv = [](auto& v) { return std::make_move_iterator(v.begin()); };
        auto me = [](auto& v) { return std::make_move_iterator(v.end()); };
        if (s.levelsBelow)
        {
            t.levels.insert(t.levels.begin(), mv(s.levelMeshes), me(s.levelMeshes));
            t.levelSync.insert(t.levelSync.begin(), mv(s.levelDetail), me(s.levelDetail));
            t.levelSmooth.insert(t.levelSmooth.begin(), s.levelFlags.begin(), s.levelFlags.end());
            // Put-back levels carry no face version: 0, the oldest.
            if (!t.faceVersions.empty())
                t.faceVersions.insert(t.faceVersions.begin(), n, 0u);
        }
        else
        {
            // Levels appended at the end need no entry in faceVersions, since missing entries
            // already read as 0.
            t.levels.insert(t.levels.end(), mv(s.levelMeshes), me(s.levelMeshes));
            t.levelSync.insert(t.levelSync.end(), mv(s.levelDetail), me(s.levelDetail));
            t.levelSmooth.insert(t.levelSmooth.end(), s.levelFlags.begin(), s.levelFlags.end());
        }
        // The meshes have been moved from but still occupy their slots. Clearing them is what
        // makes the next call choose the take-out branch.
        s.levelMeshes.clear();
        s.levelDetail.clear();
        s.levelFlags.clear();
    }
    std::swap(t.level, s.otherLevel);
    // The exchanged level may point past a shortened list: level 4 with two levels left becomes 1.
    t.level = std::max(0, std::min(t.level, int32_t(t.levels.size()) - 1));
    Mesh& m = t.mesh();
    if (!m.adjacencyCurrent() || m.vertexCount() == 0 || !m.hasBVH())
        m.topologyChanged();
    t.markAllChanged();
    return true;
}

// Exchanges an edit that changed point and face counts. The step's counts describe the other
// state: a larger mesh has its tail parked in the step, a smaller one gets it back. With 120
// points and pointCount 100, the last 20 are parked and pointCount becomes 120 for the way back.
// The caller has already checked the level index.
void swapLive(SubTool& t, UndoStep& s)
{
    Mesh& m = t.levels[size_t(s.level)];
    const size_t V = m.vertexCount();
    const size_t F = m.faceCount();

    for (size_t j = 0; j < s.replacedFaces.size(); ++j)
    {
        size_t f = size_t(s.replacedFaces[j]);
        if (f >= F)
            continue;
        if (j < s.replacedCorners.size())
            std::swap(m.faces[f], s.replacedCorners[j]);
        if (j < s.replacedWords.size() && f < m.groups.size())
            std::swap(m.groups[f], s.replacedWords[j]);
    }

    const size_t pc = size_t(s.pointCount);
    if (pc < V)
    {
        // Undoing a refinement: park the points it added.
        s.addedPositions.assign(m.positions.begin() + std::ptrdiff_t(pc), m.positions.end());
        m.positions.resize(pc);
        // Each optional array is cut only if it had one entry per point before the cut. V is the
        // old count, so the test still holds after positions has shrunk.
        if (m.colors.size() == V)
        {
            s.addedColors.assign(m.colors.begin() + std::ptrdiff_t(pc), m.colors.end());
            m.colors.resize(pc);
        }
        if (m.mask.size() == V)
        {
            s.addedMask.assign(m.mask.begin() + std::ptrdiff_t(pc), m.mask.end());
            m.mask.resize(pc);
        }
        if (m.light.size() == V)
        {
            s.addedLight.assign(m.light.begin() + std::ptrdiff_t(pc), m.light.end());
            m.light.resize(pc);
        }
        if (m.normals.size() > pc)
            m.normals.resize(pc);
        // A morph target of this level kept one position per point.
        if (t.morphLevel == s.level && t.morphTarget.size() == V)
        {
            s.addedMorph.assign(t.morphTarget.begin() + std::ptrdiff_t(pc), t.morphTarget.end());
            t.morphTarget.resize(pc);
        }
    }
    else if (V < pc)
    {
        // Redoing it: bring the parked points back.
        const bool hadLight = m.light.size() == V;
        const size_t added = s.addedPositions.size();
        m.positions.insert(m.positions.end(), s.addedPositions.begin(), s.addedPositions.end());
        // Parked colours return only if their number matches the added points; a partial insert
        // would leave the array out of step with the positions.
        if (m.colors.size() == V && s.addedColors.size() == added)
            m.colors.insert(m.colors.end(), s.addedColors.begin(), s.addedColors.end());
        if (m.mask.size() == V && s.addedMask.size() == added)
            m.mask.insert(m.mask.end(), s.addedMask.begin(), s.addedMask.end());
        if (hadLight)
        {
            if (s.addedLight.size() == added)
                m.light.insert(m.light.end(), s.addedLight.begin(), s.addedLight.end());
            else
                m.light.resize(m.positions.size(), 1.0f);
        }
        if (t.morphLevel == s.level && t.morphTarget.size() == V && s.addedMorph.size() == added)
            t.morphTarget.insert(t.morphTarget.end(), s.addedMorph.begin(), s.addedMorph.end());
        // Swapping with an empty temporary releases the memory, which clear() need not do. The
        // points live in the mesh again.
        std::vector<vec3>().swap(s.addedMorph);
        std::vector<vec3>().swap(s.addedPositions);
        std::vector<vec3>().swap(s.addedColors);
        std::vector<float>().swap(s.addedMask);
        std::vector<float>().swap(s.addedLight);
    }

    const size_t fc = size_t(s.faceCount);
    if (fc < F)
    {
        s.addedFaces.assign(m.faces.begin() + std::ptrdiff_t(fc), m.faces.end());
        m.faces.resize(fc);
        if (m.groups.size() > fc)
        {
            s.addedWords.assign(m.groups.begin() + std::ptrdiff_t(std::min(fc, m.groups.size())), m.groups.end());
            m.groups.resize(fc);
        }
    }
    else if (F < fc)
    {
        // Words are appended only if the groups matched the faces one to one; otherwise the new
        // words would land on the wrong faces.
        const bool wordsMatched = m.groups.size() == F;
        m.faces.insert(m.faces.end(), s.addedFaces.begin(), s.addedFaces.end());
        if (wordsMatched && s.addedWords.size() == s.addedFaces.size())
            m.groups.insert(m.groups.end(), s.addedWords.begin(), s.addedWords.end());
        std::vector<Face>().swap(s.addedFaces);
        std::vector<int32_t>().swap(s.addedWords);
    }

    // Stores the counts from before this exchange, which tells the next call to go the other way.
    s.pointCount = V;
    s.faceCount = F;

    std::vector<int> restored;
    // Runs after the resizing, because exchangePoints compares the colour and mask sizes with the
    // current point count. The listed points lie below the smaller count, so they exist in both
    // states.
    exchangePoints(m, s, restored);
    m.topologyChanged();
    t.markAllChanged();
}

}  // namespace

// Applies a step in either direction by exchanging its content with the scene's; afterwards the
// step holds the state just left. The kinds are tested in order, and list steps come first because
// they have no single subtool to validate.
void Scene::swapStep(UndoStep& step)
{
    groomReach = {};  // the strands may move under the kept boxes
    if (step.isList)
    {
        // For a negative listAt this cast gives a meaningless large number, but only the branches
        // for listAt of 0 or more read it.
        const size_t at = size_t(step.listAt);
        if (step.listAt < 0)
        {
            std::swap(tools, step.toolList);
        }
        else if (step.toolList.empty())
        {
            if (at >= tools.size())
                return;
            step.toolList.push_back(std::move(tools[at]));
            tools.erase(tools.begin() + std::ptrdiff_t(at));
        }
        else
        {
            tools.insert(tools.begin() + std::ptrdiff_t(std::min(at, tools.size())), std::move(step.toolList[0]));
            step.toolList.clear();
        }
        std::swap(active, step.listActive);
        for (auto& t : tools)
            if (t)
                t->markAllChanged();
        // The swapped-out subtools now live in the step only.
        dropLostTools();
        return;
    }
    if (!toolIndexValid(*this, step.tool))
        return;
    SubTool& t = *tools[size_t(step.tool)];

    if (step.toolCopy)
    {
        // Exchange contents; the listed object keeps its identity.
        std::swap(t, *step.toolCopy);
        t.markAllChanged();
        active = step.tool;
        return;
    }
    // Handled before the step.level check below, because level steps carry their own range, which
    // swapLevels validates.
    if (step.isLevels)
    {
        if (swapLevels(t, step))
            active = step.tool;
        return;
    }
    if (step.level < 0 || size_t(step.level) >= t.levels.size())
        return;
    Mesh& m = t.levels[size_t(step.level)];

    if (step.isFaces)
    {
        // Groups are exchanged only when the sizes agree, so the words cannot end up on a mesh
        // with another face count.
        if (step.faceWords.size() == m.groups.size())
            std::swap(m.groups, step.faceWords);
        t.markAllChanged();
        t.live.builtSmooth = -1;
        t.micro.builtKind = -1;
        t.faceVersions.resize(t.levels.size(), 0);
        // Undo also takes a new, higher serial rather than the old version, so a consumer
        // comparing versions sees a change in both directions. The resize above makes sure that
        // the entry exists.
        t.faceVersions[size_t(step.level)] = ++t.faceSerial;
        active = step.tool;
        return;
    }
    if (step.isLive)
    {
        swapLive(t, step);
        active = step.tool;
        return;
    }

    // Sparse points, with or without the noise layer.
    static thread_local std::vector<int> restored;
    exchangePoints(m, step, restored);
    if (step.isNoise)
        std::swap(t.noise, step.noise);
    // The faces are unchanged here, so only the moved points are reported instead of a topology
    // change.
    m.pointsMoved(restored);
    t.pointsMoved = 1;
    t.attrsChanged = 1;
    ++t.changeCount;  // consumers rebuilt from the subtool (array, scatter, fibers) must follow
    active = step.tool;
}

namespace {

// Undo or redo with no step left to apply: true when bringing a flat
// subtool back was all there was to do.
bool backOnly(Scene& s, bool back)
{
    if (back)
        s.status = "The subtool is back in its own shape";
    return back;
}

}  // namespace

// Takes the newest step, applies it and hands the same object to the redo stack, where it now
// holds the undone state. The clean-up calls come first because the step must meet the content it
// was recorded against, free of previews, highlights or flattening.
bool Scene::undo()
{
    // A run never steps a swapped-in copy: it would change the model with no
    // step to take it back.
    dynStop();
    groomUnlight();
    // An open gizmo preview is not part of the document: put it back first.
    gizmoCancel();
    // Steps are taken on a subtool's own shape: a flat one comes back first.
    const bool back = uvMorphBack();
    if (undoStack.empty())
        return backOnly(*this, back);
    UndoPtr step = std::move(undoStack.back());
    undoStack.pop_back();
    swapStep(*step);
    // A clip that is taken back leaves nothing for Unclip to take back.
    if (step->serial == clipStep)
        clipOffsets.clear();
    status = "Undo: " + step->label;
    // Pushed directly rather than through pushStep, which would clear the redo stack and give the
    // step a new serial.
    redoStack.push_back(std::move(step));
    modified = 1;
    if (rigBound)
        morvRigApply();
    return true;
}

// The mirror of undo(): the same clean-up, then the step returns to the undo stack with its serial
// intact, so a later undo can still match it against clipStep.
bool Scene::redo()
{
    dynStop();
    groomUnlight();
    gizmoCancel();
    const bool back = uvMorphBack();
    if (redoStack.empty())
        return backOnly(*this, back);
    UndoPtr step = std::move(redoStack.back());
    redoStack.pop_back();
    swapStep(*step);
    status = "Redo: " + step->label;
    undoStack.push_back(std::move(step));
    modified = 1;
    if (rigBound)
        morvRigApply();
    return true;
}
