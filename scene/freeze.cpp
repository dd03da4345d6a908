// Freezing subdivision levels: the finest level is put aside so the lowest
// one can be reworked, and unfreezing divides back up and brings the stored
// detail onto the new finest level, by difference while the topology is the
// same, else by projection onto the stored surface.
#include <algorithm>
#include <cctype>
#include <utility>

#include "ops/subdivide.h"
#include "scene/scene.h"

namespace {

bool sameFaces(const std::vector<Face>& a, const std::vector<Face>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool Scene::freezeLevels(bool freeze)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return false;
    const std::string before = status;
    if (freeze)
    {
        if (t->levels.size() < 2 || !t->frozen.faces.empty())
            return false;
        snapshotTool("Freeze Subdivision Levels");
        // Stepping up carries the current level's edits onto the finest one.
        while (higher())
        {
        }
        status = before;
        Mesh finest = t->levels.back();
        Mesh lowest = t->levels.front();
        const int32_t count = int32_t(t->levels.size());
        t->frozenBase = lowest.positions;
        lowest.topologyChanged();
        t->setMesh(std::move(lowest));
        t->faceVersions.assign(1, 0);
        t->frozen = std::move(finest);
        t->frozenLevels = count;
        return true;
    }

    if (t->frozen.faces.empty())
        return false;
    const int32_t c = t->frozenLevels;
    // Every missing division must be within the limits before anything runs.
    {
        uint64_t polygons = ops::subdividedFaceCount(t->levels.back());
        for (int32_t n = int32_t(t->levels.size()); n < c; ++n, polygons *= 4)
        {
            std::string refusal = divideLimit(polygons);
            if (!refusal.empty())
            {
                refusal[0] = char(std::toupper(static_cast<unsigned char>(refusal[0])));
                status = refusal;
                return false;
            }
        }
    }
    snapshotTool("Unfreeze Subdivision Levels");
    const uint64_t serial = topSerial();
    Mesh F = std::move(t->frozen);
    t->frozen = Mesh();
    std::vector<vec3> B = std::move(t->frozenBase);
    t->frozenBase.clear();
    t->frozenLevels = 0;
    const Mesh L0 = t->levels.front();

    while (higher())
    {
    }
    while (int32_t(t->levels.size()) < c)
    {
        const size_t had = t->levels.size();
        divide(true);
        if (t->levels.size() == had)
        {
            // Refused after all: the divisions and the step go back, and the
            // subtool is frozen as it was.
            const std::string refusal = status;
            while (!undoStack.empty() && undoStack.back()->serial > serial)
                takeBack(undoStack.back()->serial);
            takeBack(serial);
            if (t->frozen.faces.empty())
            {
                // The step was trimmed away: the frozen state goes back by hand.
                t->frozen = std::move(F);
                t->frozenBase = std::move(B);
                t->frozenLevels = c;
            }
            status = refusal;
            return false;
        }
    }
    status = before;
    Mesh& H = t->levels.back();
    const long N = long(H.positions.size());
    if (sameFaces(H.faces, F.faces) && B.size() == L0.positions.size() && H.positions.size() == F.positions.size())
    {
        Mesh R = L0;
        R.positions = std::move(B);
        R.dropDerived();
        for (int k = 1; k < c; ++k)
        {
            Mesh next = ops::subdivideUnsynced(R, true, cage != 0);
            if (k >= t->creaseLevel)
                std::vector<uint8_t>().swap(next.creases);
            R = std::move(next);
        }
        if (R.positions.size() == size_t(N))
        {
            vec3* h = H.positions.data();
            const vec3* f = F.positions.data();
            const vec3* r = R.positions.data();
#pragma omp parallel for schedule(static)
            for (long i = 0; i < N; ++i)
                h[i] += f[i] - r[i];
        }
    }
    else
    {
        if (!F.hasBVH())
            F.buildBVH();
        vec3* h = H.positions.data();
#pragma omp parallel for schedule(dynamic, 1024)
        for (long i = 0; i < N; ++i)
            h[i] = F.closestPoint(h[i]);
    }
    H.computeNormals();
    H.refitBVH();
    t->pointsMoved = 1;
    t->markAllChanged();
    // The divisions fold into the one step: everything pushed after it goes.
    while (!undoStack.empty() && undoStack.back()->serial > serial)
        undoStack.pop_back();
    return true;
}
