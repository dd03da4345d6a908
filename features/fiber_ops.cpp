// The fibers preview switch, Accept (the strands as a subtool of real
// polygons with their strand layout) and the export of the strands as OBJ
// polylines, written to a temporary file renamed into place.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include <omp.h>

#include "core/io_util.h"
#include "core/sysmem.h"
#include "features/fibers.h"
#include "scene/scene.h"

// Drives fiber growth from the scene side: the scene methods work on the active subtool's FiberSub
// and let the sync regrow its strands when the stored stamps no longer match. Preview leaves the
// result there, Accept moves the mesh and points out into a new subtool, and export only reads the
// points. The adjacency builder serves Accept: it packs the tables of one strand and copies them
// with shifted indices. That holds only when strands lie one after another with equal counts and
// identical wiring, and there is at least one.
void fibers::strandAdjacency(Mesh& m, size_t strands, size_t perPoints, size_t perFaces)
{
    // The first strand alone, through the general build.
    const std::vector<Face> first(m.faces.begin(), m.faces.begin() + std::ptrdiff_t(perFaces));
    std::vector<int> fs, fi, ns, ni;
    packAdjacency(int(perPoints), first, fs, fi, ns, ni);
    const size_t V = strands * perPoints, C = fi.size(), N = ni.size();
    sysmem::resizeLarge(m.vertFaceStart, V + 1);
    sysmem::resizeLarge(m.vertFaces, strands * C);
    sysmem::resizeLarge(m.vertNbrStart, V + 1);
    sysmem::resizeLarge(m.vertNbrs, strands * N);
    int* vfs = m.vertFaceStart.data();
    int* vf = m.vertFaces.data();
    int* vns = m.vertNbrStart.data();
    int* vn = m.vertNbrs.data();
#pragma omp parallel for schedule(static, 1024) if (strands > 4096)
    for (size_t s = 0; s < strands; ++s) {
        // Offsets of this strand in each table. With 6 points and 2 faces a strand, strand 2 adds
        // 12 to point indices and 4 to face indices.
        const int p0 = int(s * perPoints), f0 = int(s * perFaces);
        const int c0 = int(s * C), n0 = int(s * N);
        for (size_t i = 0; i < perPoints; ++i) {
            vfs[size_t(p0) + i] = c0 + fs[i];
            vns[size_t(p0) + i] = n0 + ns[i];
        }
        for (size_t k = 0; k < C; ++k) vf[size_t(c0) + k] = f0 + fi[k];
        for (size_t k = 0; k < N; ++k) vn[size_t(n0) + k] = p0 + ni[k];
    }
    // The loop writes the start of each point's run; this last entry closes the run of the final
    // point.
    vfs[V] = int(strands * C);
    vns[V] = int(strands * N);
    m.overflowSlot.assign(V, -1);
    std::vector<std::vector<int>>().swap(m.overflowFaces);
    std::vector<std::vector<int>>().swap(m.overflowNbrs);
}

std::string Scene::fiberPreview(bool on)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    FiberSub& f = t->fibers;
    // A new revision makes the sync regrow even when neither the level nor the settings changed.
    ++f.revision;
    f.preview = on;
    if (!on) {
        // With the preview off, the sync empties the mesh and zeroes the strand count.
        t->fiberSync();
        return "the fibers preview is off";
    }
    f.settings.visible = true;
    const bool grown = t->fiberSync();
    // Tested before the general failure, because the sync returns false for both and only this
    // flag tells them apart.
    if (f.overLimit) {
        f.preview = false;
        return "error: that many fibers would be more than 20 million polygons: lower Max Fibers, Segments or "
               "Profile";
    }
    if (!grown) {
        f.preview = false;
        return "error: no fibers grew: check Length, and that the masked part (By Mask) has polygons";
    }
    char text[200];
    std::snprintf(text, sizeof text, "%zu fibers on \"%s\" (%zu polygons); Accept makes them a subtool",
                  size_t(f.strandCount), t->name.c_str(), f.mesh.faces.size());
    return text;
}

std::string Scene::fiberAccept()
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    FiberSub& f = t->fibers;
    if (!f.preview) return "error: turn the fibers Preview on first";
    ++f.revision;
    const bool fast = f.settings.fast, visible = f.settings.visible;
    // Fast grows a tenth of the attempts: a max of 2 gives 200 with it and 2000 without, so Accept
    // regrows at the full count.
    f.settings.fast = false;
    f.settings.visible = true;
    // The subtool made below gets its normals with its adjacency.
    const bool grown = fibers::sync(*t, false);
    // Puts the user's switches back on each way out from here; the new revision keeps strands
    // grown under the temporary settings from passing as current.
    auto restore = [&] {
        f.settings.fast = fast;
        f.settings.visible = visible;
        ++f.revision;
    };
    if (f.overLimit) {
        restore();
        return "error: that many fibers would be more than 20 million polygons";
    }
    if (!grown) {
        restore();
        return "error: there are no fibers to accept";
    }

    // The preview is emptied right after, so its mesh and points move over.
    Mesh strands = std::move(f.mesh);
    strands.name = "Fibers";
    const int P = f.pointsPerStrand;
    // Copied now, since the sync further down zeroes the count once the preview is off.
    const uint64_t count = f.strandCount;
    const int profile = f.settings.profile;
    // Points per ring: a ribbon has two, its left and right edge. From profile 3 up, a single tip
    // point closes the strand.
    const int sides = profile <= 1 ? 2 : std::min(profile, fibers::kMaxSides);
    const int tip = profile >= 3 ? 1 : 0;
    std::vector<vec3> rest = std::move(f.points);
    f.mesh = FiberSub::named("Fibers");
    f.points.clear();
    f.preview = false;
    restore();
    t->fiberSync();
    f.fullRefresh = true;

    // Sculpted and groomed from here on: the general tables, normals and ray
    // tree, the tables written strand by strand (every strand has its own
    // run of points and faces, laid out alike).
    const size_t V = strands.positions.size(), F = strands.faces.size();
    // Strand-wise tables need counts that divide evenly; otherwise the general rebuild takes over.
    if (count != 0 && F != 0 && V % count == 0 && F % count == 0) {
        strands.ensureAttributes();
        fibers::strandAdjacency(strands, size_t(count), V / size_t(count), F / size_t(count));
        strands.computeNormals();
        strands.buildBVH();
    } else {
        strands.topologyChanged();
    }
    const size_t faces = strands.faces.size();
    const int32_t at = add(std::move(strands));
    modified = 1;
    SubTool& made = *tools[size_t(at)];
    // The strand layout is recorded only if it accounts for every point: 5 rings of 4 sides and a
    // tip make 21 points a strand. Otherwise the subtool stays without it.
    if (P >= 2 && P <= 64 && uint32_t(count) != 0 &&
        made.mesh().positions.size() == count * (uint64_t(P) * uint64_t(sides) + uint64_t(tip))) {
        made.groom.rings = P;
        made.groom.sides = sides;
        made.groom.tip = tip;
        made.groom.strands = uint32_t(count);
        made.groom.rest = std::move(rest);
    }
    char text[200];
    std::snprintf(text, sizeof text, "%zu fibers are subtool %d, \"Fibers\" (%zu polygons)", size_t(count),
                  int(at) + 1, faces);
    return text;
}

std::string Scene::fiberExport(const std::string& path)
{
    SubTool* t = activeTool();
    if (!t) return "error: no subtool";
    FiberSub& f = t->fibers;
    // The sync also refreshes stale strands before they are written, and fails when the fibers are
    // hidden.
    if (!f.preview || !t->fiberSync() || f.points.empty() || f.pointsPerStrand < 1)
        return "error: turn the fibers Preview on first";
    const std::string refusal = "error: cannot write " + path;
    io::OutFile out;
    if (!io::openOut(out, path, "w")) return refusal;
    const size_t P = size_t(f.pointsPerStrand);
    const size_t S = f.points.size() / P;
    char line[160];
    std::snprintf(line, sizeof line, "# Daskolin fibers: %zu strands of %d points\n", S, f.pointsPerStrand);
    io::writeOut(out, line);
    const vec3* pts = f.points.data();
    io::writeBlocks(out, S * P, 64, [pts](char* p, size_t i) {
        const vec3 v = pts[i];
        return p + std::snprintf(p, 64, "v %.6g %.6g %.6g\n", double(v.x), double(v.y), double(v.z));
    });
    // 21 characters a number at most, and the "l" and the line end.
    io::writeBlocks(out, S, 4 + P * 21, [P](char* p, size_t s) {
        *p++ = 'l';
        // OBJ counts points from 1: with 5 points a strand, strand 2 lists 11 to 15. The size of
        // 22 leaves room for the terminator, which the next write covers.
        for (size_t k = 1; k <= P; ++k) p += std::snprintf(p, 22, " %zu", s * P + k);
        *p++ = '\n';
        return p;
    });
    if (!io::finishOut(out)) return refusal;
    char text[120];
    std::snprintf(text, sizeof text, "%zu strands written as curves", S);
    return text;
}
