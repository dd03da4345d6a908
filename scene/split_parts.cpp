// Splitting the active subtool's current level into subtools by a part
// number per face: what is hidden, what is masked, loose pieces.
#include <string>
#include <unordered_map>
#include <utility>

#include "scene/mask_common.h"
#include "scene/point_union.h"
#include "scene/scene.h"

using namespace masks;

namespace {

// The piece of every point (-1 for points no face uses): points joined by
// edges share a piece, and pieces are numbered in the order of their
// lowest point. The number of pieces.
int pieceNumbers(const Mesh& m, std::vector<int>& piece)
{
    const int64_t V = int64_t(m.vertexCount()), F = int64_t(m.faceCount());
    std::vector<int> parent(static_cast<size_t>(V));
    int* link = parent.data();
    std::vector<uint8_t> used(size_t(V), 0);
#pragma omp parallel for schedule(static) if (V > kParallelMin)
    for (int64_t i = 0; i < V; ++i)
        link[i] = int(i);
    // A face's corners are joined through its sides, so joining each corner
    // to the first one joins exactly what the edges join.
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        for (int k = 0; k < Mesh::cornerCount(c); ++k)
        {
#pragma omp atomic write
            // Faces that share a point may store this same flag from different threads, hence the
            // atomic write.
            used[size_t(c[size_t(k)])] = 1;
            if (k > 0)
                joins::join(link, c[0], c[size_t(k)]);
        }
    }
    piece.assign(size_t(V), -1);
    int n = 0;
    // Only roots still link to themselves, so each piece is numbered once here: roots 0 and 3
    // would get pieces 0 and 1. The loop is serial because n runs on from root to root.
    for (int64_t i = 0; i < V; ++i)
        if (used[size_t(i)] && link[i] == int(i))
            piece[size_t(i)] = n++;
#pragma omp parallel for schedule(static) if (V > kParallelMin)
    // Needs every root numbered already. A root reads back its own number, other used points copy
    // their root's, and unused points keep -1.
    for (int64_t i = 0; i < V; ++i)
        if (used[size_t(i)])
            piece[size_t(i)] = piece[size_t(joins::rootOf(link, int(i)))];
    return n;
}

}  // namespace

// Takes one part number per face and returns how many distinct numbers there are. With 0 or 1 the
// subtool list is left as it was. Otherwise the first run stays in the active subtool and each
// further run becomes a new one.
int Scene::splitBy(const std::vector<int>& parts, const std::string& label, const std::string& word)
{
    groomUnlight();  // the groom highlight never reaches a step
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& src = t->mesh();
    const size_t F = src.faceCount();
    if (parts.size() != F || F == 0)
        return 0;
    std::vector<uint64_t> keys;
    const std::vector<FaceRun> runs = faceRuns(parts, keys);
    if (runs.size() < 2)
        return int(runs.size());

    const bool words = src.groups.size() == F;
    // Built before pushListTaking, which takes over the levels src refers to. Clearing the hidden
    // bit lets faces that were hidden show in their new subtool; without a group per face, each
    // face gets group 1.
    std::vector<Mesh> meshes = buildRuns(src, keys, runs, [&](int f, size_t) {
        return words ? src.groups[size_t(f)] & ~kHiddenBit : 1;
    });
    std::vector<uint64_t>().swap(keys);

    pushListTaking(*this, *t, label.c_str());
    const std::string base = t->name;
    // Two runs add a single subtool, which needs no number: "Body" gives "Body hidden part". Three
    // runs give "Body part 1" and "Body part 2".
    const bool numbered = runs.size() >= 3;
    std::vector<std::unique_ptr<SubTool>> added;
    added.reserve(runs.size() - 1);
    for (size_t j = 1; j < runs.size(); ++j)
    {
        auto n = std::make_unique<SubTool>();
        n->name = base + " " + word + (numbered ? " " + std::to_string(j) : std::string());
        meshes[j].name = n->name;
        n->setMesh(std::move(meshes[j]));
        added.push_back(std::move(n));
    }
    installRebuilt(*t, std::move(meshes[0]));
    // The new subtools go directly behind the active one in run order, so active still indexes the
    // subtool that was split.
    tools.insert(tools.begin() + active + 1, std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    return int(runs.size());
}

// When every face is hidden there is just one run, so splitBy returns 1 and nothing is split.
int Scene::splitHidden()
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !t->mesh().anyHidden())
        return 0;
    const Mesh& m = t->mesh();
    std::vector<int> parts(m.faceCount());
    for (size_t f = 0; f < parts.size(); ++f)
        parts[f] = m.isHidden(int(f)) ? 1 : 0;
    return splitBy(parts, "Split Hidden", "hidden part");
}

// Both settings divide the faces the same way and only swap the part numbers: fully masked faces
// against those with at least one unmasked corner.
int Scene::splitMasked(bool masked)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    const int64_t F = int64_t(m.faceCount());
    const size_t V = m.vertexCount();
    std::vector<int> parts(static_cast<size_t>(F));
    // A point without a mask value reads 0: unmasked.
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    for (int64_t f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        bool full = true;
        for (int k = 0; k < Mesh::cornerCount(c) && full; ++k)
        {
            const size_t v = size_t(c[size_t(k)]);
            // The threshold is strict. A quad with corner masks 1, 1, 1 and 0.5 is not full, so it
            // gets part 0 when masked is true and part 1 when it is false.
            full = v < m.mask.size() && v < V && m.mask[v] > 0.5f;
        }
        parts[size_t(f)] = full == masked ? 1 : 0;
    }
    return splitBy(parts, masked ? "Split Masked Points" : "Split Unmasked Points",
                   masked ? "masked part" : "unmasked part");
}

int Scene::splitParts(bool similar)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel())
        return 0;
    const Mesh& m = t->mesh();
    std::vector<int> piece;
    const int pieces = pieceNumbers(m, piece);
    if (pieces < 2)
        return pieces;
    const int64_t F = int64_t(m.faceCount());
    std::vector<int> parts(static_cast<size_t>(F));
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    // Any corner would do, since pieceNumbers joined all corners of a face into one piece.
    for (int64_t f = 0; f < F; ++f)
        parts[size_t(f)] = piece[size_t(m.faces[size_t(f)][0])];
    if (!similar)
        return splitBy(parts, "Split To Parts", "part");

    // Pieces of one point count share a group, numbered by first appearance.
    std::vector<int> points(size_t(pieces), 0);
    // Points no face uses hold -1 and must be skipped, as they would index outside points.
    for (int p : piece)
        if (p >= 0)
            ++points[size_t(p)];
    std::unordered_map<int, int> groupOfCount;
    std::vector<int> group(static_cast<size_t>(pieces));
    // emplace keeps an existing entry, so a repeated count gets its earlier number and a new count
    // gets the map's size before insertion. Counts 8, 8, 24, 8 give groups 0, 0, 1, 0.
    for (int p = 0; p < pieces; ++p)
        group[size_t(p)] = groupOfCount.emplace(points[size_t(p)], int(groupOfCount.size())).first->second;
    // Several pieces that all have the same point count form one group, so nothing is split.
    if (groupOfCount.size() < 2)
        return 1;
#pragma omp parallel for schedule(static) if (F > kParallelMin)
    // Overwrites each face's piece number with its group in place; an iteration touches only its
    // own entry.
    for (int64_t f = 0; f < F; ++f)
        parts[size_t(f)] = group[size_t(parts[size_t(f)])];
    return splitBy(parts, "Split To Similar Parts", "part");
}
