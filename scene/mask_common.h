// Helpers shared by the mask, visibility, polygroup and subtool-list
// operations of the scene library (not for other layers).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/mesh.h"
#include "ops/weld.h"
#include "scene/undo.h"

struct Scene;
struct SubTool;

namespace masks {

// Loops over fewer elements than this stay on the calling thread.
constexpr int64_t kParallelMin = 16384;

// x limited to 0..1; NaN becomes 0.
inline float clamp01(float x) { return std::fmin(std::fmax(x, 0.0f), 1.0f); }

// The active subtool when it has a current level, with that level's
// attribute arrays one entry per element (and its adjacency built when
// asked); null otherwise.
SubTool* levelTool(Scene& s, bool needAdjacency);

// Pushes a sparse step of every point of the active level under `label`.
void openStep(Scene& s, const char* label);

// Pushes a face-word step and tells the subtool its face words changed.
void commitFaces(Scene& s, SubTool& t, UndoPtr step);

// A copy of t for a whole-subtool or list undo step, its levels and their
// stored detail moved out of t instead of copied: t is left without levels
// and must get its new level (SubTool::setMesh) right away. The previews
// derived from the old levels (live subdivision, VazedEzar tiles) are
// dropped first, so they are not copied; both sides make them again. When
// the copy fails t is as it was, but for those previews.
std::unique_ptr<SubTool> takeLevels(SubTool& t);

// Pushes a subtool-list step under `label` that holds copies of the other
// subtools and t's levels taken over (takeLevels): t, one of the listed
// subtools, must get its new level right away. A listed subtool `gone`
// moves into the step whole instead of being copied; its place in the list
// is left empty for the caller to remove.
void pushListTaking(Scene& s, SubTool& t, const char* label, SubTool* gone = nullptr);

// Installs a rebuilt mesh as t's only level, keeping t's name; its morph
// target stops being usable (the stored positions go, the level index
// stays) and its noise layer is reset.
void installRebuilt(SubTool& t, Mesh m);

// True when the mask of every corner of face c is above 0.5 (masked) or
// every corner's is 0.5 or below (not masked).
inline bool cornersMasked(const std::vector<float>& mask, const Face& c, bool masked)
{
    const int n = c[3] < 0 ? 3 : 4;
    for (int k = 0; k < n; ++k)
        if ((mask[size_t(c[size_t(k)])] > 0.5f) != masked)
            return false;
    return true;
}

// The part of src made of the faces pick(0) .. pick(count - 1), in that
// order, each with the face word word(face): the points they use, in order
// of first use, with their positions, colours (white when src has none) and
// mask (0 when none). `map` holds -1 for every point of src on entry and on
// return. Derived data is left to the caller.
template <class Pick, class Word>
Mesh subMesh(const Mesh& src, size_t count, Pick pick, Word word, std::vector<int>& map)
{
    Mesh out;
    out.faces.resize(count);
    out.groups.resize(count);
    std::vector<int> used;
    for (size_t j = 0; j < count; ++j)
    {
        const int f = pick(j);
        Face c = src.faces[size_t(f)];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
            int& slot = map[size_t(c[size_t(k)])];
            if (slot < 0)
            {
                slot = int(used.size());
                used.push_back(c[size_t(k)]);
            }
            c[size_t(k)] = slot;
        }
        out.faces[j] = c;
        out.groups[j] = word(f);
    }
    ops::pickPoints(src, used, out);
    for (int p : used)
        map[size_t(p)] = -1;
    return out;
}

// The faces of one value in a list of (value, face) keys sorted ascending:
// faces uint32(keys[first .. first + count)), in ascending order.
struct FaceRun
{
    int value = 0;
    size_t first = 0, count = 0;
};

// Sorts the faces by values[face] (one per face), then face; the runs of
// equal values in ascending order of value.
std::vector<FaceRun> faceRuns(const std::vector<int>& values, std::vector<uint64_t>& keys);

// The part of src made of each run's faces (subMesh, the face word
// word(face, run index)), its derived data built. Runs are built side by
// side; large ones one at a time with every thread inside.
std::vector<Mesh> buildRuns(const Mesh& src, const std::vector<uint64_t>& keys, const std::vector<FaceRun>& runs,
                            const std::function<int(int, size_t)>& word);

// Polygroup id of a face word (the hidden flag cleared).
inline int idOf(int word) { return word & ~(1 << 30); }

}  // namespace masks
