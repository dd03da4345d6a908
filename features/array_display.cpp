// The array display (every copy beside the model as one mesh, rebuilt only
// when the counts or the mirroring change, else refreshed point by point)
// and Make Mesh, which joins the model and its copies into one level.
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/sysmem.h"
#include "features/array.h"
#include "features/layers.h"
#include "scene/scene.h"

namespace
{

// Display points filled per block; blocks run side by side above this many
// points in all.
constexpr size_t kFillBlock = 16384;
constexpr size_t kSerialPoints = 50000;

bool mirrors(const mat4& x)
{
    const float* m = x.m;
    const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                      m[8] * (m[1] * m[6] - m[2] * m[5]);
    return det < 0;
}

vec3 turnNormal(const mat4& x, vec3 n) { return normalize(x.transformDir(n)); }

// Calls f(i, copy, k) for every display point i = copy * V + k below total,
// blocks of points side by side; each call writes only point i.
template <class Fn>
void forEachPoint(size_t total, size_t V, Fn f)
{
    const long blocks = long((total + kFillBlock - 1) / kFillBlock);
#pragma omp parallel for schedule(static) if (total > kSerialPoints)
    for (long b = 0; b < blocks; ++b) {
        const size_t first = size_t(b) * kFillBlock, end = std::min(total, first + kFillBlock);
        size_t copy = first / V, k = first % V;
        for (size_t i = first; i < end; ++i, ++k) {
            if (k == V) {
                k = 0;
                ++copy;
            }
            f(i, copy, k);
        }
    }
}

// Positions and colours of every copy, and the normals when `normals`:
// display point c * V + k is model point k under transform c + 1.
void fillPoints(Mesh& d, const Mesh& model, const std::vector<mat4>& xf, bool normals)
{
    const size_t V = model.positions.size();
    const bool ownColours = model.colors.size() == V;
    const bool ownNormals = model.normals.size() == V;
    const vec3 grey(0.8f, 0.8f, 0.8f), up(0, 0, 1);
    const vec3* p = model.positions.data();
    const vec3* c = model.colors.data();
    const vec3* n = model.normals.data();
    vec3* outP = d.positions.data();
    vec3* outC = d.colors.data();
    vec3* outN = d.normals.data();
    forEachPoint(d.positions.size(), V, [&](size_t i, size_t copy, size_t k) {
        const mat4& m = xf[copy + 1];
        outP[i] = m.transformPoint(p[k]);
        outC[i] = ownColours ? c[k] : grey;
        if (normals) outN[i] = ownNormals ? turnNormal(m, n[k]) : up;
    });
}

// Normals made afresh from the copies' own faces. Copy c's faces around its
// point k are the model's faces around k (face f becomes c * F + f), so the
// model's adjacency lists them; the display needs none of its own.
void freshNormals(Mesh& d, const Mesh& model)
{
    const size_t V = model.positions.size(), F = model.faces.size();
    forEachPoint(d.positions.size(), V, [&](size_t i, size_t copy, size_t k) {
        const IdxSpan around = model.facesOf(int(k));
        vec3 sum;
        for (size_t j = 0; j < around.size(); ++j) {
            const Face& f = d.faces[copy * F + size_t(around[j])];
            for (int c = 0; c < Mesh::cornerCount(f); ++c)
                if (size_t(f[size_t(c)]) == i) {
                    sum += cornerNormal(d.positions, f, c);
                    break;
                }
        }
        d.normals[i] = normalize(sum);
    });
}

// A new display: the model's faces once per copy (mirrored copies wound the
// other way), its group words when it has one per face, the points and
// normals. Nothing ray-casts or walks the display, so it gets no BVH and,
// while the model has adjacency, no adjacency either.
Mesh buildDisplay(const Mesh& model, const std::vector<mat4>& xf, const std::vector<uint8_t>& mirrored)
{
    const size_t V = model.positions.size(), F = model.faces.size();
    const size_t copies = mirrored.size();
    Mesh d;
    sysmem::resizeLarge(d.positions, copies * V);
    sysmem::resizeLarge(d.normals, copies * V);
    sysmem::resizeLarge(d.colors, copies * V);
    sysmem::resizeLarge(d.mask, copies * V);
    sysmem::resizeLarge(d.faces, copies * F);
    const bool groups = model.groups.size() == F;
    if (groups) sysmem::resizeLarge(d.groups, copies * F);
    const Face* src = model.faces.data();
    const long n = long(copies);
#pragma omp parallel for schedule(static) if (copies * F > kSerialPoints)
    for (long c = 0; c < n; ++c) {
        const int offset = int(size_t(c) * V);
        Face* out = d.faces.data() + size_t(c) * F;
        const bool flip = mirrored[size_t(c)] != 0;
        for (size_t f = 0; f < F; ++f) {
            const Face& s = src[f];
            Face o;
            if (!flip)
                o = s;
            else if (s[3] < 0)
                o = {s[0], s[2], s[1], -1};
            else
                o = {s[0], s[3], s[2], s[1]};
            for (int k = 0; k < 4; ++k)
                if (o[size_t(k)] >= 0) o[size_t(k)] += offset;
            out[f] = o;
        }
        if (groups) std::copy(model.groups.begin(), model.groups.end(), d.groups.begin() + long(size_t(c) * F));
    }
    fillPoints(d, model, xf, false);
    if (model.adjacencyCurrent()) {
        freshNormals(d, model);
    } else {
        d.buildAdjacency();
        d.computeNormals();
    }
    return d;
}

}  // namespace

bool SubTool::arraySync()
{
    ArraySub& a = array;
    if (!a.on || a.stages.empty() || !hasLevel()) {
        if (!a.display.positions.empty()) {
            a.display = Mesh();
            a.displayFlags[0] = 1;
        }
        return false;
    }
    const Mesh& model = mesh();
    const uint64_t F = model.faces.size(), V = model.positions.size();
    if (F == 0 || V == 0) return false;
    if (a.builtAt == changeCount && a.builtFaces == F && a.builtPoints == V) return !a.display.faces.empty();

    // The counts first: a stack too large to show is refused before any
    // transform or display memory is taken.
    const uint64_t copies = arrays::copyCount(*this);
    a.builtAt = changeCount;
    a.builtFaces = F;
    a.builtPoints = V;
    a.copies = copies;
    // Point indices are int: the model and its copies (Make Mesh joins them)
    // may not pass that range either, which a model of many loose points could.
    const bool over = copies * F > arrays::kMaxPolygons || (copies + 1) * V > uint64_t(INT_MAX);
    if (copies == 0 || over) {
        a.tooMany = over;
        a.display = Mesh();
        a.displayFlags[0] = 1;
        return false;
    }
    a.tooMany = false;

    const std::vector<mat4> xf = arrayXforms();
    std::vector<uint8_t> mirrored(copies);
    for (size_t i = 0; i < copies; ++i) mirrored[i] = mirrors(xf[i + 1]);
    if (a.display.positions.size() != copies * V || a.display.faces.size() != copies * F || mirrored != a.mirrored) {
        a.display = buildDisplay(model, xf, mirrored);
        a.mirrored = std::move(mirrored);
        a.displayFlags[0] = 1;
    } else {
        fillPoints(a.display, model, xf, true);
        a.displayFlags[1] = 1;
        a.displayFlags[2] = 1;
    }
    return true;
}

std::string Scene::arrayMakeMesh()
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    ArraySub& a = t->array;
    if (!a.on || a.stages.empty()) return "error: this subtool has no array showing";
    if (t->levels.size() != 1 || !t->hasLevel())
        return "error: Make Mesh needs a subtool with one subdivision level (delete the lower levels first)";
    const char* noCopies = "error: the array has no copies yet (raise Repeat)";
    // A faceless level shows nothing; its display may still hold copies of
    // an earlier model.
    if (t->mesh().faces.empty()) return noCopies;
    a.builtAt = 0;
    t->arraySync();
    if (a.tooMany) return "error: the array would be more than 20 million polygons";
    if (a.display.faces.empty()) return noCopies;

    // The undo copy leaves the display behind and rebuilds it after an undo.
    snapshotTool("Array: Make Mesh");
    const Mesh& display = a.display;
    const uint64_t copies = a.copies;

    const Mesh& model = t->mesh();
    const size_t V = model.positions.size(), F = model.faces.size();
    const size_t total = V + display.positions.size();
    Mesh w;
    w.xf = model.xf;
    w.name = t->name;
    w.positions.reserve(total);
    w.positions = model.positions;
    w.positions.insert(w.positions.end(), display.positions.begin(), display.positions.end());
    w.colors.reserve(total);
    w.colors = model.colors;
    w.colors.resize(V, vec3(1, 1, 1));
    w.colors.insert(w.colors.end(), display.colors.begin(), display.colors.end());
    w.mask = model.mask;
    w.mask.resize(total, 0.0f);
    w.faces.reserve(F + display.faces.size());
    w.faces = model.faces;
    for (Face f : display.faces) {
        for (int k = 0; k < 4; ++k)
            if (f[size_t(k)] >= 0) f[size_t(k)] += int(V);
        w.faces.push_back(f);
    }
    if (model.groups.size() == F) {
        w.groups = model.groups;
        w.groups.insert(w.groups.end(), display.groups.begin(), display.groups.end());
        w.groups.resize(w.faces.size(), 0);
    }
    w.topologyChanged();

    t->array = ArraySub();
    t->setMesh(std::move(w));
    t->morphTarget.clear();
    t->morphLevel = -1;
    layer::dropAll(*t);
    modified = 1;
    char text[160];
    std::snprintf(text, sizeof text, "The array is real polygons now: %zu copies and the model, %zu polygons",
                  size_t(copies), t->mesh().faces.size());
    return text;
}
