// What shows of the active level: show all, invert, hide by mask, group or
// outline, grow and shrink, outer ring, delete hidden; the face-word undo
// step every visibility and polygroup edit records.
#include "scene/visibility.h"

#include <algorithm>
#include <atomic>

#include "scene/mask_common.h"
#include "scene/point_union.h"
#include "scene/scene.h"

using namespace masks;

namespace masks {

void commitFaces(Scene& s, SubTool& t, UndoPtr step)
{
    s.pushSparse(std::move(step));
    t.facesChanged();
}

std::unique_ptr<SubTool> takeLevels(SubTool& t)
{
    t.live.clear();
    t.micro.clear();
    std::vector<Mesh> levels;
    std::vector<SubTool::LevelSync> sync;
    levels.swap(t.levels);
    sync.swap(t.levelSync);
    std::unique_ptr<SubTool> copy;
    try
    {
        copy = std::make_unique<SubTool>(t);
    }
    catch (...)
    {
        levels.swap(t.levels);
        sync.swap(t.levelSync);
        throw;
    }
    copy->levels = std::move(levels);
    copy->levelSync = std::move(sync);
    return copy;
}

void pushListTaking(Scene& s, SubTool& t, const char* label, SubTool* gone)
{
    auto step = std::make_unique<UndoStep>();
    step->tool = -1;
    step->isList = 1;
    step->label = label;
    step->listActive = s.active;
    step->toolList.reserve(s.tools.size());
    for (const auto& other : s.tools)
        step->toolList.push_back(other.get() == &t || (gone && other.get() == gone) ? nullptr
                                 : other                                         ? std::make_unique<SubTool>(*other)
                                                                                 : nullptr);
    // Last, so a failed copy above leaves t and the list whole.
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (s.tools[i].get() == &t)
            step->toolList[i] = takeLevels(t);
        else if (gone && s.tools[i].get() == gone)
            step->toolList[i] = std::move(s.tools[i]);
    s.pushSparse(std::move(step));
}

void installRebuilt(SubTool& t, Mesh m)
{
    const std::string name = t.name;
    t.live.clear();
    t.micro.clear();
    t.setMesh(std::move(m));
    t.name = name;
    t.faceVersions.assign(1, 0);
    std::vector<vec3>().swap(t.morphTarget);
    t.noise = NoiseLayer();
}

}  // namespace masks

namespace {

// Per-point scratch kept between edits, so a large level's edits do not
// fault fresh pages in every call: the hidden list, point marks and the
// component links of Grow All.
thread_local std::vector<uint8_t> hiddenScratch, markScratch;
thread_local std::vector<int> linkScratch;

// `marks` sized to the level's points, all 0.
std::vector<uint8_t>& clearedMarks(const Mesh& m)
{
    std::vector<uint8_t>& marks = markScratch;
    const int64_t V = int64_t(m.vertexCount());
    marks.resize(size_t(V));
    uint8_t* mk = marks.data();
#pragma omp parallel for schedule(static) if (V > kParallelMin)
    for (int64_t i = 0; i < V; ++i)
        mk[i] = 0;
    return marks;
}

// Sets every corner of the faces whose hidden byte equals `which`; true when
// there was such a face. Threads only ever store 1, so the marks do not
// depend on the split.
bool markCorners(const Mesh& m, const std::vector<uint8_t>& hidden, uint8_t which, std::vector<uint8_t>& marks)
{
    const int64_t F = int64_t(m.faceCount());
    uint8_t* mk = marks.data();
    int any = 0;
#pragma omp parallel for schedule(static) reduction(| : any) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        if (hidden[size_t(f)] != which)
            continue;
        any = 1;
        const Face& c = m.faces[size_t(f)];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
            __atomic_store_n(mk + c[size_t(k)], uint8_t(1), __ATOMIC_RELAXED);
    }
    return any != 0;
}

// Grow All: a hidden face shows when its piece of the hidden faces shares a
// point with a shown face, which is when a walk over edges from the shown
// faces' corners reaches it. The pieces come from joining the corners of
// every hidden face (their roots are their smallest points, so nothing
// depends on the thread split); a piece is marked at its root when one of
// its points is a shown face's corner.
void showConnected(const Mesh& m, std::vector<uint8_t>& hidden)
{
    const int64_t F = int64_t(m.faceCount()), V = int64_t(m.vertexCount());
    markScratch.resize(size_t(V));
    linkScratch.resize(size_t(V));
    uint8_t* mk = markScratch.data();
    int* link = linkScratch.data();
    uint8_t* hid = hidden.data();
    const Face* faces = m.faces.data();
#pragma omp parallel if (F > kParallelMin)
    {
#pragma omp for schedule(static)
        for (int64_t i = 0; i < V; ++i)
        {
            mk[i] = 0;
            link[i] = int(i);
        }
#pragma omp for schedule(static)
        for (int64_t f = 0; f < F; ++f)
        {
            const Face& c = faces[f];
            const int n = Mesh::cornerCount(c);
            if (!hid[f])
            {
                for (int k = 0; k < n; ++k)
                    __atomic_store_n(mk + c[size_t(k)], uint8_t(1), __ATOMIC_RELAXED);
                continue;
            }
            for (int k = 1; k < n; ++k)
                joins::join(link, c[0], c[size_t(k)]);
        }
        // Marks only ever go from 0 to 1, and a root marked here is in the
        // piece it marks, so the roots marked do not depend on the order.
#pragma omp for schedule(static)
        for (int64_t f = 0; f < F; ++f)
        {
            if (!hid[f])
                continue;
            const Face& c = faces[f];
            for (int k = 0; k < Mesh::cornerCount(c); ++k)
                if (__atomic_load_n(mk + c[size_t(k)], __ATOMIC_RELAXED))
                {
                    __atomic_store_n(mk + joins::rootOf(link, c[0]), uint8_t(1), __ATOMIC_RELAXED);
                    break;
                }
        }
#pragma omp for schedule(static)
        for (int64_t f = 0; f < F; ++f)
            if (hid[f] && mk[joins::rootOf(link, faces[f][0])])
                hid[f] = 0;
    }
}

bool anyCornerMarked(const Face& c, const std::vector<uint8_t>& marks)
{
    for (int k = 0; k < Mesh::cornerCount(c); ++k)
        if (marks[size_t(c[size_t(k)])])
            return true;
    return false;
}

// Corners of hidden faces and points on open borders; `any` tells whether
// some point is marked.
const std::vector<uint8_t>& shrinkMarks(const Mesh& m, const std::vector<uint8_t>& hidden, bool& any)
{
    std::vector<uint8_t>& marks = clearedMarks(m);
    any = markCorners(m, hidden, 1, marks);
    for (const std::vector<int>& loop : m.boundaryLoops())
        for (int v : loop)
            if (v >= 0 && size_t(v) < marks.size())
            {
                marks[size_t(v)] = 1;
                any = true;
            }
    return marks;
}

// Corners of shown faces; `any` tells whether some point is marked.
const std::vector<uint8_t>& shownMarks(const Mesh& m, const std::vector<uint8_t>& hidden, bool& any)
{
    std::vector<uint8_t>& marks = clearedMarks(m);
    any = markCorners(m, hidden, 0, marks);
    return marks;
}

// Records the step `label` of the level's face words and installs `words`
// in their place: the step takes the old words over instead of copying them.
void installWords(Scene& scene, SubTool& t, const char* label, std::vector<int>& words)
{
    Mesh& m = t.mesh();
    std::vector<int> old;
    old.swap(m.groups);
    UndoPtr step = scene.faceStep(label);  // the level holds no words now: nothing copied
    step->faceWords = std::move(old);
    m.groups.swap(words);
    commitFaces(scene, t, std::move(step));
}

}  // namespace

int visEdit(Scene& scene, SubTool& t, const char* label,
            const std::function<void(const Mesh&, std::vector<uint8_t>&)>& edit)
{
    if (!t.hasLevel())
        return 0;
    Mesh& m = t.mesh();
    m.ensureAttributes();
    const int64_t F = int64_t(m.faceCount());
    std::vector<uint8_t>& after = hiddenScratch;
    after.resize(size_t(F));
    const int* g = m.groups.data();
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        after[size_t(f)] = (g[f] & kHiddenBit) ? 1 : 0;
    edit(m, after);
    if (after.size() != size_t(F))
        return 0;
    // Counted before the new words are made: a refused edit (nothing changed
    // or nothing left showing) makes none.
    int64_t changed = 0, shown = 0;
    const uint8_t* now = after.data();
#pragma omp parallel for schedule(static) reduction(+ : changed, shown) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        changed += (now[f] != 0) != ((g[f] & kHiddenBit) != 0);
        shown += now[f] == 0;
    }
    if (changed == 0 || shown == 0)
        return 0;
    std::vector<int> words(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        words[size_t(f)] = now[f] ? (g[f] | kHiddenBit) : (g[f] & ~kHiddenBit);
    installWords(scene, t, label, words);
    return int(changed);
}

int Scene::showAll()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    Mesh& m = t->mesh();
    if (!m.anyHidden())
        return 0;
    UndoPtr step = faceStep("Show All");
    const int64_t F = int64_t(m.groups.size());
    int* g = m.groups.data();
    int64_t count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        count += (g[f] & kHiddenBit) != 0;
        g[f] &= ~kHiddenBit;
    }
    commitFaces(*this, *t, std::move(step));
    return int(count);
}

int Scene::invertVisible()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    if (!m.anyHidden())
        return 0;
    UndoPtr step = faceStep("Invert Visibility");
    const int64_t F = int64_t(m.groups.size());
    int* g = m.groups.data();
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        g[f] ^= kHiddenBit;
    commitFaces(*this, *t, std::move(step));
    return int(m.faceCount());
}

int Scene::hideMasked(bool masked)
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    const int64_t F = int64_t(m.faceCount());
    std::vector<uint8_t> take(static_cast<size_t>(F), 0);
    int64_t candidates = 0, shown = 0;
#pragma omp parallel for schedule(static) reduction(+ : candidates, shown) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        if (m.groups[size_t(f)] & kHiddenBit)
            continue;
        ++shown;
        if (cornersMasked(m.mask, m.faces[size_t(f)], masked))
        {
            take[size_t(f)] = 1;
            ++candidates;
        }
    }
    if (candidates == 0 || candidates == shown)
        return 0;
    UndoPtr step = faceStep(masked ? "Hide Masked" : "Hide Unmasked");
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
        if (take[size_t(f)])
            m.groups[size_t(f)] |= kHiddenBit;
    commitFaces(*this, *t, std::move(step));
    return int(candidates);
}

int Scene::isolateGroup(int id)
{
    if (id < 0)
        return 0;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    const int64_t F = int64_t(m.groups.size());
    int* g = m.groups.data();
    int64_t inGroup = 0, othersShown = 0;
#pragma omp parallel for schedule(static) reduction(+ : inGroup, othersShown) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        if (idOf(g[f]) == id)
            ++inGroup;
        else if (!(g[f] & kHiddenBit))
            ++othersShown;
    }
    if (inGroup == 0 || size_t(inGroup) == m.faceCount())
        return 0;
    // Isolate: the group shows, the rest hides; Hide Group: the reverse.
    const bool othersShow = othersShown > 0;
    int64_t changed = 0;
#pragma omp parallel for schedule(static) reduction(+ : changed) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const bool hide = (idOf(g[f]) == id) != othersShow;
        changed += hide != ((g[f] & kHiddenBit) != 0);
    }
    if (changed == 0)
        return 0;
    UndoPtr step = faceStep(othersShow ? "Isolate Group" : "Hide Group");
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const bool hide = (idOf(g[f]) == id) != othersShow;
        g[f] = hide ? (g[f] | kHiddenBit) : (g[f] & ~kHiddenBit);
    }
    commitFaces(*this, *t, std::move(step));
    return int(changed);
}

int Scene::hideScreen(const ScreenView& view, const std::vector<vec2>& outline, bool hide)
{
    if (!outlineUsable(outline))
        return 0;
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    Mesh& m = t->mesh();
    const PictureOutline shape(outline);
    const int64_t V = int64_t(m.vertexCount()), F = int64_t(m.faceCount());
    std::vector<uint8_t> inside(static_cast<size_t>(V));
#pragma omp parallel for schedule(static) if (V > kParallelMin)
    for (int64_t i = 0; i < V; ++i)
    {
        float x, y;
        inside[size_t(i)] = toPicture(view, m.positions[size_t(i)], x, y) && shape.inside(x, y);
    }
    const bool any = pointSelect != 0;
    std::vector<int> words(static_cast<size_t>(F));
    const int* g = m.groups.data();
    int64_t takenCount = 0, hidden = 0;
#pragma omp parallel for schedule(static) reduction(+ : takenCount, hidden) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        uint8_t take = 0;
        const bool shown = !(g[f] & kHiddenBit);
        if (shown)
        {
            const Face& c = m.faces[size_t(f)];
            const int n = Mesh::cornerCount(c);
            int in = 0;
            for (int k = 0; k < n; ++k)
                in += inside[size_t(c[size_t(k)])];
            take = any ? in > 0 : in == n;
        }
        takenCount += take;
        const bool goes = shown && (take != 0) == hide;
        hidden += goes;
        words[size_t(f)] = goes ? (g[f] | kHiddenBit) : g[f];
    }
    if (takenCount == 0)
        return -1;
    if (hidden == 0)
        return 0;
    installWords(*this, *t, hide ? "Hide Part" : "Show Only Part", words);
    return int(hidden);
}

int Scene::deleteHidden()
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    const size_t F = m.faceCount(), V = m.vertexCount();
    const uint64_t h = m.hiddenCount();
    if (h == 0 || h >= F || m.groups.size() != F)
        return 0;
    std::vector<int> shown;
    shown.reserve(F - size_t(h));
    for (size_t f = 0; f < F; ++f)
        if (!(m.groups[f] & kHiddenBit))
            shown.push_back(int(f));
    std::vector<int> map(V, -1);
    Mesh out = subMesh(
        m, shown.size(), [&](size_t j) { return shown[j]; }, [&](int f) { return m.groups[size_t(f)]; }, map);
    std::vector<int>().swap(map);
    std::vector<int>().swap(shown);
    out.name = t->name;
    out.xf = m.xf;
    out.topologyChanged();
    // The whole-subtool step takes the old levels over rather than copying
    // them: they leave the subtool now anyway.
    auto step = std::make_unique<UndoStep>();
    step->tool = active;
    step->label = "Delete Hidden";
    step->toolCopy = takeLevels(*t);
    pushSparse(std::move(step));
    t->setMesh(std::move(out));
    return int(h);
}

int Scene::visGrow(bool shrink)
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    return visEdit(*this, *t, shrink ? "Shrink Visible" : "Grow Visible",
                   [shrink](const Mesh& m, std::vector<uint8_t>& hidden) {
                       bool any = false;
                       const std::vector<uint8_t>& marks =
                           shrink ? shrinkMarks(m, hidden, any) : shownMarks(m, hidden, any);
                       if (!any)
                           return;  // no face has a marked corner: nothing changes
                       // The marks hold what the faces were: face f's flag is
                       // read and written only by its own step.
                       const uint8_t from = shrink ? 0 : 1;
                       const int64_t F = int64_t(m.faceCount());
#pragma omp parallel for schedule(static) if (F > kParallelMin)
                       for (int64_t f = 0; f < F; ++f)
                           if (hidden[size_t(f)] == from && anyCornerMarked(m.faces[size_t(f)], marks))
                               hidden[size_t(f)] = 1 - from;
                   });
}

int Scene::visOuterRing()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    return visEdit(*this, *t, "Outer Ring", [](const Mesh& m, std::vector<uint8_t>& hidden) {
        bool any = false;
        const std::vector<uint8_t>& marks = shrinkMarks(m, hidden, any);
        const int64_t F = int64_t(m.faceCount());
        uint8_t* hid = hidden.data();
        if (!any)
        {
            // No face has a marked corner: every shown face hides.
#pragma omp parallel for schedule(static) if (F > kParallelMin)
            for (int64_t f = 0; f < F; ++f)
                hid[f] = 1;
            return;
        }
#pragma omp parallel for schedule(static) if (F > kParallelMin)
        for (int64_t f = 0; f < F; ++f)
            if (!hid[f] && !anyCornerMarked(m.faces[size_t(f)], marks))
                hid[f] = 1;
    });
}

int Scene::visGrowAll()
{
    SubTool* t = levelTool(*this, true);
    if (!t)
        return 0;
    return visEdit(*this, *t, "Grow All", showConnected);
}

int Scene::showUnmasked()
{
    SubTool* t = levelTool(*this, false);
    if (!t)
        return 0;
    return visEdit(*this, *t, "Show Unmasked", [](const Mesh& m, std::vector<uint8_t>& hidden) {
        const int64_t F = int64_t(m.faceCount());
#pragma omp parallel for schedule(static) if (F > kParallelMin)
        for (int64_t f = 0; f < F; ++f)
        {
            if (hidden[size_t(f)] && cornersMasked(m.mask, m.faces[size_t(f)], false))
                hidden[size_t(f)] = 0;
        }
    });
}
