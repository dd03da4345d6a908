// The stroke's life: begin, the common start, the step finishing and end.
#include "sculpt/stroke.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "sculpt/brush_params.h"

namespace {

// Ensures what the stroke reads per point exists: attributes, adjacency,
// normals, BVH.
void prepareMesh(Mesh& m)
{
    if (m.colors.size() != m.vertexCount() || m.mask.size() != m.vertexCount() || m.groups.size() != m.faceCount())
        m.ensureAttributes();
    if (!m.adjacencyCurrent())
        m.buildAdjacency();
    if (m.normals.size() != m.vertexCount())
        m.computeNormals();
    if (!m.hasBVH())
        m.buildBVH();
}

}  // namespace

bool liveMorvOn(const SubTool& tool, const BrushSettings& b)
{
    const int kind = b.kind == kBrushElastic ? kBrushMove : b.kind;
    return b.liveMorv && tool.levels.size() == 1 && kind != kBrushMove && kind != kBrushMask && kind != kBrushPaint;
}

bool liveMorvRoom(Scene& sc, const BrushSettings& b)
{
    SubTool* t = sc.activeTool();
    if (!t || !t->hasLevel() || !liveMorvOn(*t, b))
        return false;
    // A mesh whose derived data is out of date is left to the stroke's start,
    // which builds it; a drag that keeps it out of date costs nothing here.
    Mesh& m = t->mesh();
    if (m.faces.empty() || !m.adjacencyCurrent() || !m.hasBVH())
        return false;
    const size_t cap = m.positions.capacity();
    const size_t points = std::max<size_t>(m.vertexCount() / 8, 30000);
    m.reserveGrowth(points, 3 * points);
    return m.positions.capacity() != cap;
}

Stroke::~Stroke()
{
    end();
}

bool Stroke::begin(Scene& sc, const BrushSettings& settings, const Ray& ray, vec3 view, float pen, vec3 camUp)
{
    end();
    scene = &sc;
    tool = sc.activeTool();
    if (!tool || !tool->visible || !tool->hasLevel())
        return false;
    mesh = &tool->mesh();
    brush = settings;
    viewDir = view;
    up = camUp;
    if (mesh->faces.empty())
        return false;
    prepareMesh(*mesh);
    MeshHit hit = mesh->raycast(ray);
    if (!hit.hit)
        return false;
    startFace = hit.face;
    morphAim(hit.point, hit.face, true);
    start(sc, settings, hit.point, hit.normal, viewDir, pen);
    return true;
}

bool Stroke::beginAt(Scene& sc, const BrushSettings& settings, vec3 point, float pen, vec3 camUp)
{
    end();
    scene = &sc;
    tool = sc.activeTool();
    if (!tool || !tool->hasLevel())
        return false;
    mesh = &tool->mesh();
    brush = settings;
    if (mesh->faces.empty())
        return false;
    prepareMesh(*mesh);
    vec3 s, n;
    surfaceAt(point, s, n);
    up = camUp;
    viewDir = -n;
    int face = -1;
    mesh->closestPoint(point, nullptr, &face);
    startFace = face;
    if (morphOn())
    {
        morphOnto(point, s, n, face);
        morphAim(s, face, true);
        viewDir = -n;
    }
    else
        aimOn = 0;
    start(sc, settings, s, n, viewDir, pen);
    return true;
}

void Stroke::start(Scene& sc, const BrushSettings& settings, vec3 p, vec3 n, vec3 view, float pen)
{
    scene = &sc;
    if (!tool || !mesh || !tool->hasLevel() || &tool->mesh() != mesh)
        return;  // begin and beginAt set both; nothing to work on otherwise
    // 1. A new undo step, of colours without the groom highlight.
    sc.groomUnlight();
    step = std::make_unique<UndoStep>();
    step->tool = sc.active;
    step->level = tool->level;
    step->label = brushName(settings.kind);

    // 2. Elastic works as Move.
    if (brush.kind == kBrushElastic)
    {
        brush.kind = kBrushMove;
        if (brush.elasticitystrength <= 0)
            brush.elasticitystrength = 0.6f;
    }

    // 3. Pressure and path values.
    pressure = pen;
    speedFactor = 1;
    lazyPressure = -1;
    grabReach = 0;
    prevInput = p;
    dirMemory = firstDir = vec3();
    std::fill(copyNormalSet.begin(), copyNormalSet.end(), uint8_t(0));
    pathPoints.clear();
    pathLengths.clear();

    // 4.
    mesh->bounds(boxMin, boxMax);

    // 5. Tail Smooth brush.
    tailBrush = BrushSettings();
    tailBrush.kind = kBrushSmooth;
    tailBrush.radius = 0.8f * brush.radius;
    tailBrush.intensity = brush.tailsmooth;
    tailBrush.symX = brush.symX;
    tailBrush.symY = brush.symY;
    tailBrush.symZ = brush.symZ;
    tailBrush.mirror = brush.mirror;
    tailBrush.radial = brush.radial;
    tailBrush.localSym = brush.localSym;
    tailBrush.radialCount = brush.radialCount;
    tailBrush.backface = brush.backface;
    tailBrush.penIntensity = 0;

    // 6. Project targets: every other visible subtool with faces.
    others.clear();
    if (brush.kind == kBrushProject)
        for (auto& t : sc.tools)
            if (t && t.get() != tool && t->visible && t->hasLevel() && !t->mesh().faces.empty())
            {
                if (!t->mesh().hasBVH())
                    t->mesh().buildBVH();
                others.push_back(&t->mesh());
            }

    // 7. Per-slot and working arrays.
    stepStart.clear();
    stepStamp.clear();
    stepEpoch = 1;
    stepReach = 0;
    slotOf.assign(mesh->vertexCount(), -1);
    nudged.clear();
    slotNormals.clear();
    noiseMark = 0;
    finishList.clear();
    cavity.clear();
    laid.clear();
    slotPeak.clear();
    pinchSum.clear();
    pinchWeight.clear();
    pinchPull.clear();
    pinchApplied.clear();
    copyShares.clear();
    shareStride = 0;
    overlapMove.clear();
    overlapStart.clear();
    kernelStart.clear();
    planarShares.clear();
    planarOffset.clear();
    planarRim.clear();
    folded.clear();
    mended.clear();
    aimsNow.clear();
    copiesOverlap = 0;
    keepLaid = 0;
    sharedPlaneSet = 0;
    copyWeight = 1;
    copyPairs.clear();
    planarCut = 0;
    finishListOnly = 0;
    paintOnly = 0;
    bvhStale = 0;
    copyCount = 1;
    fixedPlaneOn = 0;
    resetKindState();

    // 8. Points.
    cursor = dabAt = grabAt = grabPlaneAt = inputAt = lazyAt = origin = planeAt = p;
    normal = startNormal = originNormal = dabNormal = n;
    dragNormal = view;
    active = 1;

    // 9. Restrictions.
    anyHidden = mesh->anyHidden();
    onlyGroup = -1;
    if (brush.oneGroup && startFace >= 0 && size_t(startFace) < mesh->faceCount())
        onlyGroup = size_t(startFace) < mesh->groups.size() ? (mesh->groups[size_t(startFace)] & kGroupMask) : 0;

    // 10. Path state.
    pathLength = farthest = 0;
    travel = vec3();
    dabColorOn = 0;
    inTrack = trackRunning = 0;
    dabAspect = dabStrength = 1;
    trackInput.clear();
    trackNormals.clear();
    track.clear();
    trackIndex = trackDone = 0;
    trackReach = 0;

    // 11. The record.
    rec = StrokeRec();
    rec.settings = settings;
    rec.up = up;
    rec.points.push_back(p);
    rec.pressures.push_back(pen);

    // 12. A morph target whose point count differs from the level's is
    // stale: it is kept as stored and never read (morphOn is false).

    // 13.
    dragGain = (brush.strokeKind == kStrokeDragOut || brush.strokeKind == kStrokeDragAlong ||
                brush.strokeKind == kStrokeRing || brush.strokeKind == kStrokeGrid)
                   ? 3.5f
                   : 1;
    dabRadius = dabTurn = 0;
    seed = 0x92D68CA2u;

    // 14. Planar plane point.
    {
        float depth = std::min(std::max(brush.planarDepth, 0.0f), 1.0f);
        if (brush.reverse)
            depth = -depth;
        planeAt = p - n * (depth * brush.radius);
    }

    // 15. LiveMorv: the budget, and a dynamic-topology step when it refines.
    liveAdded = 0;
    liveBudget = std::min<int64_t>(2 * int64_t(mesh->vertexCount()) + 30000, 400000);
    live = liveMorvOn(*tool, brush);
    liveLog.reset();
    if (live)
    {
        UndoPtr ls = sc.liveStep((std::string("LiveMorv ") + step->label).c_str());
        step->label = ls->label;
        step->isLive = ls->isLive;
        step->pointCount = ls->pointCount;
        step->faceCount = ls->faceCount;
        liveLog.oldFaceCount = int32_t(mesh->faceCount());
    }

    // 16-18.
    if (brush.kind == kBrushMove)
    {
        grabStart(p);
        return;
    }
    if (brush.kind == kBrushSnakeHook || brush.kind == kBrushNudge)
        return;
    dab(p, vec3(), pen);
    finishStep();
}

// update, moveTo and the path steps: stroke_path.cpp.

void Stroke::end()
{
    if (!active)
        return;
    active = 0;
    // The scene or the subtool may have gone since the start: then nothing
    // of the mesh is touched and the step is dropped.
    if (!scene || scene->indexOfTool(tool) < 0 || !tool->hasLevel() || &tool->mesh() != mesh)
    {
        step.reset();
        slotOf.clear();
        liveLog.reset();
        return;
    }
    // A track still being laid is built and run to its end.
    if (brush.trackMode != 0 && !trackDone && trackInput.size() > 1)
    {
        buildTrack();
        trackDone = 1;
        runTrack(int(track.size()) - 1, rec.pressures.empty() ? 1.0f : rec.pressures.back(), vec3());
    }
    finishStep();
    if (bvhStale)
    {
        mesh->refitBVH();
        bvhStale = 0;
    }
    if (!noRecord && !rec.points.empty())
    {
        scene->lastStroke = std::make_shared<StrokeRec>(rec);
        if (scene->recordStrokes)
            scene->recordedStrokes.push_back(std::make_shared<StrokeRec>(rec));
    }
    bool pushed = false;
    if (live)
    {
        // The dynamic-topology step, then the tidy as a step of its own.
        std::vector<int32_t> tidy;
        if (brush.livemorvcombined && step)
            tidy = step->points;
        const uint64_t before = scene->topSerial();
        scene->pushLive(std::move(step), liveLog);
        pushed = scene->topSerial() != before;
        const uint64_t strokeStep = scene->topSerial();
        mesh->compactTopology();
        liveLog.reset();
        if (!tidy.empty())
        {
            const float size = brush.livemorvadaptivesize ? brush.radius : 0.05f * length(boxMax - boxMin);
            const float ratio = std::min(1.0f, std::max(0.0f, brush.livemorvundivideratio));
            scene->liveTidy(tidy, ratio * liveEdge(size));
        }
        slotOf.clear();
        if (!noRecord)
            scene->lastStrokeUndo = pushed ? strokeStep : 0;
        return;
    }
    if (step)
    {
        if (!step->points.empty())
        {
            scene->pushSparse(std::move(step));
            pushed = true;
        }
        step.reset();
    }
    slotOf.clear();
    if (!noRecord)
        scene->lastStrokeUndo = pushed ? scene->topSerial() : 0;
}
