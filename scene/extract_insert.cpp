// Subtools made from something else: the masked part of the active subtool
// as a shell shown as a preview until it is kept, and a built-in shape by
// name.
#include <cctype>
#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ops/prim_name.h"
#include "ops/ops.h"
#include "ops/small_ops.h"
#include "scene/rebuild.h"
#include "scene/scene.h"

namespace {

constexpr int kRimGroup = 2;
const char* const kPreviewName = "Extract preview";

bool previewAt(const Scene& s, int32_t i)
{
    return i >= 0 && size_t(i) < s.tools.size() && s.tools[size_t(i)] && s.tools[size_t(i)]->name == kPreviewName;
}

// Quads off the rim that touch it at three or four corners become the two
// triangles (a, b, c) and (a, c, d) in their place; true when any did.
bool splitRimCorners(Mesh& m)
{
    const long F = long(m.faces.size());
    std::vector<uint8_t> cut(size_t(F), 0);
    long cuts = 0;
#pragma omp parallel for schedule(dynamic, 1024) reduction(+ : cuts)
    for (long f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        if (c[3] < 0 || m.groups[size_t(f)] == kRimGroup)
            continue;
        int touching = 0;
        for (int k = 0; k < 4; ++k)
        {
            const IdxSpan around = m.facesOf(c[size_t(k)]);
            bool rim = false;
            for (const int* g = around.begin; g != around.end && !rim; ++g)
                rim = m.groups[size_t(*g)] == kRimGroup;
            touching += rim;
        }
        if (touching > 2)
        {
            cut[size_t(f)] = 1;
            ++cuts;
        }
    }
    if (cuts == 0)
        return false;
    std::vector<Face> faces;
    std::vector<int> groups;
    faces.reserve(size_t(F + cuts));
    groups.reserve(size_t(F + cuts));
    for (long f = 0; f < F; ++f)
    {
        const Face& c = m.faces[size_t(f)];
        const int word = m.groups[size_t(f)];
        if (cut[size_t(f)])
        {
            faces.push_back({c[0], c[1], c[2], -1});
            faces.push_back({c[0], c[2], c[3], -1});
            groups.push_back(word);
        }
        else
        {
            faces.push_back(c);
        }
        groups.push_back(word);
    }
    m.faces.swap(faces);
    m.groups.swap(groups);
    m.creases.clear();
    m.uvs.clear();
    return true;
}

// The shell of the masked part of `s` as the preview piece; no faces when
// nothing is masked. Each shell point and face knows the source point and
// face it came from, so the shift and the rim test read the source directly.
Mesh previewPiece(const Mesh& s, float thickness, float smooth, bool twoSided, bool triCorners, bool rimGroup)
{
    ops::ExtractOrigin origin;
    Mesh piece = ops::extractFromMask(s, twoSided ? 2 * thickness : thickness,
                                      twoSided || rimGroup ? &origin : nullptr);
    if (piece.faces.empty())
        return piece;
    piece.ensureAttributes();
    if (twoSided)
    {
        // Shifted back by one thickness against the surface it came from.
        std::vector<vec3> made;
        const vec3* N = ops::pointNormals(s, made);
        const float back = std::fabs(thickness);
        const int* from = origin.points.data();
        vec3* p = piece.positions.data();
        const long V = long(piece.positions.size());
#pragma omp parallel for schedule(static)
        for (long v = 0; v < V; ++v)
            p[v] -= N[from[v]] * back;
    }
    // Relaxing also brings the normals and the hierarchy up to date.
    const int passes = passCount(smooth);
    if (passes > 0)
        ops::relax(piece, passes, 0.5f, false);
    else if (twoSided)
    {
        piece.computeNormals();
        piece.refitBVH();
    }
    if (rimGroup)
    {
        // Polygons across the source's surface are the side wall (a wall
        // without its source face too).
        const long F = long(piece.faces.size());
        const int* from = origin.faces.data();
#pragma omp parallel for schedule(static)
        for (long f = 0; f < F; ++f)
            if (from[f] < 0 || std::fabs(dot(s.faceNormal(from[f]), piece.faceNormal(int(f)))) < 0.5f)
                piece.groups[size_t(f)] = kRimGroup;
    }
    if (triCorners && splitRimCorners(piece))
        piece.topologyChanged();
    return piece;
}

}  // namespace

int Scene::extractPreview(float thickness, float smooth, bool twoSided, bool triCorners, bool rimGroup)
{
    SubTool* t = activeTool();
    if (!t || !t->hasLevel() || !std::isfinite(2 * thickness))
        return 0;
    Mesh piece;
    try
    {
        piece = previewPiece(t->mesh(), thickness, smooth, twoSided, triCorners, rimGroup);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    if (piece.faces.empty())
        return 0;
    piece.name = kPreviewName;
    const int n = int(piece.faces.size());

    if (previewAt(*this, extractPreviewIndex))
    {
        const int32_t at = extractPreviewIndex;
        snapshotList("Extract");
        std::unique_ptr<SubTool> gone = std::move(tools[size_t(at)]);
        tools.erase(tools.begin() + at);
        dropLostTools();  // while `gone` is still alive
        gone.reset();
        if (at == active)
        {
            // Extracted from the preview itself: the new one takes its place
            // and is active.
            active = at - 1;
            extractPreviewIndex = add(std::move(piece));
            return n;
        }
        if (at < active)
            --active;
    }
    const int32_t was = active;
    extractPreviewIndex = add(std::move(piece));
    active = was;
    return n;
}

int32_t Scene::extractPreviewShown() const
{
    return previewAt(*this, extractPreviewIndex) ? extractPreviewIndex : -1;
}

bool Scene::extractAccept()
{
    if (!previewAt(*this, extractPreviewIndex))
        return false;
    SubTool& preview = *tools[size_t(extractPreviewIndex)];
    const SubTool* from = activeTool();
    const std::string base = from && from != &preview ? from->name : "Mesh";
    preview.name = base + " extract";
    modified = 1;
    extractPreviewIndex = -1;
    return true;
}

int Scene::insertPrim(const std::string& name, bool insert)
{
    std::string key;
    for (char c : name)
        if (c != '_' && c != ' ')
            key += char(std::tolower(static_cast<unsigned char>(c)));
    if (key == "morvsphere" || key == "morvfigure")
    {
        const size_t before = tools.size();
        if (key == "morvsphere")
            morvNew();
        else
            morvFigure();
        return tools.size() > before ? active + 1 : 0;
    }
    Mesh m;
    if (!primByName(name, m))
        return 0;
    if (insert)
        add(std::move(m));
    else
        addAtEnd(std::move(m));
    return active + 1;
}
