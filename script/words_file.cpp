// Script words that start, open and save projects and move meshes and
// pictures in and out: new, open, save, import, export, export_stl, render
// and screenshot. Every file is written by a writer that replaces the target
// only after a complete write, at a path through resolvePath.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/prim.h"
#include "ops/prim_name.h"
#include "script/words.h"

namespace {

const char* const kUnsaved = "the open project has unsaved changes. Save it first, or add the word force";

// Below this many faces the merge of export_stl runs on one thread.
constexpr size_t kParallelFaces = 1 << 16;

// The refresh callback may be unset. New and open call this only after the scene holds its new
// content.
void refreshView(ScriptEnv& env)
{
    if (env.refresh)
        env.refresh();
}

// Every visible subtool's current level in list order, as one mesh of
// points and faces only.
Mesh visibleMerged(const Scene& scene)
{
    // Works in two passes: the first adds up sizes so that the arrays are allocated once, the
    // second copies.
    Mesh out;
    out.name = "Mesh";
    size_t points = 0, faces = 0;
    // This test must select the same subtools as the one in the copying loop. Faces are written
    // through a raw pointer into an array sized from this count, so a subtool counted here and
    // skipped there, or the reverse, would break the layout.
    for (const auto& t : scene.tools)
        if (t && t->visible && t->hasLevel()) {
            points += t->mesh().positions.size();
            faces += t->mesh().faces.size();
        }
    // Faces hold their point indices as int, so the merged points have to stay countable in one.
    if (points > size_t(INT32_MAX))
        throw Fail("the visible subtools hold too many points for one file");
    out.positions.reserve(points);
    // Resized rather than reserved, because the loop below assigns faces by position.
    out.faces.resize(faces);
    size_t faceAt = 0;
    for (const auto& t : scene.tools) {
        if (!t || !t->visible || !t->hasLevel())
            continue;
        const Mesh& m = t->mesh();
        // The number of points already merged, taken before this subtool's points are added. If
        // 100 are there, its face 0 1 2 becomes 100 101 102.
        const int base = int(out.positions.size());
        out.positions.insert(out.positions.end(), m.positions.begin(), m.positions.end());
        // Each pass of the face loop reads one source face and writes only its own slot, so the
        // threads need no lock. The count is copied to a signed type to match the loop variable.
        const long F = long(m.faces.size());
        const Face* src = m.faces.data();
        Face* dst = out.faces.data() + faceAt;
#pragma omp parallel for schedule(static) if (F >= long(kParallelFaces))
        for (long f = 0; f < F; ++f) {
            Face c = src[f];
            c[0] += base;
            c[1] += base;
            c[2] += base;
            // A negative fourth index marks a triangle and must stay negative: adding a base of
            // 100 to -1 would make it point 99 and turn the triangle into a quad.
            if (c[3] >= 0)
                c[3] += base;
            dst[f] = c;
        }
        faceAt += size_t(F);
    }
    return out;
}

}  // namespace

// The words may come in any order. They are all read and the mesh is built before the scene is
// touched, so a bad word or a missing force leaves the open project as it was.
std::string wordNew(ScriptEnv& env, const Args& a)
{
    a.need(0, 3, "new [shape] [resolution] [force]");
    Mesh mesh;
    bool built = false;  // the default sphere is made only when it is kept
    std::string shape = "sphere";
    int resolution = 0;
    bool force = false;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string word = lower(a.words[i]);
        if (word == "force") {
            force = true;
            continue;
        }
        const char* s = a.words[i].c_str();
        char* end = nullptr;
        std::strtod(s, &end);
        // A word is a number only if strtod consumes all of it; anything else is looked up as a
        // shape. The empty word needs its own test, since for it the end pointer also equals the
        // end of the text.
        if (a.words[i].empty() || end != s + a.words[i].size()) {
            if (!primByName(a.words[i], mesh))
                throw Fail("unknown shape '" + a.words[i] + "'");
            built = true;
            shape = squash(a.words[i]);
            continue;
        }
        const int r = wholeNumber(a.num(i));
        if (r < 2 || r > 1200)
            throw Fail("resolution must be 2 to 1200");
        resolution = r;
    }
    // A resolution replaces a mesh already built by name: "new cube 20" makes the named cube first
    // and then one of resolution 20. "new 20" uses the preset shape, sphere. Zero means that no
    // resolution was typed.
    if (resolution > 0) {
        if (shape == "sphere")
            mesh = prim::sphere(1, resolution);
        else if (shape == "cube")
            mesh = prim::cube(1, resolution);
        else
            throw Fail("a resolution works with sphere and cube only");
    } else if (!built) {
        mesh = prim::sphere(1, 48);
    }
    if (env.scene->modified && !force)
        throw Fail(kUnsaved);
    // Read before the mesh is moved into the scene.
    const size_t faces = mesh.faceCount();
    env.scene->reset(std::move(mesh));
    refreshView(env);
    return resolution > 0 ? fmt("new project (%zu polygons)", faces) : std::string("new project");
}

std::string wordOpen(ScriptEnv& env, const Args& a)
{
    a.need(1, 2, "open \"file.dskvo\" [force]");
    // Checked before the path is resolved or the file read, so without force a modified project is
    // not at risk from a load.
    if (env.scene->modified && !(a.count() == 2 && lower(a[2]) == "force"))
        throw Fail(kUnsaved);
    const std::string path = resolvePath(env, a[1]);
    std::string error;
    if (!env.scene->loadProject(path, error))
        throw Fail(error);
    refreshView(env);
    return "opened " + path;
}

std::string wordSave(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "save \"file.dskvo\"");
    const std::string path = resolvePath(env, a[1]);
    std::string error;
    if (!env.scene->saveProject(path, error))
        throw Fail(error);
    return "saved " + path;
}

std::string wordImport(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "import \"mesh.obj\"");
    const std::string path = resolvePath(env, a[1]);
    // The file is read into a local mesh, and the scene gets it only after a successful load. A
    // file that cannot be read adds no subtool.
    Mesh mesh;
    std::string error;
    if (!io::loadAny(path, mesh, error))
        throw Fail(error);
    const size_t faces = mesh.faceCount();
    env.scene->add(std::move(mesh));
    return fmt("imported %s as subtool %d (%zu polygons)", path.c_str(), env.scene->active + 1, faces);
}

std::string wordExport(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "export \"mesh.obj\"");
    const std::string path = resolvePath(env, a[1]);
    const SubTool& t = tool(env);
    env.scene->groomUnlight();  // highlight colours never reach a file
    std::string error;
    if (!io::saveAny(path, t.mesh(), error))
        throw Fail(error);
    return "exported " + path;
}

std::string wordExportStl(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "export_stl \"file.stl\"");
    const std::string path = resolvePath(env, a[1]);
    // Must run before the merge, which copies the meshes as they are at that moment.
    env.scene->groomUnlight();
    const Mesh merged = visibleMerged(*env.scene);
    // Covers both no visible subtool and visible ones without faces; no file is written then.
    if (merged.faces.empty())
        throw Fail("nothing visible to export");
    if (!io::saveSTL(path, merged))
        throw Fail("could not write " + path);
    return fmt("exported %zu triangles to %s", merged.triCount(), path.c_str());
}

std::string wordRender(ScriptEnv& env, const Args& a)
{
    // Width and height go together, so two arguments are refused.
    if (a.count() != 1 && a.count() != 3)
        throw Fail("usage: render \"image.png\" [width height]");
    if (!env.render)
        throw Fail("render is not available in this mode");
    int width = 1280, height = 960;
    if (a.count() == 3) {
        width = wholeNumber(a.num(2));
        height = wholeNumber(a.num(3));
        if (width < 16 || width > 8192 || height < 16 || height > 8192)
            throw Fail("image size must be 16 to 8192");
    }
    const std::string path = resolvePath(env, a[1]);
    std::string error;
    if (!env.render(path, width, height, error))
        throw Fail(error);
    // Clip reads this ratio to map its screen coordinates, so later clips match the picture just
    // rendered: 1280 by 640 stores 2. It is set only after the render succeeded.
    env.aspect = float(width) / float(height);
    return fmt("rendered %dx%d to %s", width, height, path.c_str());
}

std::string wordScreenshot(ScriptEnv& env, const Args& a)
{
    a.need(1, 1, "screenshot \"image.png\"");
    // The callback is tested first, so without a window the word fails before it resolves a path.
    if (!env.screenshot)
        throw Fail("screenshot needs the open window. Without a window, use render");
    const std::string path = resolvePath(env, a[1]);
    std::string error;
    if (!env.screenshot(path, error))
        throw Fail(error);
    return "the whole window is saved to " + path;
}
