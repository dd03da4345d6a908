// The tidy after a dynamic-topology stroke, as an undo step of its own.
#include "ops/live_refine.h"
#include "scene/scene.h"

// Runs up to six passes of ops::liveCollapse over a stroke's region, each starting from the faces
// or points the pass before handed on, and stops early once a pass joins nothing. Returns the
// number joined, 0 when there was nothing to do, or -1 when the mesh is too large.
int Scene::liveTidy(const std::vector<int>& region, float edge)
{
    SubTool* t = activeTool();
    if (!t || t->levels.size() != 1 || region.empty() || !(edge > 0))
        return 0;
    Mesh& m = t->levels[0];
    if (m.faceCount() > kLiveTidyMaxFaces)
    {
        status = "LiveMorv Combined is left out above 600,000 polygons: this stroke only added polygons";
        return -1;
    }
    if (!m.adjacencyCurrent() || m.vertexCount() == 0)
        m.topologyChanged();
    snapshotTool("LiveMorv Tidy");
    // Lets a run that joined nothing remove its own snapshot, and only while that is still the top
    // step.
    const uint64_t mine = topSerial();

    int total = 0;
    std::vector<int> pass = region, next;
    for (int k = 0; k < 6; ++k)
    {
        const int joined = ops::liveCollapse(m, pass, edge, &next);
        total += joined;
        if (joined == 0)
            break;
        pass.swap(next);
    }
    if (total > 0)
    {
        t->markAllChanged();
        t->live.builtSmooth = -1;
        t->micro.builtKind = -1;
    }
    else if (!undoStack.empty() && topSerial() == mine)
        undoStack.pop_back();
    return total;
}
